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
expect no-table 5 'No Tabrix connected: Connect an Tabrix instrument\.' -- "$tool" update --yes
expect several-tables 5 'Several tables are present' -- \
  env TABRIX_SIM="a=local,speed=0;b=local,speed=0" "$tool" info
expect chosen-table 0 'Serial number: +777' -- \
  env TABRIX_SIM="a=local,speed=0;b=local,speed=0,serial=777" "$tool" --device 'sim#vid_7ab1&pid_f1a5#b' info
expect declined 1 'Update cancelled' -- env TABRIX_SIM="$instant" "$tool" update
expect bad-usage 2 "unknown command 'flash'" -- "$tool" flash
expect version 0 '^tabrix-fwupdate [0-9]+\.[0-9]+\.[0-9]+ \(built-in firmware 1\.07\)$' -- "$tool" --version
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

# A download that fails: a table served by tabrix-sim whose first erase is refused.
"$sim" --unix "$work/sim.sock" --speed 0 --fault status:u2:0:1:7 >"$work/sim.log" 2>&1 &
simpid=$!
for _ in $(seq 50); do [ -S "$work/sim.sock" ] && break; sleep 0.1; done
expect download-failed 7 'Firmware update failed' -- "$tool" --sim-connect "unix:$work/sim.sock" update --yes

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
printf '{"op":"open"}\n' >"$work/bad.jsonl"
expect replay-bad-file 2 'bad\.jsonl line 1: not a recording of USB exchanges' -- "$tool" --replay "$work/bad.jsonl" list
expect record-unwritable 2 'Cannot write the recording' -- "$tool" --record "$work/none/x.jsonl" list

[ "$failures" -eq 0 ] || { echo "$failures case(s) failed"; exit 1; }
echo "all cases passed"
