#!/usr/bin/env bash
# tabrix-updater started as a user starts it, drawing offscreen: --record FILE records the table read
# at start-up under the program's name and version; a file that cannot be written, or none, is
# refused with status 2 before any window; --replay FILE serves the recorded table alone and ends
# with status 8 when the window sent something else; --record and --replay are checked as the
# command line checks them (tests/cli/cli_test.sh has the same cases); SIGTERM, SIGINT and SIGHUP close the window and end the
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
# shellcheck source=../support/wait-until.sh
. "$(dirname "$0")/../support/wait-until.sh"
# closed FILE: the recording holds the table's close.
closed() { grep -q '"op":"close"' "$1" 2>/dev/null; }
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
    # The table is read at start-up, through the recorder, and closed again.
    wait_until 120 closed "$recording" ||
        fail "SIG$signal: the table read at start-up was not closed within 120 s; the recording ends: $(tail -n 1 "$recording" 2>/dev/null)"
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

# Recording and replay as in tabrix-fwupdate: the same refusals, each with status 2 before any window.
own="$work/session-TERM.jsonl"
cp "$own" "$work/kept.jsonl"
ln -s "$work/kept.jsonl" "$work/kept-link.jsonl"
printf '{"op":"open"}\n' >"$work/bad.jsonl"
expect_refused empty-replay "--replay needs a file name" --replay ""
expect_refused replay-into-itself "name the same file" --replay "$work/kept.jsonl" --record "$work/kept.jsonl"
expect_refused replay-into-itself-by-link "name the same file" \
    --replay "$work/kept.jsonl" --record "$work/kept-link.jsonl"
expect_refused replay-with-simulate "--replay takes the place of the tables present" --simulate --replay "$own"
expect_refused replay-with-sim-connect "--replay takes the place of the tables present" \
    --sim-connect tcp:1 --replay "$own"
expect_refused replay-bad-file "bad.jsonl line 1: not a recording of USB exchanges" --replay "$work/bad.jsonl"
expect_refused record-unwritable "Cannot write the recording" --replay "$own" --record "$work/none/x.jsonl"
if cmp -s "$own" "$work/kept.jsonl"; then echo "ok   replayed-recording-kept"; else fail "the replayed recording changed"; fi

# The window's own recording replays: the start-up's reading of the table, sent again exchange by
# exchange (recorded once more, so that the test sees when it is done). Cut short, it differs: 8.
replay() { # name, recording, expected status, expected text
    local name=$1 recording=$2 want=$3 text=$4 status=0
    rm -f "$work/again.jsonl"
    "$program" --replay "$recording" --record "$work/again.jsonl" >"$work/out" 2>&1 &
    pid=$!
    wait_until 120 closed "$work/again.jsonl" ||
        echo "     $name: the replayed table was not closed within 120 s (the window is ended all the same)"
    kill -TERM "$pid"
    wait "$pid" || status=$?
    pid=""
    if [ "$status" -ne "$want" ] || ! grep -qF -- "$text" "$work/out"; then
        fail "$name: status $status, not $want"
    else
        echo "ok   $name"
    fi
}
replay replay-own "$own" 0 "Replay matched the recording $own"
head -n -3 "$own" >"$work/short.jsonl"
replay replay-cut-short "$work/short.jsonl" 8 "Replay failed: Replay differs from the recording"

[ "$failures" -eq 0 ] || exit 1
echo "passed"
