#!/bin/sh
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
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# status NAME EXPECTED COMMAND...: the command ends with EXPECTED.
status() {
  name=$1
  expected=$2
  shift 2
  "$@" >"$work/$name" 2>&1 </dev/null
  got=$?
  [ "$got" -eq "$expected" ] || fail "$name: exit status $got, expected $expected: $(cat "$work/$name")"
}

# The program's own status, and an exception's code kept to its low byte.
status exit-7 7 "$script" cmd /c "exit 7"
status exit-300 44 "$script" cmd /c "exit 300"
grep -q "ended with status 0x12C" "$work/exit-300" || fail "exit-300: the whole status not named"
status missing 125 "$script" no-such-program.exe

# Arguments with spaces, quotes, trailing backslashes and letters outside the ANSI code page reach
# the program as given.
cp "$firmware" "$work/Jürgen прошивка.txf"
export LC_ALL=C.UTF-8
status spaces 0 "$script" "$program" check "Z:$(printf %s "$work/Jürgen прошивка.txf" | tr / '\\')"
grep -q "Jürgen прошивка.txf: .* bytes" "$work/spaces" || fail "spaces: $(cat "$work/spaces")"
status quotes 2 "$script" "$program" check 'a "b" c\' ''
grep -q "usage: check FILE" "$work/quotes" || fail "quotes: $(cat "$work/quotes")"

# Wine's server ends a slow Unix process with SIGKILL after the program has ended: a stand-in for
# Wine that runs the program and is then killed so gives the program's status, not 137.
cat >"$work/killed-wine" <<FAKE
#!/bin/sh
"$TABRIX_WINE" "\$@"
kill -KILL \$\$
FAKE
chmod +x "$work/killed-wine"
status killed 6 env TABRIX_WINE="$work/killed-wine" "$script" "$program" check 'Z:\no\such\FW.txf'
# Without the launcher, Wine's own status.
status no-launcher 137 env TABRIX_WINE="$work/killed-wine" TABRIX_WINE_RUN= "$script" "$program" check 'Z:\no\such\FW.txf'

[ "$failures" -eq 0 ] || { echo "$failures check(s) failed" >&2; exit 1; }
echo "wine-run: every check passed"
