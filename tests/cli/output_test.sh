#!/usr/bin/env bash
# What tabrix-fwupdate tells a script and a terminal: failed writes, JSON-only stdout, the way back
# after a failed update, what the table reported afterwards, progress and a table without firmware.
# Arguments: the tabrix-fwupdate binary, the tabrix-sim binary, the source folder.
set -uo pipefail
tool=$1 sim=$2 source=$3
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
builtin=$source/src/resources/FW_Tx.txf
cp "$builtin" "$work/chosen.txf"
instant='t=local,speed=0'
export TABRIX_SIM=$instant

# check NAME STATUS RC OUT ERR PATTERN [ABSENT]: the exit status, a line of stdout or stderr that
# matches PATTERN and, when given, no line that matches ABSENT.
check() {
  local name=$1 status=$2 rc=$3 out=$4 err=$5 pattern=$6 absent=${7:-}
  if [ "$rc" -ne "$status" ] || ! grep -qE -- "$pattern" "$out" "$err" \
    || { [ -n "$absent" ] && grep -qE -- "$absent" "$out" "$err"; }; then
    echo "FAIL $name: exit $rc (want $status)"
    sed 's/^/    out: /' "$out"
    sed 's/^/    err: /' "$err"
    failures=$((failures + 1))
  else
    echo "ok   $name"
  fi
}

# A full disk under stdout: the error on stderr and status 10, never a silent success.
full_cases=(
  "list-json|--json list"
  "list|list"
  "check|check $builtin"
  "help|--help"
  "version|--version"
  "json-version|--json --version"
)
for case in "${full_cases[@]}"; do
  IFS='|' read -r name arguments <<<"$case"
  # shellcheck disable=SC2086
  "$tool" $arguments >/dev/full 2>"$work/err" </dev/null
  check "full-$name" 10 $? /dev/null "$work/err" '^tabrix-fwupdate: the output could not be written in full \(standard output: '
done

# With --json stdout holds JSON objects only, one a line; questions and other text go to stderr.
json_cases=(
  "update-asked|y|0|into this Tabrix now\? Do not unplug it during the update\. \[y/N\]|--json update"
  "update-declined|n|1|\"caption\":\"Update cancelled\"|--json update"
  "version||0|\"builtInFirmware\":\"1\.07\"|--json --version"
  "check||0|\"event\":\"check\"|--json check $builtin"
)
for case in "${json_cases[@]}"; do
  IFS='|' read -r name answer status pattern arguments <<<"$case"
  # shellcheck disable=SC2086
  printf '%s\n' "$answer" | "$tool" $arguments >"$work/out" 2>"$work/err"
  rc=$?
  if [ ! -s "$work/out" ] || ! jq -e 'type == "object"' "$work/out" >/dev/null 2>&1 \
    || [ "$(jq -c . "$work/out" 2>/dev/null | wc -l)" -ne "$(wc -l <"$work/out")" ]; then
    echo "FAIL json-$name: stdout is not JSON objects one a line"
    sed 's/^/    out: /' "$work/out"
    failures=$((failures + 1))
  else
    check "json-$name" "$status" "$rc" "$work/out" "$work/err" "$pattern"
  fi
done

# A closed stdin answers the question with no, and nothing the tool opens later takes its place.
timeout 60 "$tool" update <&- >"$work/out" 2>"$work/err"
check question-stdin-closed 1 $? "$work/out" "$work/err" '^Update cancelled: Nothing was written to the table\.$'

# A recording cut off by a full disk or the file size limit: the update goes on to its end, the
# recording is reported cut off (status 10), and the file never replays as a whole run.
"$tool" --record /dev/full update --yes >"$work/out" 2>"$work/err"
check record-disk-full 10 $? "$work/out" "$work/err" \
  '^Recording cut off: Writing /dev/full failed after 0 exchange'
grep -q 'now runs firmware 1\.07' "$work/out" || { echo "FAIL record-disk-full: the update did not finish"; failures=$((failures + 1)); }
(ulimit -f 16 && exec "$tool" --record "$work/cut.jsonl" update --yes) >"$work/out" 2>"$work/err"
check record-size-limit 10 $? "$work/out" "$work/err" 'Recording cut off: Writing .*cut\.jsonl failed after [0-9]+ exchange'
grep -q 'now runs firmware 1\.07' "$work/out" || { echo "FAIL record-size-limit: the update did not finish"; failures=$((failures + 1)); }
TABRIX_SIM= "$tool" --replay "$work/cut.jsonl" update --yes >"$work/out" 2>"$work/err"
rc=$?
if [ "$rc" -eq 0 ] || grep -q 'Replay matched' "$work/out" "$work/err"; then
  echo "FAIL cut-recording-replays: a cut recording replayed as a whole run (exit $rc)"
  failures=$((failures + 1))
else
  echo "ok   cut-recording-replays"
fi

# Tables served by tabrix-sim with a fault: NAME | tabrix-sim options | update options | status |
# text | text that must not appear. A failed download names what restores the table: for a chosen
# file, the update again and then the built-in firmware. After a download only what the table
# reported is shown; a table that cannot be read afterwards is said to be so.
served_cases=(
  "failed-built-in|--fault status:u2:0:1:7||7|Firmware update failed: The table may be left in its bootloader\. Run the update again to complete it: tabrix-fwupdate update$|"
  "failed-chosen|--fault status:u2:0:1:7|--firmware $work/chosen.txf|7|Run the update again: tabrix-fwupdate update --firmware [^ ]*chosen\.txf - and if it fails again, update with the built-in firmware: tabrix-fwupdate update$|"
  "unread-built-in|--fault status:a1:3:0||0|the Tabrix could not be read afterwards: the firmware it runs is not known|now runs firmware"
  "unread-chosen|--fault status:a1:3:0|--firmware $work/chosen.txf|0|the Tabrix could not be read afterwards: the firmware it runs is not known|now runs firmware"
  "read-chosen||--firmware $work/chosen.txf|0|^Firmware update finished\. The Tabrix now runs firmware 1\.07\.$|"
)
for case in "${served_cases[@]}"; do
  IFS='|' read -r name simOptions updateOptions status pattern absent <<<"$case"
  # shellcheck disable=SC2086
  "$sim" --unix "$work/$name.sock" --speed 0 $simOptions >"$work/$name.log" 2>&1 &
  pids+=($!)
  if ! wait_until 60 test -S "$work/$name.sock"; then
    echo "FAIL $name: tabrix-sim opened no socket within 60 s"
    sed 's/^/    sim: /' "$work/$name.log"
    failures=$((failures + 1))
    continue
  fi
  # shellcheck disable=SC2086
  TABRIX_SIM= "$tool" --sim-connect "unix:$work/$name.sock" update --yes $updateOptions >"$work/out" 2>"$work/err"
  check "$name" "$status" $? "$work/out" "$work/err" "$pattern" "$absent"
done

# Progress counts only the sectors written and reaches 100 %, on a terminal and in plain lines.
script -qec "$tool update --yes" /dev/null >"$work/out" 2>&1
check progress-terminal 0 $? "$work/out" /dev/null '\] 100%  done' 'sector +(0|1|2|3|14)[ /]'
"$tool" update --yes >"$work/out" 2>"$work/err"
check progress-lines 0 $? "$work/out" "$work/err" '^progress 100% \(10 sector\(s\) written, table restarted\)$' \
  'sector (0|1|2|3|14) '

# A table that holds only its bootloader has no working firmware: said so, never "firmware 0.00".
none_cases=(
  "info|info|^Firmware version: +none \(no working firmware\)$"
  "list|list|firmware none +No working firmware: it can be updated to 1\.07\.$"
  "json-info|--json info|\"firmware\":null,.*\"workingFirmware\":false"
  "json-list|--json list|\"firmware\":null,.*\"workingFirmware\":false"
)
for case in "${none_cases[@]}"; do
  IFS='|' read -r name arguments pattern <<<"$case"
  # shellcheck disable=SC2086
  TABRIX_SIM="$instant,firmware=none" "$tool" $arguments >"$work/out" 2>"$work/err"
  check "no-firmware-$name" 0 $? "$work/out" "$work/err" "$pattern" '0\.00'
done

[ "$failures" -eq 0 ] || { echo "$failures case(s) failed"; exit 1; }
echo "all cases passed"
