#!/usr/bin/env bash
# Several tables at once: update --all and the station (watch --update) against simulated tables,
# some with faults or pulled out, each ending in its own outcome while the others complete.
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
path() { echo "sim#vid_7ab1&pid_f1a5#$1"; }

# shellcheck source=../support/script-checks.sh
. "$(dirname "$0")/../support/script-checks.sh"

# Three tables at once, each with its own serial number, all written with the built-in image.
three='a=local,speed=0,serial=111;b=local,speed=0,serial=222;c=local,speed=0,serial=333,firmware=none'
run all-updated 0 -- env TABRIX_SIM="$three" "$tool" update --all && has \
  '^111 \(sim#vid_7ab1&pid_f1a5#a\): progress 0% \(sector 4 \(1 of 10\), about --:-- left\)$' \
  '^111 \(sim#vid_7ab1&pid_f1a5#a\): progress 100% \(10 sector\(s\) written, table restarted\)$' \
  '^333 \(sim#vid_7ab1&pid_f1a5#c\): no working firmware \(only its bootloader runs\), update$' \
  '^222 \(sim#vid_7ab1&pid_f1a5#b\): updated, now firmware 1\.07$' \
  '^333 \(sim#vid_7ab1&pid_f1a5#c\): updated, now firmware 1\.07$' \
  '^  111  sim#vid_7ab1&pid_f1a5#a  updated  firmware 1\.05, now firmware 1\.07$' \
  '^  333  sim#vid_7ab1&pid_f1a5#c  updated  no working firmware \(only its bootloader runs\), now firmware 1\.07$' \
  '^3 of 3 table\(s\) updated, 0 failed\.$'

# Every table's flash holds the image: two tables served by one tabrix-sim keep their flash in files.
"$sim" --speed 0 --unix "$work/a.sock" --flash-file "$work/a.flash" --unix "$work/b.sock" \
  --flash-file "$work/b.flash" --firmware none >"$work/sim.log" 2>&1 &
simpid=$!
sockets() { [ -S "$work/a.sock" ] && [ -S "$work/b.sock" ]; }
wait_until 60 sockets || fail "remote-all-updated: tabrix-sim opened no sockets within 60 s" "$(cat "$work/sim.log")"
objcopy -I ihex -O binary "$source/src/resources/FW_Tx.txf" "$work/image.bin"
run remote-all-updated 0 -- env TABRIX_SIM="a=unix:$work/a.sock,serial=1;b=unix:$work/b.sock,serial=2" \
  "$tool" update --all && has '^2 of 2 table\(s\) updated'
for table in a b; do
  if cmp -s <(tail -c +$((0x8000 + 1)) "$work/$table.flash" | head -c "$(stat -c %s "$work/image.bin")") \
    "$work/image.bin"; then
    echo "ok   flash-$table-holds-image"
  else
    fail "flash-$table-holds-image: sectors 4 to 13 differ from the image"
  fi
done
kill "$simpid"
wait "$simpid" 2>/dev/null
simpid=""

# One table's erase is refused, one is pulled out during its RAM writes: both end in their own
# failure while the other two complete.
faulty='ok1=local,speed=0,serial=1;ok2=local,speed=0,serial=2'
faulty+=';bad=local,speed=0,serial=3,fault=status:u2:0:1:7;gone=local,speed=0,serial=4,fault=unplug:u9:40'
run fault-and-removal 7 -- env TABRIX_SIM="$faulty" "$tool" update --all && has \
  '^1 \(sim#vid_7ab1&pid_f1a5#ok1\): updated, now firmware 1\.07$' \
  '^2 \(sim#vid_7ab1&pid_f1a5#ok2\): updated, now firmware 1\.07$' \
  '^3 \(sim#vid_7ab1&pid_f1a5#bad\): download failed: Firmware update failed: .*left in its bootloader' \
  '^  4  sim#vid_7ab1&pid_f1a5#gone  download failed  firmware 1\.05  \(Firmware update failed: ' \
  '^2 of 4 table\(s\) updated, 2 failed\.$'

# --json: every table's object carries its path and serial number; the summary lists them all.
run json 0 -- env TABRIX_SIM="$three" "$tool" --json update --all
if grep -v '^{' <<<"$out" | grep -q .; then fail "json: a line that is not an object" "$out"; fi
for event in table start progress result; do
  lines=$(grep -c "\"event\":\"$event\"" <<<"$out")
  named=$(grep "\"event\":\"$event\"" <<<"$out" | grep -cE '"path":"sim#[^"]*#[abc]".*"serial":"[0-9]+"')
  [ "$lines" -gt 0 ] && [ "$lines" -eq "$named" ] || fail "json: $named of $lines '$event' objects name their table" "$out"
done
has '"event":"summary","status":0,"tables":\[(\{[^}]*"outcome":"updated"[^}]*\},?){3}\]'

# An update of every table recorded and replayed: each line of the recording names its table, so
# the tables' calls, interleaved in the file, replay each in its own order, the recorded tables in
# place of those present, with the outcome and summary of the recorded run.
# summary_of: the summary's lines without the paths (a replayed table's path is the replay's).
summary_of() { sed -n 's/^  \([^ ]*\)  [^ ]*#[^ ]*  /\1  /p' <<<"$out" | sort; }
run record-all 0 -- env TABRIX_SIM="$three" "$tool" --record "$work/all.jsonl" update --all &&
  has '^3 of 3 table\(s\) updated, 0 failed\.$'
recorded=$(summary_of)
[ "$(grep -c '"op":"open"' "$work/all.jsonl")" -ge 3 ] || fail "record-all: fewer than three tables opened" "$out"
grep -v '^{"recording"' "$work/all.jsonl" | grep -vq '"path":"sim#' && fail "record-all: a line names no table"
run replay-all 0 -- timeout 120 "$tool" --replay "$work/all.jsonl" update --all --yes && has \
  '^Replay matched the recording .*all\.jsonl: [0-9]+ exchanges with 3 tables$' \
  '^  333  replay#vid_7ab1&pid_f1a5#recording-[123]  updated  no working firmware \(only its bootloader runs\), now firmware 1\.07$' \
  '^3 of 3 table\(s\) updated, 0 failed\.$'
[ "$(summary_of)" = "$recorded" ] || fail "replay-all: the summary is not the recorded run's: $recorded" "$out"
run replay-all-json 0 -- timeout 120 "$tool" --json --replay "$work/all.jsonl" update --all --yes &&
  has '"event":"summary","status":0,"tables":\[(\{[^}]*"outcome":"updated"[^}]*\},?){3}\]' '"outcome":"match"'
# A recording of one table replays as before, under the one name "recording".
run record-all-one 0 -- env TABRIX_SIM='a=local,speed=0' "$tool" --record "$work/one.jsonl" update --all
run replay-all-one 0 -- timeout 120 "$tool" --replay "$work/one.jsonl" update --all --yes &&
  has '^  12345  replay#vid_7ab1&pid_f1a5#recording  updated  ' 'Replay matched the recording .*one\.jsonl: [0-9]+ exchanges$'
# A damaged recording, or one the run does not match, ends in a clear error and its status, never a
# hang: damaged NAME writes the case's recording from the good one into $work/damaged.jsonl.
damaged() {
  case $1 in
  changed-byte) sed '0,/"path":"sim#vid_7ab1&pid_f1a5#b","pipe":2,"data":";u244b6/s//&X/' "$work/all.jsonl" |
    sed 's/;u244b6X/;u254b6/' ;;
  cut-at-a-line) head -n "$(($(wc -l <"$work/all.jsonl") / 2))" "$work/all.jsonl" ;;
  cut-in-a-line) head -c "$(($(wc -c <"$work/all.jsonl") / 2))" "$work/all.jsonl" ;;
  unopened-table) sed '0,/"path":"sim#vid_7ab1&pid_f1a5#b","pipe":2/s//"path":"sim#vid_7ab1\&pid_f1a5#x","pipe":2/' \
    "$work/all.jsonl" ;;
  # Tables named on the opens only, as a recording of an earlier version: the calls are the wrong table's.
  tables-not-named) sed -E '/^\{"recording"|"op":"open"/!s/,"path":"[^"]*"//' "$work/all.jsonl" ;;
  one-of-all) cat "$work/all.jsonl" ;;
  esac >"$work/damaged.jsonl"
}
# NAME|STATUS|ARGUMENTS|PATTERN[|PATTERN]
while IFS='|' read -r name status args pattern more; do
  damaged "$name"
  # shellcheck disable=SC2086 # the arguments are words
  run "replay-all-$name" "$status" -- timeout 120 "$tool" --replay "$work/damaged.jsonl" $args &&
    has "$pattern" ${more:+"$more"}
done <<'CASES'
changed-byte|8|update --all --yes|first difference at byte 3 \(recorded 8 bytes, sent 8 bytes\)$|^  \(the recorded table sim#vid_7ab1&pid_f1a5#b, replayed as replay#vid_7ab1&pid_f1a5#recording-[123]\)$
cut-at-a-line|8|update --all --yes|^Replay failed: Replay differs from the recording: the updater made a .* after the end of the recording
cut-in-a-line|2|update --all --yes|damaged\.jsonl line [0-9]+: not JSON
unopened-table|2|update --all --yes|damaged\.jsonl line [0-9]+: "path" "sim#vid_7ab1&pid_f1a5#x" names a table that no open before this line opened$
tables-not-named|8|update --all --yes|^Replay failed: Replay differs from the recording: 
one-of-all|8|update --yes|^Several tables are present: Choose one with --device PATH: replay#vid_7ab1&pid_f1a5#recording-1, |^Replay failed: Replay differs from the recording: the updater stopped with [0-9]+ recorded exchanges still to come
CASES

# Exit statuses: nothing needed, nothing allowed, nothing there, mixed, and --device with --all.
run all-current 3 -- env TABRIX_SIM='a=local,speed=0,firmware=1.07;b=local,speed=0,firmware=2.00' \
  "$tool" update --all && has 'a  up to date  firmware 1\.07  \(No update required: ' '^0 of 2 table'
run not-supported 4 -- env TABRIX_SIM='a=local,speed=0,serial=A1;b=local,speed=0,firmware=1.07' \
  "$tool" update --all && has 'a  not supported  firmware 1\.05'
run mixed 0 -- env TABRIX_SIM='a=local,speed=0,firmware=1.07;b=local,speed=0' "$tool" update --all &&
  has '^1 of 2 table\(s\) updated'
run none 5 -- "$tool" update --all && has 'No Tabrix connected'
run with-device 2 -- env TABRIX_SIM="$three" "$tool" update --all --device "$(path a)" && has 'goes without --device'
run simulated-needs-no-question 0 -- "$tool" --simulate --sim-tables 2 --sim-speed 0 --sim-serial 0099 update --all &&
  has '^0099 \(sim#vid_7ab1&pid_f1a5#table1\): updated' '^0100 \(sim#vid_7ab1&pid_f1a5#table2\): updated'

# Bad bench settings are refused with a clear message.
for bad in 0 65 x; do
  run "sim-tables-$bad" 2 -- "$tool" --simulate --sim-tables "$bad" list && has 'sim-tables takes a number from 1 to 64'
done
run sim-tables-needs-simulate 2 -- "$tool" --sim-tables 2 list && has 'need --simulate'
run sim-shared-flash 2 -- "$sim" --unix "$work/x.sock" --flash-file "$work/x.flash" --unix "$work/y.sock" \
  --flash-file "$work/x.flash" && has 'two tables cannot keep their flash in one file'
run sim-shared-flash-two-names 2 -- timeout 10 env -C "$work" "$(realpath "$sim")" --unix x.sock --flash-file x.flash \
  --unix y.sock --flash-file ./x.flash && has 'two tables cannot keep their flash in one file'
run sim-bus-fault 2 -- "$sim" --unix "$work/x.sock" --fault unplug && has 'is a bus fault'

# The station: tables arriving one after another are each written; a table plugged in again
# after its update is up to date and not written again. Each table is served by a tabrix-sim of its
# own (a remote table is there exactly while its server answers): a table is plugged in by starting
# its server and pulled out by stopping it, each step once the station has shown the last one's
# outcome. The early table keeps its flash in a file across the two plugs.
station_out=$work/station.out
env TABRIX_SIM="early=unix:$work/early.sock,serial=10;late=unix:$work/late1.sock,serial=20" \
  "$tool" watch --update --events 4 --timeout 600 >"$station_out" 2>&1 </dev/null &
station_pid=$!
shown() { grep -qE -- "$1" "$station_out"; }
serve() { # serve NAME [OPTIONS...]: a tabrix-sim for the table NAME, its pid in served_pid
  local name=$1
  shift
  "$sim" --speed 0 --unix "$work/$name.sock" "$@" >>"$work/$name.log" 2>&1 &
  served_pid=$!
}
current=station
step() { # step PATTERN WHAT: waits (10 minutes at most) until the station has shown PATTERN
  wait_until 600 shown "$1" || fail "station: $2 not shown within 600 s" "$(cat "$station_out")"
}
step '^Station:' "its start"
serve early --flash-file "$work/early.flash"
early_pid=$served_pid
step '#early\): updated, now firmware 1\.07$' "the early table's update"
serve late1
late_pid=$served_pid
step '#late\): updated, now firmware 1\.07$' "the late table's update"
kill "$early_pid"
wait "$early_pid" 2>/dev/null
step '^Tabrix removed: sim#vid_7ab1&pid_f1a5#early$' "the early table's removal"
serve early --flash-file "$work/early.flash"
early_pid=$served_pid
wait "$station_pid"
rc=$?
kill "$early_pid" "$late_pid" 2>/dev/null
wait "$early_pid" "$late_pid" 2>/dev/null
out=$(cat "$station_out")
if [ "$rc" -ne 0 ]; then fail "station: exit $rc (want 0)" "$out"; else echo "ok   station"; fi
has '^Tabrix arrived: sim#vid_7ab1&pid_f1a5#early$' \
  '^10 \(sim#vid_7ab1&pid_f1a5#early\): updated, now firmware 1\.07$' \
  '^20 \(sim#vid_7ab1&pid_f1a5#late\): updated, now firmware 1\.07$' \
  '^Tabrix removed: sim#vid_7ab1&pid_f1a5#early$' \
  '^10 \(sim#vid_7ab1&pid_f1a5#early\): up to date: No update required' \
  '^2 of 2 table\(s\) updated, 0 failed \(3 turns\)\.$'
[ "$(grep -c '#early): start update' <<<"$out")" -eq 1 ] || fail "station: early written more than once" "$out"
[ "$(grep -c '^Tabrix arrived: sim#vid_7ab1&pid_f1a5#early$' <<<"$out")" -eq 2 ] ||
  fail "station: early's two plugs not told once each" "$out"
lacks '^Tabrix present'

removal='stays=local,speed=0,serial=30;pulled=local,speed=0,serial=40,fault=unplug:u9:40'
removal+=';later=local,speed=0,serial=50,schedule=1'
run station-removal 7 -- env TABRIX_SIM="$removal" "$tool" --json watch --update --events 4 --timeout 120 && has \
  '"event":"present","path":"sim#vid_7ab1&pid_f1a5#stays"' \
  '"event":"removal","path":"sim#vid_7ab1&pid_f1a5#pulled"' \
  '"event":"result",.*"outcome":"failed","path":"sim#vid_7ab1&pid_f1a5#pulled",.*"serial":"40"' \
  '"event":"result",.*"outcome":"updated","path":"sim#vid_7ab1&pid_f1a5#stays"' \
  '"event":"result",.*"outcome":"updated","path":"sim#vid_7ab1&pid_f1a5#later"'
# A table present at the start counts as an arrival; the time limit ends the watch, not the update.
run station-timeout 5 -- env TABRIX_SIM='a=local,speed=0' "$tool" watch --update --events 2 --timeout 1 && has \
  '^Tabrix present: sim#vid_7ab1&pid_f1a5#a$' 'a\): updated' '1 of 2 events within 1 s'

# A table served by a tabrix-sim that starts after the station arrives with its server and is
# updated: before, it is not there, and nothing is counted. The server starts once the station has.
env TABRIX_SIM="r=unix:$work/late.sock,serial=77" "$tool" watch --update --events 1 --timeout 120 \
  >"$work/late.out" 2>&1 </dev/null &
station_pid=$!
for _ in $(seq 600); do grep -q '^Station:' "$work/late.out" 2>/dev/null && break; sleep 0.1; done
"$sim" --speed 0 --unix "$work/late.sock" >"$work/late.log" 2>&1 &
simpid=$!
wait "$station_pid"
rc=$?
out=$(cat "$work/late.out")
current=station-late-server
if [ "$rc" -ne 0 ]; then fail "$current: exit $rc (want 0)" "$out"; else echo "ok   $current"; fi
has '^Tabrix arrived: sim#vid_7ab1&pid_f1a5#r$' '^77 \(sim#vid_7ab1&pid_f1a5#r\): updated, now firmware 1\.07$'
grep -q 'Tabrix present' <<<"$out" && fail "station-late-server: present before its server ran" "$out"
kill "$simpid"
wait "$simpid" 2>/dev/null
simpid=""

# The station takes an update's options: --yes (-y) and --firmware.
cp "$source/src/resources/FW_Tx.txf" "$work/chosen.txf"
for yes in --yes -y; do
  run "station-takes$yes" 0 -- env TABRIX_SIM='a=local,speed=0' "$tool" watch --update "$yes" \
    --firmware "$work/chosen.txf" --events 1 --timeout 60 && has 'is updated with .*chosen\.txf' \
    'a\): updated, now firmware 1\.07$'
done

# What an update left is what the table reported afterwards, as in a single update: a table that
# cannot be read after its update is said to be so, never given the image's version.
noread='a=local,speed=0,fault=no-answer:a1:4:0'
while IFS='|' read -r name args; do
  # shellcheck disable=SC2086 # the arguments are words
  run "unread-after-$name" 0 -- env TABRIX_SIM="$noread" "$tool" $args && has \
    'a\): updated, verified, but not read afterwards: the firmware it runs is not known \(.+\)$' \
    '^  12345  sim#vid_7ab1&pid_f1a5#a  updated  firmware 1\.05, verified, but not read afterwards: '
  # shellcheck disable=SC2086
  run "unread-after-$name-json" 0 -- env TABRIX_SIM="$noread" "$tool" --json $args && has \
    '"event":"result","firmwareAfter":null,"firmwareBefore":"1\.05",.*"readBack":false,"readBackFailure":".+"' \
    '"event":"summary",.*"firmwareAfter":null,"firmwareBefore":"1\.05",.*"readBack":false,"readBackFailure":'
done <<CASES
all|update --all
all-chosen-file|update --all --firmware $work/chosen.txf
station|watch --update --events 1 --timeout 60
station-chosen-file|watch --update --firmware $work/chosen.txf --events 1 --timeout 60
CASES

# A table that holds only its bootloader has no working firmware, in words and as null, never 0.00.
for args in 'update --all' 'watch --update --events 1 --timeout 60'; do
  # shellcheck disable=SC2086
  run "bootloader-only-json ($args)" 0 -- env TABRIX_SIM='a=local,speed=0,firmware=none' "$tool" --json $args && has \
    '"event":"table","firmware":null,.*"workingFirmware":false' \
    '"event":"result","firmwareAfter":"1\.07","firmwareBefore":null,.*"workingFirmware":false' \
    '"event":"summary",.*"firmwareBefore":null,.*"workingFirmware":false'
  grep -q '0\.00' <<<"$out" && fail "bootloader-only-json ($args): a version 0.00 shown" "$out"
done

# The JSON summary's status is the exit status, for every outcome of both commands.
unread='a=local,speed=0,fault=no-answer:a1:0:0'
while IFS='|' read -r name status sim args; do
  # shellcheck disable=SC2086
  run "summary-status-$name" "$status" -- env TABRIX_SIM="$sim" "$tool" --json $args &&
    has "\"event\":\"summary\",\"status\":$status,\"tables\""
done <<CASES
all-updated|0|a=local,speed=0|update --all
all-current|3|a=local,speed=0,firmware=1.07|update --all
all-unsupported|4|a=local,speed=0,serial=X|update --all
all-unreadable|5|$unread|update --all
all-failed|7|a=local,speed=0,fault=status:u2:0:1:7|update --all
station-current|0|a=local,speed=0,firmware=1.07|watch --update --events 1 --timeout 60
station-unsupported|0|a=local,speed=0,serial=X|watch --update --events 1 --timeout 60
station-unreadable|5|$unread|watch --update --events 1 --timeout 60
station-failed|7|a=local,speed=0,fault=status:u2:0:1:7|watch --update --events 1 --timeout 60
station-events-missing|5|a=local,speed=0|watch --update --events 2 --timeout 1
CASES

# On a terminal of 24 lines and 80 columns, 30 tables: the lines redrawn in place never reach above
# the screen's top (where the next redraw could not find them, and every redraw would leave its
# lines in the scrollback), none is wider than the screen, and the tables that do not fit are
# summed up. Each line begins with the serial number and the state, the path last.
tables=""
for i in $(seq 30); do tables+="t$i=local,speed=0,serial=$((1000 + i));"; done
current=terminal-30-tables
if python3 - "$tool" "$tables" <<'PY'; then echo "ok   $current"; else fail "$current"; fi
import fcntl, os, pty, re, struct, sys, termios
pid, fd = pty.fork()
if pid == 0:
    fcntl.ioctl(1, termios.TIOCSWINSZ, struct.pack('HHHH', 24, 80, 0, 0))
    os.environ['TABRIX_SIM'] = sys.argv[2]
    os.execv(sys.argv[1], [sys.argv[1], 'update', '--all'])
data = b''
while True:
    try:
        piece = os.read(fd, 65536)
    except OSError:
        break
    if not piece:
        break
    data += piece
_, status = os.waitpid(pid, 0)
text = data.decode('utf-8', 'replace')
faults = []
if os.waitstatus_to_exitcode(status) != 0:
    faults.append('exit status %d' % os.waitstatus_to_exitcode(status))
ups = [int(n) for n in re.findall(r'\x1b\[(\d+)A', text)]
if not ups or max(ups) > 22:
    faults.append('cursor moved up %s lines on a screen of 24' % (max(ups) if ups else 'no'))
lines = [re.sub(r'\x1b\[[0-9]*[A-Za-z]', '', line).strip('\r') for line in re.split(r'[\r\n]+\x1b\[K|\n', text)]
wide = [line for line in lines if len(line) >= 80]
if wide:
    faults.append('%d line(s) of 80 columns or more: %r' % (len(wide), wide[0]))
if not any(re.fullmatch(r'\d+ more: \d+ \w+(, \d+ \w+)*', line) for line in lines):
    faults.append('no line sums up the tables that do not fit')
if not any(re.match(r'10\d\d +\[[#.]{20}\] +\d+%  sector \d+ \(\d+ of 10\)', line) for line in lines):
    faults.append('no table line with the serial number, the bar and the sector first')
for fault in faults:
    print('    ' + fault)
sys.exit(1 if faults else 0)
PY

# Interrupts, as in a single update for every table: one while the tables are read ends each turn
# before its download with nothing written (128 + the signal); once tables are being written the
# first warns and the downloads go on, a second stops every one before its next sector, each
# reported with the advice to run the update again (status 7). With --json the summary's status is
# the exit status.
# wait_output FILE PATTERN COUNT: until FILE holds COUNT lines matching PATTERN (at most 60 s).
lines_at_least() { [ "$(grep -cE -- "$2" "$1" 2>/dev/null)" -ge "$3" ]; }
wait_output() { wait_until 60 lines_at_least "$@"; }
# NAME | when (read: both tables read, a third that answers nothing holding them at the question
# until it is given up; download: both being written) | signals | exit status | options.
# Two tables at a third of a real table's speed, so that a signal lands during the download.
while IFS='|' read -r name when signals status options; do
  tables='a=local,speed=0.3;b=local,speed=0.3,serial=2'
  [ "$when" = read ] && tables+=';slow=local,speed=0,serial=3,fault=stall:a1:0:1'
  json=$([ -n "$options" ] && echo yes || echo no)
  # Job control on while it starts: without it a command started in the background keeps SIGINT ignored.
  set -m
  # shellcheck disable=SC2086 # the options are words
  env TABRIX_SIM="$tables" "$tool" $options update --all </dev/null >"$work/$name.out" 2>&1 &
  pid=$!
  set +m
  case $when-$json in
  read-yes) wait_output "$work/$name.out" '"event":"table"' 2 || fail "$name: the tables were not read" ;;
  read-no) wait_output "$work/$name.out" ': firmware 1\.05, update$' 2 || fail "$name: the tables were not read" ;;
  download-yes) wait_output "$work/$name.out" '"event":"progress"' 2 || fail "$name: the downloads did not begin" ;;
  download-no) wait_output "$work/$name.out" ': progress' 2 || fail "$name: the downloads did not begin" ;;
  esac
  sent=0
  for signal in $signals; do
    kill -s "$signal" "$pid"
    sent=$((sent + 1))
    [ "$when" = download ] && { wait_output "$work/$name.out" '^The update goes on: |^Stopping once the sector' "$sent" ||
      fail "$name: no answer to interrupt $sent"; }
  done
  wait "$pid"
  rc=$?
  out=$(cat "$work/$name.out")
  current=$name
  if [ "$rc" -ne "$status" ]; then fail "$name: exit $rc (want $status)" "$out"; else echo "ok   $name"; fi
  [ "$json" = yes ] && has "\"event\":\"summary\",\"status\":$status,\"tables\""
  case $status-$json in
  0-no) has '^The update goes on: stopping now would leave the table' '^2 of 2 table\(s\) updated' ;;
  0-yes) has '"counts":\{"failed":0,"tables":2,"turns":2,"updated":2\}' ;;
  7-no) has '^Stopping once the sector being written is done' \
    '^  12345  sim#vid_7ab1&pid_f1a5#a  download failed  firmware 1\.05  \(Firmware update stopped by an interrupt: .*run the update again' \
    '^0 of 2 table\(s\) updated, 2 failed\.$' ;;
  7-yes) [ "$(grep -cE '"event":"result",.*"outcome":"failed",.*"reason":"Firmware update stopped by an interrupt: .*run the update again' <<<"$out")" -eq 2 ] ||
    fail "$name: not both tables stopped with the advice to run the update again" "$out" ;;
  *) [ "$(grep -cE '"event":"result",.*"outcome":"interrupted",.*"reason":"Interrupted before the download began: nothing was written"' <<<"$out")" -eq 2 ] ||
    fail "$name: not both tables ended before their download with nothing written" "$out"
    lacks '"event":"start"' ;;
  esac
done <<'CASES'
interrupt-once|download|TERM|0|
interrupt-twice|download|TERM TERM|7|
json-int-while-read|read|INT|130|--json
json-term-while-read|read|TERM|143|--json
json-int-once|download|INT|0|--json
json-int-twice|download|INT INT|7|--json
json-term-twice|download|TERM TERM|7|--json
CASES

[ "$failures" -eq 0 ] || { echo "$failures check(s) failed"; exit 1; }
echo "all cases passed"
