#!/usr/bin/env bash
# Runs tabrix-fwupdate against simulated tables and checks exit codes and the texts users read.
# Arguments: the tabrix-fwupdate binary, the tabrix-sim binary, the source folder.
set -uo pipefail
tool=$1 sim=$2 source=$3
work=$(mktemp -d)
simpid=""
cleanup() { [ -n "$simpid" ] && kill "$simpid" 2>/dev/null; wait 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT
failures=0
# shellcheck source=../support/wait-until.sh
. "$(dirname "$0")/../support/wait-until.sh"
# waited NAME WHAT COMMAND...: waits for the condition (a minute at most); a check that fails when it never holds.
waited() {
  local name=$1 what=$2
  shift 2
  if wait_until 60 "$@"; then return 0; fi
  echo "FAIL $name: $what within 60 s"
  failures=$((failures + 1))
  return 1
}

# expect NAME STATUS PATTERN -- command...: the command's exit status and a line of its output.
expect() {
  local name=$1 status=$2 pattern=$3
  shift 4
  local out rc
  out=$("$@" 2>&1 </dev/null)
  rc=$?
  if [ "$rc" -ne "$status" ] || ! grep -qE -- "$pattern" <<<"$out"; then
    echo "FAIL $name: exit $rc (want $status), output:"
    sed 's/^/    /' <<<"$out"
    failures=$((failures + 1))
  else
    echo "ok   $name"
  fi
}

instant='t=local,speed=0'
expect update-from-1.05 0 'now runs firmware 1\.07' -- env TABRIX_SIM="$instant" "$tool" update --yes
expect progress-lines 0 'progress 87% \(sector 13 \(10 of 10\)' -- env TABRIX_SIM="$instant" "$tool" update --yes
expect already-current 3 'No update required: This Tabrix is already up to date\.' -- \
  env TABRIX_SIM="$instant,firmware=1.07" "$tool" update --yes
expect unsupported-serial 4 'Serialnumber: A123' -- env TABRIX_SIM="$instant,serial=A123" "$tool" update --yes
expect left-in-bootloader 0 ': no working firmware \(only its bootloader runs\)' -- \
  env TABRIX_SIM="$instant,firmware=none" "$tool" update --yes
# The message's own line breaks stay line breaks; only the values from the table are escaped.
out=$(env TABRIX_SIM="$instant,serial=A123" "$tool" update --yes 2>&1)
if grep -qx 'Serialnumber: A123' <<<"$out" && ! grep -qF '\n' <<<"$out"; then
  echo "ok   unsupported-serial-lines"
else
  echo "FAIL unsupported-serial-lines: the message's line breaks shown as \\n"
  sed 's/^/    /' <<<"$out"
  failures=$((failures + 1))
fi
expect no-table 5 'No Tabrix connected: Connect an Tabrix instrument\.' -- "$tool" update --yes
expect several-tables 5 'Several tables are present' -- \
  env TABRIX_SIM="a=local,speed=0;b=local,speed=0" "$tool" info
expect chosen-table 0 'Serial number: +777' -- \
  env TABRIX_SIM="a=local,speed=0;b=local,speed=0,serial=777" "$tool" --device 'sim#vid_7ab1&pid_f1a5#b' info
expect declined 1 'Update cancelled' -- env TABRIX_SIM="$instant" "$tool" update
expect bad-usage 2 "unknown command 'flash'" -- "$tool" flash
expect version 0 '^tabrix-fwupdate [0-9]+(\.[0-9]+){2,3} \(built-in firmware 1\.07\)$' -- "$tool" --version
expect json-list 0 '"decision":"update"' -- env TABRIX_SIM="$instant" "$tool" --json list
expect trace 0 '\[Tabrix\.USB\.Serial\] > ;a133<CR>' -- env TABRIX_SIM="$instant" "$tool" --trace info

printf ':10800000000102030405060708090A0B0C0D0E0FF8\r\n' >"$work/short.txf"
expect small-image 6 'No valid firmware \(45\)' -- env TABRIX_SIM="$instant" "$tool" update --yes --firmware "$work/short.txf"
expect missing-file 6 'Firmware file not found' -- "$tool" check "$work/none.txf"
expect check-built-in 0 'fills 10 sector' -- "$tool" check "$source/src/resources/FW_Tx.txf"
{ for i in $(seq 700); do printf ':10800000000102030405060708090A0B0C0D0E0FF8\r\n'; done
  printf ':020000021000EC\r\n'; } >"$work/segment.txf"
expect format-error 6 'Extended Segment Address Record not implemented' -- "$tool" check "$work/segment.txf"

# A file far larger than any firmware is refused at once, before it is read.
truncate -s 1048577 "$work/huge.txf"
expect file-over-cap 6 'Table firmware file too large: 1048577 bytes' -- "$tool" check "$work/huge.txf"
truncate -s 300M "$work/huger.txf"
expect update-file-over-cap 6 'Table firmware file too large' -- \
  env TABRIX_SIM="$instant" "$tool" update --yes --firmware "$work/huger.txf"

# A serial number with a terminal escape sequence is shown visibly, never sent to the terminal raw.
esc=$'\e'
for command in list info; do
  expect "$command-escapes-serial" 0 '12\\x1b\[2J34' -- env TABRIX_SIM="$instant,serial=12${esc}[2J34" "$tool" "$command"
  if env TABRIX_SIM="$instant,serial=12${esc}[2J34" "$tool" "$command" 2>&1 </dev/null | grep -q "$esc"; then
    echo "FAIL $command-no-raw-escape: the escape character reached the terminal"
    failures=$((failures + 1))
  else
    echo "ok   $command-no-raw-escape"
  fi
done

# A download that fails, and the other faults of a table during its update: fault_test.sh.

# Recording and replay: a recorded update replays; the committed fixtures replay as they ended; a
# run that does something else, or a recording with one byte changed, fails with exit status 8.
fixtures=$source/tests/replay/fixtures
expect record 0 'now runs firmware 1\.07' -- \
  env TABRIX_SIM="$instant" "$tool" --record "$work/session.jsonl" update --yes
expect replay-own 0 'Replay matched the recording .*session\.jsonl' -- "$tool" --replay "$work/session.jsonl" update --yes
expect replay-fixture 0 'Replay matched the recording' -- "$tool" --replay "$fixtures/update-1.05.jsonl" update --yes
expect replay-failed-update 7 'Blankcheck failed in sector 4' -- \
  "$tool" --replay "$fixtures/update-blank-check-fails.jsonl" update --yes
expect replay-other-command 8 'the updater stopped with [0-9]+ recorded exchanges still to come' -- \
  "$tool" --replay "$fixtures/update-1.05.jsonl" info
sed '0,/"data":";u244b6/s//"data":";u254b6/' "$fixtures/update-1.05.jsonl" >"$work/changed.jsonl"
expect replay-changed-byte 8 'first difference at byte 3 \(recorded 8 bytes, sent 8 bytes\)' -- \
  "$tool" --replay "$work/changed.jsonl" update --yes
# The difference's lines set both sides' bytes under each other, in the failure's detail too.
expect replay-changed-byte-lines 8 '^    sent     0x0000: 3b 75 32 34 34 62 36 0d ' -- \
  "$tool" --replay "$work/changed.jsonl" update --yes
printf '{"op":"open"}\n' >"$work/bad.jsonl"
expect replay-bad-file 2 'bad\.jsonl line 1: not a recording of USB exchanges' -- "$tool" --replay "$work/bad.jsonl" list
expect record-unwritable 2 'Cannot write the recording' -- "$tool" --record "$work/none/x.jsonl" list

# clean NAME STATUS -- command...: the exit status, and no escape or bell character in the output
# (text from a table, a file or the command line is shown visibly, never sent to the terminal raw).
clean() {
  local name=$1 status=$2
  shift 3
  local out rc
  out=$("$@" 2>&1 </dev/null)
  rc=$?
  if [ "$rc" -ne "$status" ] || grep -q $'[\e\a\x9b]' <<<"$out"; then
    echo "FAIL $name: exit $rc (want $status), output:"
    sed 's/^/    /' <<<"$out" | cat -v
    failures=$((failures + 1))
  else
    echo "ok   $name"
  fi
}

# Firmware files that would leave a table without working firmware, and files that cannot be read:
# the message, and beside it the line, the address or the system's reason.
record() { python3 -c "import sys; b=bytes.fromhex(sys.argv[1]); print(':%s%02X' % (sys.argv[1].upper(), -sum(b) & 255))" "$1"; }
eof=':00000001FF'
# Carriage-return lines after the records make a file long enough to be read as a firmware (10000 bytes).
pad=$(printf '%10001s' '' | tr ' ' '\r')
printf '%s\r\n' "$(record 0480000001020304)" "$(record 0480040005060708)" "$pad" >"$work/cut.txf"
printf '%s\r\n' "$(record 0480000001020304)" "$(record 0280020003FF)" "$eof" "$pad" >"$work/overlap.txf"
printf '%s\r\n' "$(record 0480000001020304)" ':0480040005060e0862' "$eof" "$pad" >"$work/lower.txf"
printf '%s\r\n' "$(record 020000040001)" "$(record 04E0000001020304)" "$eof" "$pad" >"$work/outside.txf"
mkdir "$work/folder.txf"
ln -s "$work/loop.txf" "$work/loop.txf"
bad_file() { expect "$1" 6 "$2" -- "$tool" check "$work/$3"; }
bad_file cut-short 'no end-of-file record, the file may be cut short' cut.txf
bad_file overlap-other-bytes 'lines 1 and 2 give different bytes for address 0x08003' overlap.txf
bad_file lower-case-hex-place 'lower\.txf, line 2, column 15, record at address 0x08004 \(a lower-case hex digit: only upper case is read\) \(0x5003085\)' lower.txf
bad_file outside-memory-map-place 'outside\.txf, line 2, 4 bytes at address 0x1E000 \(0x5003086\)' outside.txf
bad_file folder-reason 'Firmware file not found\. The file is there but cannot be read: Is a directory\.$' folder.txf
bad_file link-loop-reason 'Firmware file not found\. The file is there but cannot be read: Too many levels of symbolic links\.$' loop.txf
expect update-cut-short 6 'may be cut short' -- env TABRIX_SIM="$instant" "$tool" update --yes --firmware "$work/cut.txf"
if [ "$(id -u)" -ne 0 ]; then
  cp "$work/overlap.txf" "$work/locked.txf" && chmod 000 "$work/locked.txf"
  expect permission-reason 6 'Firmware file not found\. The file is there but cannot be read: Permission denied\.$' -- "$tool" check "$work/locked.txf"
fi
expect small-image-size 6 'short\.txf: 45 bytes, too few for a firmware' -- \
  env TABRIX_SIM="$instant" "$tool" update --yes --firmware "$work/short.txf"

# Empty values (an unset variable in a script) and options of another command: a bad command line.
usage() { expect "$1" 2 "$2" -- env TABRIX_SIM="$instant" "$tool" "${@:4}"; }
usage check-empty 'check needs a file name; it was given an empty one' -- check ''
usage firmware-empty '--firmware needs a value; it was given an empty one' -- update --yes --firmware ''
usage record-empty '--record needs a value' -- --record '' list
usage replay-empty '--replay needs a value' -- --replay '' list
usage device-empty '--device needs a value' -- --device '' info
usage sim-connect-empty '--sim-connect needs a value' -- --sim-connect '' list
# An option of one command given to another would be ignored without a word: every pair refused.
while IFS='|' read -r name pattern args; do
  # shellcheck disable=SC2086 # the arguments are words
  usage "$name" "$pattern" -- $args
done <<'CASES'
firmware-with-list|--firmware belongs to the commands update and watch --update, not to list$|--firmware f.txf list
firmware-with-watch|--firmware belongs to the commands update and watch --update, not to watch$|watch --firmware f.txf
yes-with-check|--yes belongs to the commands update and watch --update, not to check$|--yes check f.txf
yes-with-plain-watch|--yes belongs to the commands update and watch --update, not to watch$|watch -y
events-with-list|--events belongs to the command watch, not to list$|--events 3 list
records-with-update|--records belongs to the command check, not to update$|--records update
timeout-with-info|--timeout belongs to the command watch, not to info$|--timeout 1 info
all-with-watch|--all belongs to the command update, not to watch$|watch --all
all-with-list|--all belongs to the command update, not to list$|list --all
all-with-info|--all belongs to the command update, not to info$|info --all
all-with-check|--all belongs to the command update, not to check$|check --all f.txf
update-with-update|--update belongs to the command watch, not to update$|update --update
update-with-doctor|--update belongs to the command watch, not to doctor$|doctor --update
device-with-doctor|--device belongs to the commands list, info and update, not to doctor$|--device x doctor
device-with-watch|--device belongs to the commands list, info and update, not to watch --update$|--device x watch --update
device-with-check|--device belongs to the commands list, info and update, not to check$|--device x check f.txf
events-with-update-all|--events belongs to the command watch, not to update --all$|update --all --events 1
CASES

# A value given twice: which was meant cannot be known, so neither is used.
while IFS='|' read -r name pattern args; do
  # shellcheck disable=SC2086
  usage "$name" "$pattern" -- $args
done <<'CASES'
firmware-twice|--firmware was given more than once; give it once$|update --yes --firmware a.txf --firmware b.txf
device-twice|--device was given more than once|--device a --device=b info
events-twice|--events was given more than once|watch --events 1 --events 2
sim-serial-twice|--sim-serial was given more than once|--simulate --sim-serial 1 --sim-serial 2 list
CASES
expect yes-twice-is-yes 0 'now runs firmware 1\.07' -- env TABRIX_SIM="$instant" "$tool" update --yes -y

# Text from a table, a file or the command line reaches the terminal only visibly; a quoted line
# is shortened.
bel=$'\a'
clean serial-not-supported 4 -- "$tool" --simulate --sim-speed 0 --sim-serial "A${esc}]0;owned${bel}" update --yes
expect serial-not-supported-shown 4 'Serialnumber: A\\x1b\]0;owned\\x07' -- \
  "$tool" --simulate --sim-speed 0 --sim-serial "A${esc}]0;owned${bel}" update --yes
clean file-name 6 -- "$tool" check "$work/x${esc}[2J.txf"
expect file-name-shown 6 'x\\x1b\[2J\.txf' -- "$tool" check "$work/x${esc}[2J.txf"
clean device-value 5 -- env TABRIX_SIM="$instant" "$tool" --device "x${esc}[2J" info
clean unknown-command 2 -- "$tool" "x${esc}[2J"
printf '%s\r\n' "${esc}]0;owned${bel}" "$eof" "$pad" >"$work/escape.txf"
clean quoted-line 6 -- "$tool" check "$work/escape.txf"
expect quoted-line-shown 6 "':' expected in '\\\\x1b\]0;owned\\\\x07\\\\r'" -- "$tool" check "$work/escape.txf"
# The same hidden input through the commands for several tables, with one table and with several.
for tables in 1 3; do
  hostile="h=local,speed=0,serial=A${esc}[2J${bel}" # no ';' or ',': they part TABRIX_SIM's entries
  [ "$tables" -eq 3 ] && hostile+=";o1=local,speed=0,serial=1;o2=local,speed=0,serial=2"
  all=$([ "$tables" -eq 1 ] && echo 4 || echo 0)
  while IFS='|' read -r name status args; do
    # shellcheck disable=SC2086 # the arguments are words
    clean "$name-$tables-table(s)" "$status" -- env TABRIX_SIM="$hostile" "$tool" $args
  done <<CASES
all-serial|$all|update --all
station-serial|0|watch --update --events $tables --timeout 60
all-file-name|6|update --all --firmware $work/x${esc}[2J.txf
station-file-name|6|watch --update --firmware $work/x${esc}[2J.txf
all-quoted-line|6|update --all --firmware $work/escape.txf
station-quoted-line|6|watch --update --firmware $work/escape.txf
CASES
  expect "all-serial-shown-$tables-table(s)" "$all" '^  A\\x1b\[2J\\x07  sim#vid_7ab1&pid_f1a5#h  not supported' -- \
    env TABRIX_SIM="$hostile" "$tool" update --all
done
{ printf ':10000000'; head -c 900000 /dev/zero | tr '\0' 'A'; printf '\r\n%s\r\n' "$eof"; } >"$work/long.txf"
if [ "$("$tool" check "$work/long.txf" 2>&1 | wc -c)" -lt 600 ]; then
  echo "ok   long-line-shortened"
else
  echo "FAIL long-line-shortened: the message of a 900 KB line is not shortened"
  failures=$((failures + 1))
fi

# Messages that name the actual cause: no such table (and the tables present), every table unreadable.
expect no-such-table 5 'No such table: No Tabrix has the path nonsense\.' -- \
  env TABRIX_SIM="$instant" "$tool" --device nonsense info
expect no-such-table-lists 5 'Tables present: sim#vid_7ab1&pid_f1a5#t' -- env TABRIX_SIM="$instant" "$tool" --device nonsense update --yes
expect list-all-unreadable 5 'Tabrix disconnected: Please disconnect and reconnect' -- \
  env TABRIX_SIM='a=local,speed=0,fault=no-answer:a1:0:0' "$tool" list
# A table served by nobody is not there: its server is its cable.
expect list-no-server 0 '^No Tabrix connected\.$' -- "$tool" --sim-connect "unix:$work/nobody.sock" list
expect list-some-readable 0 'firmware 1\.05' -- \
  env TABRIX_SIM="$instant;far=unix:$work/nobody.sock" "$tool" list

# Simulator options: one reader of a speed everywhere; --sim-connect's endpoint checked at start.
for speed in nan inf 1e308 -1 2 0,2; do
  expect "sim-speed-$speed" 2 'sim-speed takes a number from 0 to 1' -- "$tool" --simulate --sim-speed="$speed" list
  expect "environment-speed-$speed" 2 "TABRIX_SIM setting '.*' not understood" -- \
    env TABRIX_SIM="t=local,speed=$speed" "$tool" list
  expect "tabrix-sim-speed-$speed" 2 'speed takes a number from 0 to 1' -- \
    timeout 10 "$sim" --unix "$work/never.sock" --speed "$speed"
done
for endpoint in foo tcp:host:5760 tcp:10.1.2.3:5760 'tcp:[::2]:5760' tcp:99999; do
  expect "sim-connect-$endpoint" 2 '^tabrix-fwupdate: --sim-connect: ' -- "$tool" --sim-connect "$endpoint" list
done
port=$((20000 + RANDOM % 20000))
"$sim" --tcp "$port" --speed 0 >"$work/sim4.log" 2>&1 &
sim4=$!
"$sim" --tcp "[::1]:$((port + 1))" --speed 0 >"$work/sim6.log" 2>&1 &
sim6=$!
# Served once a connection is greeted (kServed, '+').
greets() { [ "$( (exec 4<>"/dev/tcp/$1/$2" && read -r -N 1 -t 10 -u 4 g && printf %s "$g") 2>/dev/null)" = + ]; }
waited sim-connect-localhost "tabrix-sim did not serve on port $port" greets 127.0.0.1 "$port"
waited sim-connect-ipv6-loopback "tabrix-sim did not serve on [::1]:$((port + 1))" greets ::1 $((port + 1))
expect sim-connect-localhost 0 'Serial number: +12345' -- "$tool" --sim-connect "tcp:localhost:$port" info
expect sim-connect-ipv6-loopback 0 'Serial number: +12345' -- "$tool" --sim-connect "tcp:[::1]:$((port + 1))" info
# A table that another program has open: said so, not "disconnect and reconnect".
# The server greets a client it serves: from then on the table is this one's.
exec 3<>"/dev/tcp/127.0.0.1/$port"
greeting=""
read -r -N 1 -t 60 -u 3 greeting
[ "$greeting" = + ] || { echo "FAIL table-in-use: tabrix-sim did not greet the first client ('$greeting')"; failures=$((failures + 1)); }
expect table-in-use 5 'This Tabrix is already in use' -- "$tool" --sim-connect "tcp:$port" info
exec 3>&-
kill "$sim4" "$sim6" 2>/dev/null

# Replay bounds a recording's size and its lines; a recording into the file being replayed is refused.
expect replay-endless-device 2 'line 1: longer than 1048576 bytes' -- timeout 20 "$tool" --replay /dev/zero info
cp "$work/session.jsonl" "$work/kept.jsonl"
ln -s "$work/kept.jsonl" "$work/kept-link.jsonl"
expect replay-into-itself 2 'name the same file' -- "$tool" --replay "$work/kept.jsonl" --record "$work/kept.jsonl" info
expect replay-into-itself-by-link 2 'name the same file' -- \
  "$tool" --replay "$work/kept.jsonl" --record "$work/kept-link.jsonl" info
if cmp -s "$work/session.jsonl" "$work/kept.jsonl"; then echo "ok   replayed-recording-kept"; else
  echo "FAIL replayed-recording-kept: the recording changed"
  failures=$((failures + 1))
fi
# Read and checked as the window reads them (tests/app/desktop_program_test.sh has the same cases):
# the recorded table takes the place of simulated ones; a replay can be recorded again, unchanged.
expect replay-with-simulate 2 '--replay takes the place of the tables present' -- \
  "$tool" --simulate --replay "$work/kept.jsonl" info
expect replay-with-sim-connect 2 '--replay takes the place of the tables present' -- \
  "$tool" --sim-connect tcp:1 --replay "$work/kept.jsonl" info
expect replay-recorded-again 0 'Replay matched the recording' -- \
  "$tool" --replay "$work/kept.jsonl" --record "$work/again.jsonl" update --yes
if diff <(grep -o '"op":"[a-z]*"' "$work/kept.jsonl") <(grep -o '"op":"[a-z]*"' "$work/again.jsonl") >/dev/null; then
  echo "ok   replay-recorded-again-same-exchanges"
else
  echo "FAIL replay-recorded-again-same-exchanges: the second recording differs"
  failures=$((failures + 1))
fi

[ "$failures" -eq 0 ] || { echo "$failures case(s) failed"; exit 1; }
echo "all cases passed"
