#!/bin/sh
# Windows programs with windows of their own under Wine: an X display for them (Xvfb) and a Wine
# prefix for them ($WINEPREFIX, apart from the one of the other Windows tests, whose programs run
# without a display).
#   wine-display.sh prepare           makes the prefix if missing (DISPLAY set by the caller)
#   wine-display.sh run PROGRAM ARGS  runs the program on a display of its own, then ends the
#                                     prefix's Wine server; exit status the program's
# With no window manager on the display, Wine is told to leave the windows unmanaged: it draws
# their frames itself and does not wait for a manager to withdraw a window that is hidden.
set -eu
: "${WINEPREFIX:?WINEPREFIX must name the prefix of the windowed programs}"

prepare() {
  if [ ! -f "$WINEPREFIX/.tabrix-display-ready" ]; then
    mkdir -p "$WINEPREFIX"
    wine wineboot --init </dev/null >>"$WINEPREFIX/session.log" 2>&1
    wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f </dev/null >>"$WINEPREFIX/session.log" 2>&1
    touch "$WINEPREFIX/.tabrix-display-ready"
  fi
}

case "${1:-}" in
prepare)
  prepare
  ;;
run)
  shift
  work=$(mktemp -d "${TMPDIR:-/tmp}/tabrix-wine-display.XXXXXX")
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
  xvfb=$!
  trap 'kill $xvfb 2>/dev/null; wait $xvfb 2>/dev/null; rm -rf "$work"' EXIT
  # Until Xvfb has written its display's number (a minute at most: a busy machine starts it slowly).
  for _ in $(seq 600); do
    [ -s "$work/display" ] && break
    kill -0 $xvfb 2>/dev/null || break
    sleep 0.1
  done
  [ -s "$work/display" ] || { echo "wine-display: Xvfb did not start: $(tail -n 5 "$work/xvfb.log")" >&2; exit 1; }
  DISPLAY=":$(head -n 1 "$work/display")"
  export DISPLAY
  prepare
  status=0
  wine "$@" || status=$?
  # The server and Wine's own programs end with the display they were started on.
  wineserver -k 2>/dev/null || true
  exit $status
  ;;
*)
  echo "usage: $0 prepare | run PROGRAM [ARGUMENTS...]" >&2
  exit 2
  ;;
esac
