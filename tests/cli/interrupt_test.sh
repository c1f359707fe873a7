#!/usr/bin/env bash
# tabrix-fwupdate under signals and closed outputs, against tables served by tabrix-sim: whatever
# happens around it, an update never leaves a table worse off than the user chose.
# Arguments: the tabrix-fwupdate binary, the tabrix-sim binary.
# Signals are sent only once the tool has printed the line that shows where it is, and each
# further signal only once the tool has answered the one before, so that no case depends on timing.
set -uo pipefail
# Job control on: a command started in the background keeps SIGINT (without it the shell ignores
# SIGINT for background commands, and the tool keeps a signal ignored by its starter ignored).
set -m
tool=$1 sim=$2
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
failures=0
# shellcheck source=../support/wait-until.sh
. "$(dirname "$0")/../support/wait-until.sh"
fail() {
  echo "FAIL $1: $2"
  for file in "${@:3}"; do [ -f "$file" ] && sed "s/^/    $(basename "$file"): /" "$file"; done
  failures=$((failures + 1))
}

# wait_for FILE PATTERN: until a line of FILE matches (at most a minute).
wait_for() {
  for _ in $(seq 1200); do
    grep -qE -- "$2" "$1" 2>/dev/null && return 0
    sleep 0.05
  done
  return 1
}

# lines_at_least COUNT PATTERN FILE: FILE has at least COUNT lines matching PATTERN.
lines_at_least() { [ "$(grep -cE -- "$2" "$3" 2>/dev/null)" -ge "$1" ]; }

# start_table NAME [tabrix-sim options]: a table of its own for one case, served on NAME.sock.
# Its speed (a tenth of a real table's) gives a signal time to land during the flash.
start_table() {
  local name=$1
  shift
  "$sim" --unix "$work/$name.sock" --speed 0.1 "$@" >"$work/$name.sim.log" 2>&1 &
  pids+=($!)
  wait_until 60 test -S "$work/$name.sock" && return 0
  fail "$name" "tabrix-sim opened no socket within 60 s" "$work/$name.sim.log"
  return 1
}

# firmware_of NAME: the firmware the case's table reports now.
firmware_of() {
  "$tool" --sim-connect "unix:$work/$1.sock" info 2>&1 | sed -n 's/^Firmware version: *//p'
}

answered() { grep -cE 'The update goes on|Stopping once the sector being written is done' "$1"; }

# Signals once the flash has begun: NAME | signals in order | exit status | text | firmware afterwards.
# A first signal only warns (a hangup always counts as a first one); a second SIGINT or SIGTERM
# stops at the next command boundary with the table in its bootloader and the way back spelt out.
flash_cases=(
  "int-twice|INT INT|7|Update stopped: The table is left in its bootloader without working firmware\. Run the update again to complete it: tabrix-fwupdate update|none (no working firmware)"
  "hangup-then-int|HUP INT|7|Update stopped: .*Run the update again to complete it|none (no working firmware)"
  "term-twice|TERM TERM|7|Update stopped: |none (no working firmware)"
  "int-once|INT|0|now runs firmware 1\.07|1.07"
  "term-once|TERM|0|now runs firmware 1\.07|1.07"
  "hangup-twice|HUP HUP|0|now runs firmware 1\.07|1.07"
)
for case in "${flash_cases[@]}"; do
  IFS='|' read -r name signals status pattern firmware <<<"$case"
  start_table "$name" || continue
  "$tool" --sim-connect "unix:$work/$name.sock" update --yes >"$work/$name.out" 2>"$work/$name.err" &
  pid=$!
  # The second progress line: the flash has begun, and the tool knows its rate and the time left.
  wait_until 60 lines_at_least 2 '^progress' "$work/$name.out" ||
    fail "$name" "the flash did not begin within a minute" "$work/$name.out" "$work/$name.err"
  sent=0
  for signal in $signals; do
    kill -s "$signal" "$pid"
    sent=$((sent + 1))
    for _ in $(seq 1200); do
      [ "$(answered "$work/$name.err")" -ge "$sent" ] || ! kill -0 "$pid" 2>/dev/null && break
      sleep 0.05
    done
  done
  wait "$pid"
  rc=$?
  after=$(firmware_of "$name")
  if [ "$rc" -ne "$status" ] || ! grep -qE -- "$pattern" "$work/$name.out" "$work/$name.err" \
    || [ "$after" != "$firmware" ]; then
    fail "$name" "exit $rc (want $status), table's firmware '$after' (want '$firmware')" "$work/$name.out" \
      "$work/$name.err"
  elif ! grep -q 'The update goes on: stopping now would leave the table without working firmware\. About [0-9]:[0-9][0-9] left\.' \
    "$work/$name.err"; then
    fail "$name" "the first signal did not warn with the time left" "$work/$name.err"
  else
    echo "ok   $name"
  fi
done

# The way back after a stop is the command it names: the table of the first case updates again.
name=int-twice
if [ -S "$work/$name.sock" ]; then
  "$tool" --sim-connect "unix:$work/$name.sock" update --yes >"$work/recover.out" 2>&1
  rc=$?
  if [ "$rc" -ne 0 ] || [ "$(firmware_of "$name")" != "1.07" ]; then
    fail recover-after-stop "exit $rc" "$work/recover.out"
  else
    echo "ok   recover-after-stop"
  fi
fi

# Signals before the flash, while the question waits for its answer: the command ends at once
# with nothing changed and 128 + the signal's number.
mkfifo "$work/answer"
exec 7<>"$work/answer"
question_cases=("INT|130" "TERM|143" "HUP|129")
for case in "${question_cases[@]}"; do
  IFS='|' read -r signal status <<<"$case"
  name=question-$signal
  start_table "$name" || continue
  "$tool" --sim-connect "unix:$work/$name.sock" update <&7 >"$work/$name.out" 2>"$work/$name.err" &
  pid=$!
  wait_for "$work/$name.out" 'into this Tabrix now\?' || fail "$name" "no question" "$work/$name.out"
  kill -s "$signal" "$pid"
  wait "$pid"
  rc=$?
  after=$(firmware_of "$name")
  if [ "$rc" -ne "$status" ] || ! grep -q 'Update interrupted: Nothing was written to the table\.' "$work/$name.err" \
    || [ "$after" != "1.05" ]; then
    fail "$name" "exit $rc (want $status), table's firmware '$after' (want 1.05)" "$work/$name.out" "$work/$name.err"
  else
    echo "ok   $name"
  fi
done
exec 7>&-

# A closed output never stops a flash: the update finishes, then the failed output is reported
# on stderr with exit status 10. A reader that goes away (SIGPIPE) and a stdout closed from the start.
name=reader-gone
start_table "$name" && {
  "$tool" --sim-connect "unix:$work/$name.sock" update --yes 2>"$work/$name.err" | head -1 >/dev/null
  rc=${PIPESTATUS[0]}
  after=$(firmware_of "$name")
  if [ "$rc" -ne 10 ] || [ "$after" != "1.07" ] \
    || ! grep -q 'the output could not be written in full (standard output: Broken pipe)' "$work/$name.err"; then
    fail "$name" "exit $rc (want 10), table's firmware '$after' (want 1.07)" "$work/$name.err"
  else
    echo "ok   $name"
  fi
}
name=stdout-closed
start_table "$name" && {
  "$tool" --sim-connect "unix:$work/$name.sock" update --yes >&- 2>"$work/$name.err"
  rc=$?
  after=$(firmware_of "$name")
  if [ "$rc" -ne 10 ] || [ "$after" != "1.07" ] \
    || ! grep -q 'the output could not be written in full (standard output: ' "$work/$name.err"; then
    fail "$name" "exit $rc (want 10), table's firmware '$after' (want 1.07)" "$work/$name.err"
  else
    echo "ok   $name"
  fi
}

# A firmware file that never delivers (a FIFO nobody writes, an idle pipe as /dev/stdin): a signal
# ends the wait in every command, nothing written. A second thread, the file's reader, shows that
# the tool waits for the file with its signal handlers in place.
# reading PID: until the tool runs its file's reader (at most a minute).
reading() {
  for _ in $(seq 1200); do
    [ "$(find "/proc/$1/task" -mindepth 1 -maxdepth 1 2>/dev/null | wc -l)" -ge 2 ] && return 0
    sleep 0.05
  done
  return 1
}
# ended PID: until the process has ended (at most 20 s); killed and false when it has not.
ended() {
  for _ in $(seq 400); do
    kill -0 "$1" 2>/dev/null || return 0
    sleep 0.05
  done
  kill -KILL "$1" 2>/dev/null
  return 1
}
mkfifo "$work/never.txf" "$work/idle"
exec 8<>"$work/idle"
file_cases=(
  "update-fifo|INT|130|^Update interrupted: Nothing was written to the table\.$|update --yes --firmware $work/never.txf"
  "update-fifo-term|TERM|143|^Update interrupted: Nothing was written to the table\.$|update --yes --firmware $work/never.txf"
  "update-fifo-hangup|HUP|129|^Update interrupted: Nothing was written to the table\.$|update --yes --firmware $work/never.txf"
  "update-idle-stdin|INT|130|^Update interrupted: Nothing was written to the table\.$|update --yes --firmware /dev/stdin"
  "update-all-fifo|INT|130|^Update interrupted: Nothing was written to any table\.$|update --all --firmware $work/never.txf"
  "station-fifo|TERM|143|^Station interrupted: Nothing was written to any table\.$|watch --update --firmware $work/never.txf"
  "check-fifo|INT|130|^Check interrupted: The firmware file was not read to its end\.$|check $work/never.txf"
)
for case in "${file_cases[@]}"; do
  IFS='|' read -r name signal status pattern args <<<"$case"
  # shellcheck disable=SC2086 # the arguments are words
  "$tool" $args <&8 >"$work/$name.out" 2>"$work/$name.err" &
  pid=$!
  if ! reading "$pid"; then
    kill -KILL "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    fail "$name" "the tool did not begin reading the file" "$work/$name.out" "$work/$name.err"
    continue
  fi
  kill -s "$signal" "$pid"
  if ! ended "$pid"; then
    wait "$pid" 2>/dev/null
    fail "$name" "still waiting for the file after SIG$signal" "$work/$name.out" "$work/$name.err"
    continue
  fi
  wait "$pid"
  rc=$?
  if [ "$rc" -ne "$status" ] || ! grep -qE -- "$pattern" "$work/$name.err"; then
    fail "$name" "exit $rc (want $status)" "$work/$name.out" "$work/$name.err"
  else
    echo "ok   $name"
  fi
done
exec 8>&-

# A watch whose reader has gone ends, as every command whose output cannot be written (status 10),
# rather than waiting for the next table to tell nobody of it. The station's too, having no table.
for args in watch 'watch --update'; do
  # shellcheck disable=SC2086
  timeout 30 "$tool" --simulate --sim-speed 0 $args 2>"$work/watch.err" | grep -m1 -qE '^(Watching|Station)'
  rc=${PIPESTATUS[0]}
  if [ "$rc" -ne 10 ] || ! grep -q 'the output could not be written in full (standard output: Broken pipe)' \
    "$work/watch.err"; then
    fail "reader-gone ($args)" "exit $rc (want 10)" "$work/watch.err"
  else
    echo "ok   reader-gone ($args)"
  fi
done

[ "$failures" -eq 0 ] || { echo "$failures case(s) failed"; exit 1; }
echo "all cases passed"
