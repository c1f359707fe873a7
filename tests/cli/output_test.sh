#!/usr/bin/env bash
# What tabrix-fwupdate tells a script and a terminal: failed writes, JSON-only stdout, progress and a
# table without firmware (the way back after a failed update and what the table reported afterwards
# are in fault_test.sh, for one table and for several).
# Arguments: the tabrix-fwupdate binary, the source folder.
set -uo pipefail
tool=$1 source=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
builtin=$source/src/resources/FW_Tx.txf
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
