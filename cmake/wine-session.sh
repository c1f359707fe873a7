#!/bin/sh
# Starts or stops the Wine session of the Windows tests: `start` makes the prefix ($WINEPREFIX)
# if needed and keeps one Wine server running for at most 60 s after its last program, so that
# each test program starts in about a second instead of starting Wine afresh; `stop` ends it.
set -eu
: "${WINEPREFIX:?WINEPREFIX must name the tests prefix}"
case "${1:-}" in
start)
  # The server and Wine's own background programs outlive this script: their output goes to a
  # log file, as a test's output pipe held open would keep CTest waiting for them.
  mkdir -p "$WINEPREFIX"
  log="$WINEPREFIX/session.log"
  # A server still running for this prefix (from a run less than a minute ago) refuses a second
  # start and serves this session as well.
  wineserver -p60 </dev/null >"$log" 2>&1 || true
  wine wineboot --init </dev/null >>"$log" 2>&1
  ;;
stop)
  # No server left to stop is the state asked for.
  wineserver -k 2>/dev/null || true
  ;;
*)
  echo "usage: $0 start|stop" >&2
  exit 2
  ;;
esac
