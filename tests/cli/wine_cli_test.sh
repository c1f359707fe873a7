#!/bin/sh
# tabrix-fwupdate.exe under Wine as a technician runs it: its version, a check of the built-in
# image file (under names outside the ANSI code page too), a whole update of a simulated table at
# the real table's speed, the refusals that end with their own exit status, and, when the host's
# tabrix-sim is given, an update of a table it serves over TCP.
#   wine_cli_test.sh WINE PROGRAM FIRMWARE_FILE [HOST_TABRIX_SIM]
# WINE runs a Windows program with its arguments (Wine, or cmake/wine-run.sh).
set -u
wine=$1
program=$2
firmware=$3
host_sim=${4:-}
# Wine reads the arguments in the locale's character set: UTF-8, as a Windows program gets them
# as UTF-16 whatever its ANSI code page.
export LC_ALL=C.UTF-8
work=$(mktemp -d "${TMPDIR:-/tmp}/tabrix-winecli.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0

fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# run NAME EXPECTED_STATUS ARGS...: runs the program, keeps its output in $work/NAME and checks
# the exit status.
run() {
    name=$1
    expected=$2
    shift 2
    "$wine" "$program" "$@" >"$work/$name" 2>&1 </dev/null
    status=$?
    if [ "$status" -ne "$expected" ]; then
        fail "$name: exit status $status, expected $expected"
        sed 's/^/    /' "$work/$name" >&2
    fi
}

# expect NAME TEXT: the output of NAME holds the line TEXT.
expect() {
    if ! tr -d '\r' <"$work/$1" | grep -qxF -- "$2"; then
        fail "$1: no line '$2'"
        sed 's/^/    /' "$work/$1" >&2
    fi
}

# The file's Windows name, as a user of the program would give it.
windows_name=$(winepath -w "$firmware" 2>/dev/null) || windows_name=$firmware

run version 0 --version
expect version "tabrix-fwupdate 1.0.70.4590 (built-in firmware 1.07)"

run check 0 check "$windows_name"
expect check "$windows_name: $(wc -c <"$firmware" | tr -d ' ') bytes, fills 10 sector(s)"
expect check "  sector 4 (0x08000-0x09fff)"

printf 'not a firmware file\n' >"$work/bad.txf"
run check-bad 6 check "$(winepath -w "$work/bad.txf" 2>/dev/null || echo "$work/bad.txf")"

run check-missing 6 check 'Z:\no\such\folder\FW.txf'
if ! grep -q "Firmware file not found." "$work/check-missing"; then
    fail "check-missing: no 'Firmware file not found.'"
fi

# Names outside the ANSI code page reach the file, and are shown as they were given.
for file in прошивка.txf Jürgen.txf; do
    cp "$firmware" "$work/$file"
    unicode_name=$(winepath -w "$work/$file" 2>/dev/null) || unicode_name="$work/$file"
    run "check-$file" 0 check "$unicode_name"
    expect "check-$file" "$unicode_name: $(wc -c <"$firmware" | tr -d ' ') bytes, fills 10 sector(s)"
done

run list 0 --simulate --json list
expect list '{"event":"list","tables":[{"bootloader":"1.00","decision":"update","firmware":"1.05","path":"sim#vid_7ab1&pid_f1a5#table","print":"3","reason":"Firmware 1.05 can be updated to 1.07.","serial":"12345","workingFirmware":true}]}'

# At the real table's speed: the bridge's waits and time-outs run on Windows' clock.
run update 0 --simulate update --yes
expect update "Tabrix with serial number 12345 (sim#vid_7ab1&pid_f1a5#table): firmware 1.05"
expect update "Firmware update finished. The Tabrix now runs firmware 1.07."

run current 3 --simulate --sim-firmware 1.07 --sim-speed 0 update --yes
# Windows has no Unix sockets: such a table on the command line is a bad command line.
run sim-connect-unix 2 --sim-connect unix:/tmp/tabrix.sock list
expect sim-connect-unix "tabrix-fwupdate: --sim-connect: Unix sockets are not available on Windows: 'unix:/tmp/tabrix.sock'"
run no-table 5 update --yes

# A table served by the host's tabrix-sim over TCP, updated by the Windows program.
if [ -n "$host_sim" ]; then
    served=
    for attempt in 1 2 3 4 5; do
        port=$((20000 + ($$ * 7 + attempt * 131) % 20000))
        "$host_sim" --tcp "127.0.0.1:$port" --speed 0 --serial 54321 >"$work/sim.log" 2>&1 &
        sim_pid=$!
        # Until it serves, or ends at once because the port is taken (a minute at most: a busy
        # machine starts programs slowly).
        for _ in $(seq 600); do
            grep -q "serving a table" "$work/sim.log" && break
            kill -0 "$sim_pid" 2>/dev/null || break
            sleep 0.1
        done
        if kill -0 "$sim_pid" 2>/dev/null && grep -q "serving a table" "$work/sim.log"; then
            served=1
            break
        fi
        kill "$sim_pid" 2>/dev/null
        wait "$sim_pid" 2>/dev/null
    done
    if [ -z "$served" ]; then
        fail "tabrix-sim did not serve a table over TCP"
        sed 's/^/    /' "$work/sim.log" >&2
    else
        run tcp-update 0 --sim-connect "tcp:$port" update --yes
        expect tcp-update "Firmware update finished. The Tabrix now runs firmware 1.07."
        run tcp-current 3 --sim-connect "tcp:127.0.0.1:$port" update --yes
        kill "$sim_pid" 2>/dev/null
        wait "$sim_pid" 2>/dev/null
    fi
fi

# Ctrl-C ends a watch with status 130, as a shell reports a program its SIGINT ended (Wine turns the
# signal into the console's Ctrl-C event). Sent once the watch says it is watching (two minutes at
# most: a busy machine starts Wine slowly). Wine itself runs it: the signal is for the program.
"${TABRIX_WINE:-wine}" "$program" watch >"$work/watch" 2>&1 </dev/null &
watcher=$!
for _ in $(seq 1200); do
    grep -q "Watching for tables" "$work/watch" && break
    kill -0 "$watcher" 2>/dev/null || break
    sleep 0.1
done
if grep -q "Watching for tables" "$work/watch"; then
    kill -INT "$watcher"
    wait "$watcher"
    status=$?
    [ "$status" -eq 130 ] || fail "watch ended by Ctrl-C: exit status $status, expected 130"
else
    kill "$watcher" 2>/dev/null
    wait "$watcher" 2>/dev/null
    fail "watch: never said it was watching"
    sed 's/^/    /' "$work/watch" >&2
fi

# doctor with no driver and no table: the missing device interface, with the fix.
run doctor 9 doctor
if ! tr -d '\r' <"$work/doctor" | grep -q "^problem  interfaces  *No device interface found for vid_"; then
    fail "doctor: no 'No device interface found'"
    sed 's/^/    /' "$work/doctor" >&2
fi
grep -q "fix: plug the table in; if Device Manager then lists it without a driver, install the table's USBIO driver" \
    "$work/doctor" || fail "doctor: no fix for the missing interface"

if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed" >&2
    exit 1
fi
echo "tabrix-fwupdate.exe under Wine: all checks passed"
