#!/usr/bin/env bash
# cmake/wine-run.sh, the way the Windows tests run their programs: a program's own exit status
# whatever Wine's does with its Unix process, and its arguments passed on unchanged.
#   wine_run_test.sh WINE_RUN_SCRIPT TABRIX_FWUPDATE_EXE FIRMWARE_FILE
# with TABRIX_WINE and TABRIX_WINE_RUN set as for every Windows test.
set -u
script=$1
program=$2
firmware=$3
work=$(mktemp -d "${TMPDIR:-/tmp}/tabrix-winerun.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
# shellcheck source=../support/script-checks.sh
. "$(dirname "$0")/../support/script-checks.sh"

# The program's own status, and an exception's code kept to its low byte.
run exit-7 7 -- "$script" cmd /c "exit 7"
run exit-300 44 -- "$script" cmd /c "exit 300"
has "ended with status 0x12C"
run missing 125 -- "$script" no-such-program.exe

# Arguments with spaces, quotes, trailing backslashes and letters outside the ANSI code page reach
# the program as given.
cp "$firmware" "$work/Jürgen прошивка.txf"
export LC_ALL=C.UTF-8
run spaces 0 -- "$script" "$program" check "Z:$(printf %s "$work/Jürgen прошивка.txf" | tr / '\\')"
has "Jürgen прошивка.txf: .* bytes"
run quotes 2 -- "$script" "$program" check 'a "b" c\' ''
has "usage: check FILE"

# Wine's server ends a slow Unix process with SIGKILL after the program has ended: a stand-in for
# Wine that runs the program and is then killed so gives the program's status, not 137.
cat >"$work/killed-wine" <<FAKE
#!/bin/sh
"$TABRIX_WINE" "\$@"
kill -KILL \$\$
FAKE
chmod +x "$work/killed-wine"
run killed 6 -- env TABRIX_WINE="$work/killed-wine" "$script" "$program" check 'Z:\no\such\FW.txf'
# Without the launcher, Wine's own status.
run no-launcher 137 -- env TABRIX_WINE="$work/killed-wine" TABRIX_WINE_RUN= "$script" "$program" check 'Z:\no\such\FW.txf'

[ "$failures" -eq 0 ] || { echo "$failures check(s) failed" >&2; exit 1; }
echo "wine-run: every check passed"
