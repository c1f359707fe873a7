#!/usr/bin/env bash
# tabrix-updater started as a user starts it, drawing offscreen: --record FILE records the table read
# at start-up under the program's name and version; a file that cannot be written, or none, is
# refused with status 2 before any window; SIGTERM, SIGINT and SIGHUP close the window and end the
# program normally (status 0, the recording complete), and the sanitized build's leak check passes.
# Arguments: the tabrix-updater binary.
set -uo pipefail
program=$1
work=$(mktemp -d)
pid=""
cleanup() { [ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
failures=0
fail() {
    echo "FAIL $1"
    [ -s "$work/out" ] && sed 's/^/    /' "$work/out"
    failures=$((failures + 1))
}

version=$("$program" --version | awk '{ print $2 }')
for signal in TERM INT HUP; do
    recording="$work/session-$signal.jsonl"
    "$program" --simulate --sim-speed 0 --record "$recording" >"$work/out" 2>&1 &
    pid=$!
    # The table is read at start-up, through the recorder: its serial number comes last.
    for _ in $(seq 600); do
        grep -q '"op":"close"' "$recording" 2>/dev/null && break
        sleep 0.1
    done
    kill -"$signal" "$pid"
    status=0
    wait "$pid" || status=$?
    pid=""
    if [ "$status" -ne 0 ]; then
        fail "SIG$signal: status $status, not 0"
    elif ! head -n 1 "$recording" | grep -q "\"program\":\"tabrix-updater\",\"version\":\"$version\""; then
        fail "SIG$signal: the recording's header is $(head -n 1 "$recording")"
    elif ! grep -q '"op":"serial"' "$recording"; then
        fail "SIG$signal: the recording holds no reading of the table"
    else
        echo "ok   SIG$signal ends the program; --record wrote the session"
    fi
done

expect_refused() { # name, expected text, arguments...
    local name=$1 text=$2 status=0
    shift 2
    "$program" "$@" >"$work/out" 2>&1 </dev/null || status=$?
    if [ "$status" -ne 2 ] || ! grep -qF -- "$text" "$work/out"; then
        fail "$name: status $status"
    else
        echo "ok   $name"
    fi
}
expect_refused unwritable-recording "Cannot write the recording /proc/tabrix-session.jsonl" \
    --simulate --record /proc/tabrix-session.jsonl
expect_refused empty-recording "--record needs a file name" --simulate --record ""

[ "$failures" -eq 0 ] || exit 1
echo "passed"
