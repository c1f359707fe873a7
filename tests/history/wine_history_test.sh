#!/usr/bin/env bash
# The update history of tabrix-fwupdate.exe under Wine: an update of a simulated table leaves its
# record in the user's local application data folder (which the host's SQLite reads too), the
# history command shows it, a history named outside the ANSI code page (--history FILE or
# TABRIX_HISTORY) is the file written, --no-history keeps none, and a department's server
# (postgresql://) is refused as not available in this build.
#   wine_history_test.sh WINE PROGRAM
# WINE runs a Windows program with its arguments (Wine, or cmake/wine-run.sh).
set -uo pipefail
wine=$1
program=$2
# Wine reads the arguments and the environment in the locale's character set: UTF-8, as a
# Windows program gets them as UTF-16 whatever its ANSI code page.
export LC_ALL=C.UTF-8
unset TABRIX_HISTORY TABRIX_HISTORY_SERVER
work=$(mktemp -d "${TMPDIR:-/tmp}/tabrix-winehistory.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
# shellcheck source=../support/script-checks.sh
. "$(dirname "$0")/../support/script-checks.sh"

tool() { "$wine" "$program" "$@"; }
# run, with the carriage returns of the Windows program's lines taken off its output.
wrun() {
  run "$@"
  local rc=$?
  out=${out//$'\r'/}
  return $rc
}
# Serial numbers of this run only (the simulated table takes digits): other tests of the prefix
# keep their updates in the same default history.
serial=$((10000 + $$ % 8000 * 10))

# The default place: the prefix's user's AppData\Local\Tabrix\history.sqlite.
local_data=$("$wine" cmd /c echo %LOCALAPPDATA% 2>/dev/null | tr -d '\r')
default_file="$(winepath -u "$local_data" 2>/dev/null)/Tabrix/history.sqlite"

wrun default-update 0 -- tool --simulate --sim-speed 0 --sim-serial "$serial" update --yes
has '^Firmware update finished\. The Tabrix now runs firmware 1\.07\.$'
wrun default-history 0 -- tool history --serial "$serial"
has "^20[0-9-]{8} [0-9:]{8}Z  $serial  1\.05 -> 1\.07  success  built-in 1\.07  tabrix-fwupdate on .* by .*  10 sector\(s\) in [0-9]+\.[0-9] s$"
wrun default-history-json 0 -- tool history --json --serial "$serial"
has '"event":"history"' "\"serial\":\"$serial\"" '"outcome":"success"' '"firmwareBefore":"1\.05"' \
  '"firmwareAfter":"1\.07"' '"program":"tabrix-fwupdate"' '"sectorsWritten":10'
[ "$(grep -c '^{' <<<"$out")" -eq 1 ] || fail "default-history-json: one attempt wanted" "$out"
if [ -f "$default_file" ]; then
  count=$(sqlite3 -readonly "$default_file" "SELECT count(*) FROM attempts WHERE serial = '$serial'" 2>&1)
  [ "$count" = 1 ] || fail "default-file: the host's SQLite finds '$count' attempts of $serial in $default_file"
else
  fail "default-file: no history at $default_file (LOCALAPPDATA is '$local_data')"
fi

# A file named outside the ANSI code page, in a folder the program makes.
named="$work/Jürgen история/履歴.sqlite"
named_windows=$(winepath -w "$named" 2>/dev/null) || named_windows=$named
wrun named-update 0 -- tool --simulate --sim-speed 0 --sim-serial "$((serial + 2))" --history "$named_windows" update --yes
[ -f "$named" ] || fail "named-file: no file at $named" "$(ls -R "$work")"
wrun named-history 0 -- tool --history "$named_windows" history
has "  $((serial + 2))  1\.05 -> 1\.07  success  built-in 1\.07  "
[ "$(wc -l <<<"$out")" -eq 1 ] || fail "named-history: one attempt wanted" "$out"
wrun named-from-environment 0 -- env TABRIX_HISTORY="$named_windows" "$wine" "$program" history --json
has "\"serial\":\"$((serial + 2))\""
wrun default-lacks-named 0 -- tool history --serial "$((serial + 2))"
has '^No update on record in '

# --no-history: the update goes on and leaves nothing.
wrun no-history 0 -- tool --simulate --sim-speed 0 --sim-serial "$((serial + 3))" --no-history update --yes
wrun no-history-lacks 0 -- tool history --serial "$((serial + 3))"
has '^No update on record in '

# No PostgreSQL on Windows: reading a server's history is refused, and an update with a server
# named keeps its record in the file all the same.
wrun no-server 11 -- tool --history postgresql://tabrix@records.example/service history
has 'not available in the Windows build'
wrun no-server-update 0 -- env TABRIX_HISTORY_SERVER=postgresql://tabrix@records.example/service \
  "$wine" "$program" --simulate --sim-speed 0 --sim-serial "$((serial + 4))" update --yes
has '^History server not available: .*not available in the Windows build' \
  "^  The records stay in this computer's history file"
lacks 'sent at the next run'
wrun no-server-file 0 -- tool history --serial "$((serial + 4))"
has "  $((serial + 4))  1\.05 -> 1\.07  success  "

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "the update history of tabrix-fwupdate.exe under Wine: all checks passed"
