#!/usr/bin/env bash
# The update history as a technician meets it: every update of tabrix-fwupdate (update, update
# --all, the station) leaves its record, the history command reads and exports it, a killed update
# stays on record as unfinished, and a history that cannot be written never stops an update.
# Arguments: the tabrix-fwupdate binary.
set -uo pipefail
tool=$1
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill -9 "$pid" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
failures=0
# Every run here writes into this test's own data folder, never the user's.
export XDG_DATA_HOME=$work/data
unset TABRIX_HISTORY TABRIX_HISTORY_SERVER
history_file=$work/data/tabrix/history.sqlite

# shellcheck source=../support/script-checks.sh
. "$(dirname "$0")/../support/script-checks.sh"

# An update, then the history shows it: serial, firmware before and after, the image, the outcome.
run update 0 -- env TABRIX_SIM='a=local,speed=0,serial=12345,firmware=1.05' "$tool" update --yes
run history-shows-update 0 -- "$tool" history && has \
  '^20[0-9-]{8} [0-9:]{8}Z  12345  1\.05 -> 1\.07  success  built-in 1\.07  tabrix-fwupdate on .* by .*  10 sector\(s\) in [0-9]+\.[0-9] s$'
[ -f "$history_file" ] || fail "history-file: no file at $history_file"

# A second table, refused and up to date, then a chosen file; newest first.
cp "$(dirname "$0")/../../src/resources/FW_Tx.txf" "$work/new fw.txf"
run refused 4 -- env TABRIX_SIM='a=local,speed=0,serial=A77,firmware=1.05' "$tool" update --yes
run up-to-date 3 -- env TABRIX_SIM='a=local,speed=0,serial=777,firmware=1.07' "$tool" update --yes
run from-file 0 -- env TABRIX_SIM='a=local,speed=0,serial=12345,firmware=none' "$tool" update --yes \
  --firmware "$work/new fw.txf"
run history-newest-first 0 -- "$tool" history
first=$(head -n 1 <<<"$out")
grep -qE '  12345  none -> 1\.07  success  .*/new fw\.txf  ' <<<"$first" || fail "history-newest-first: $first" "$out"
has '  A77  1\.05 -> \?  not-supported  ' '  777  1\.07 -> \?  up-to-date  .*No update required'
[ "$(wc -l <<<"$out")" -eq 4 ] || fail "history-newest-first: 4 lines wanted" "$out"

run history-by-serial 0 -- "$tool" history --serial 12345
[ "$(wc -l <<<"$out")" -eq 2 ] || fail "history-by-serial: 2 lines wanted" "$out"
lacks '  777  ' '  A77  '

run history-json 0 -- "$tool" history --json --serial 12345
has '"event":"history"' '"outcome":"success"' '"firmwareBefore":"none"' '"imageFile":".*/new fw\.txf"' \
  '"imageSha256":"'"$(sha256sum "$work/new fw.txf" | cut -d' ' -f1)"'"' '"sectorsWritten":10' '"serial":"12345"'
[ "$(grep -c '^{' <<<"$out")" -eq 2 ] || fail "history-json: one object per attempt" "$out"

run history-csv 0 -- "$tool" history --csv
has '^started_at,ended_at,serial,device_path,' ',12345,sim#vid_7ab1&pid_f1a5#a,none,1\.07,success,' \
  ',[^,]*/new fw\.txf,[0-9]+,'
[ "$(wc -l <<<"$out")" -eq 5 ] || fail "history-csv: a header and 4 lines wanted" "$out"

run history-since-future 0 -- "$tool" history --since 2999-01-01
has '^No update on record in '
run history-bad-since 2 -- "$tool" history --since yesterday
has '--since takes a date'
run history-option-elsewhere 2 -- "$tool" list --serial 1
has '--serial belongs to the command history'

# Several tables at once and the station: one record per table.
run update-all 0 -- env TABRIX_SIM='a=local,speed=0,serial=501;b=local,speed=0,serial=502;c=local,speed=0,serial=503,firmware=1.07' \
  "$tool" update --all --yes
for serial in 501 502; do
  run "history-all-$serial" 0 -- "$tool" history --serial "$serial" && has '  success  '
done
run history-all-503 0 -- "$tool" history --serial 503 && has '  up-to-date  '
run station 0 -- env TABRIX_SIM='s=local,speed=0,serial=601' "$tool" watch --update --events 1 --timeout 60
run history-station 0 -- "$tool" history --serial 601 && has '  success  '

# A table pulled out mid-download: download-failed, with the code and the sectors written before.
run pulled-out 7 -- env TABRIX_SIM='p=local,speed=0,serial=602,fault=unplug:u9:40' "$tool" update --yes
run history-pulled-out 0 -- "$tool" history --serial 602 --json
has '"outcome":"download-failed"' '"errorCode":"0x5[0-9a-f]+"' '"errorCaption":"Firmware update failed"' \
  '"sectorsWritten":[1-9],'

# Untrusted text is shown visibly: a serial number with an escape sequence.
run escape-serial 4 -- env TABRIX_SIM=$'e=local,speed=0,serial=9\x1b[2J9' "$tool" update --yes
run history-escape 0 -- "$tool" history --serial $'9\x1b[2J9'
has '  9\\x1b\[2J9  '
grep -q $'\x1b' <<<"$out" && fail "history-escape: a raw escape reached the output" "$out"

# --no-history writes nothing; --history FILE writes there and reads from there.
before=$("$tool" history --csv | wc -l)
run no-history 0 -- env TABRIX_SIM='a=local,speed=0,serial=700' "$tool" update --yes --no-history
[ "$("$tool" history --csv | wc -l)" -eq "$before" ] || fail "no-history: a record was written"
run other-file 0 -- env TABRIX_SIM='a=local,speed=0,serial=701' "$tool" update --yes --history "$work/other.sqlite"
run other-file-read 0 -- "$tool" history --history "$work/other.sqlite"
has '  701  ' && [ "$(wc -l <<<"$out")" -eq 1 ] || fail "other-file-read: only its own record" "$out"
cp "$work/new fw.txf" "$work/q,\"x\".txf"
run csv-quoting 0 -- env TABRIX_SIM='a=local,speed=0,serial=707' "$tool" update --yes --firmware "$work/q,\"x\".txf" \
  --history "$work/csv.sqlite"
run csv-quoting-read 0 -- "$tool" history --csv --history "$work/csv.sqlite" && has ',"[^"]*/q,""x""\.txf",[0-9]+,'
run env-file 0 -- env TABRIX_HISTORY="$work/env.sqlite" TABRIX_SIM='a=local,speed=0,serial=702' "$tool" update --yes
run env-file-read 0 -- "$tool" history --history "$work/env.sqlite" && has '  702  '

# A history that cannot be written: the update goes on and succeeds, the end says so (status 10).
touch "$work/blocker"
run unwritable-history 10 -- env TABRIX_SIM='a=local,speed=0,serial=703' "$tool" update --yes \
  --history "$work/blocker/history.sqlite"
has 'Firmware update finished\. The Tabrix now runs firmware 1\.07\.' '^History not written: The history file .* cannot be opened'
# A refused update keeps its own status.
run unwritable-history-refused 3 -- env TABRIX_SIM='a=local,speed=0,serial=704,firmware=1.07' "$tool" update --yes \
  --history "$work/blocker/history.sqlite"
has '^History not written'

# The output cut off: the run says so with status 10, and so does its record.
env TABRIX_SIM='a=local,speed=0,serial=705' "$tool" update --yes >/dev/full 2>"$work/cut.err"
rc=$?
[ "$rc" -eq 10 ] || fail "cut-output: exit $rc (want 10)" "$(cat "$work/cut.err")"
run history-cut-output 0 -- "$tool" history --serial 705 --json
has '"outputFailure":"standard output: No space left on device"' '"outcome":"success"'

# A history file from a newer version is refused, named and left untouched.
cp "$history_file" "$work/newer.sqlite"
sqlite3 "$work/newer.sqlite" 'UPDATE history_schema SET version = 9; PRAGMA journal_mode=DELETE;' >/dev/null
sum=$(sha256sum <"$work/newer.sqlite")
run newer-file-read 11 -- "$tool" history --history "$work/newer.sqlite"
has 'newer version of the updater \(schema 9; this one reads up to 1\)'
run newer-file-update 10 -- env TABRIX_SIM='a=local,speed=0,serial=706' "$tool" update --yes --history "$work/newer.sqlite"
has 'Firmware update finished' 'History not written: .*newer version'
[ "$(sha256sum <"$work/newer.sqlite")" = "$sum" ] || fail "newer-file: the file was changed"

# A killed update stays on record as unfinished, with its table.
env TABRIX_SIM='k=local,speed=0.05,serial=800,firmware=1.05' "$tool" update --yes >"$work/kill.out" 2>&1 &
pid=$!
pids+=("$pid")
for _ in $(seq 600); do grep -q '^Start update' "$work/kill.out" && break; sleep 0.05; done
sleep 0.3
kill -9 "$pid"
wait "$pid" 2>/dev/null
run history-killed 0 -- "$tool" history --serial 800 --failed && has '  800  1\.05 -> \?  unfinished  '
run history-failed 0 -- "$tool" history --failed
lacks '  success  '

[ "$failures" -eq 0 ] || { echo "$failures case(s) failed"; exit 1; }
echo "all cases passed"
