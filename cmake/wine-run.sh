#!/bin/sh
# Runs a Windows program under Wine and ends with the status the program ended with:
#   wine-run.sh PROGRAM [ARGUMENTS...]
# Wine's server ends a finished program's Unix process with SIGKILL when it is slow to go (about
# half a second, as on a busy host), and the shell would see 137 for a program that ended with its
# own status. With TABRIX_WINE_RUN naming tabrix-wine-run.exe, that program starts PROGRAM as a
# Windows parent, which reads the ended program's status, and writes it to a file read here.
# Without it, or when it wrote nothing, Wine's own status. TABRIX_WINE names Wine (default: wine).
# Signals sent to this script do not reach the program: a test that signals one runs Wine itself.
set -u
wine=${TABRIX_WINE:-wine}
launcher=${TABRIX_WINE_RUN:-}
if [ -z "$launcher" ] || [ ! -f "$launcher" ] || [ $# -eq 0 ]; then
  exec "$wine" "$@"
fi
status_file=$(mktemp "${TMPDIR:-/tmp}/tabrix-wine-status.XXXXXX") || exec "$wine" "$@"
trap 'rm -f "$status_file"' EXIT
# Wine's drive Z: is the host's root: host paths given as Windows ones, as Wine does for a program.
windows_path() { printf 'Z:%s' "$1" | tr / '\\'; }
program=$1
shift
case $program in
/*) program=$(windows_path "$program") ;;
esac
"$wine" "$launcher" "$(windows_path "$status_file")" "$program" "$@"
status=$?
written=$(tr -dc 0-9 <"$status_file" 2>/dev/null)
if [ -n "$written" ]; then
  # An exception's code (0xC0000005 and the like) is kept to its low byte, as Wine does.
  [ "$written" -le 255 ] || printf 'wine-run: %s ended with status 0x%X\n' "$program" "$written" >&2
  status=$((written & 255))
fi
exit "$status"
