#!/usr/bin/env bash
# Records the replay fixtures in tests/replay/ again from simulated tables: tabrix-fwupdate
# --record runs an update of a table at firmware 1.05, of a table left in its bootloader, and of a
# table whose first blank check fails. The fixture of the real-USB test is the guest's recording,
# which scripts/real-usb-test.sh leaves in its build folder; with --realusb it is copied too.
# usage: scripts/record-fixtures.sh [--realusb] [BUILD_DIR]   (default build/test, built if needed)
set -euo pipefail
realusb=false
if [ "${1:-}" = --realusb ]; then
    realusb=true
    shift
fi
cd "$(dirname "$0")/.."
build=${1:-build/test}
fixtures=tests/replay/fixtures

if [ ! -f "$build/build.ninja" ]; then
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTABRIX_SANITIZE=ON -DTABRIX_WERROR=ON \
        -DCMAKE_CXX_COMPILER_LAUNCHER=ccache >/dev/null
fi
cmake --build "$build" -j2 --target tabrix-fwupdate tabrix-sim >/dev/null
tool=$build/cli/tabrix-fwupdate
sim=$build/sim/tabrix-sim

work=$(mktemp -d)
simpid=""
cleanup() {
    if [ -n "$simpid" ]; then
        kill "$simpid" 2>/dev/null || true
        wait "$simpid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

# record NAME STATUS -- command...: runs the command with --record, which must end with STATUS.
record() {
    local name=$1 status=$2
    shift 3
    local rc=0
    "$@" --record "$work/$name.jsonl" >"$work/$name.out" 2>&1 </dev/null || rc=$?
    if [ "$rc" -ne "$status" ]; then
        echo "record-fixtures: $name ended with exit status $rc, not $status:" >&2
        cat "$work/$name.out" >&2
        exit 1
    fi
    cp "$work/$name.jsonl" "$fixtures/$name.jsonl"
    echo "record-fixtures: $fixtures/$name.jsonl ($(wc -l <"$fixtures/$name.jsonl") lines)"
}

mkdir -p "$fixtures"
# Speed 0: the simulated table answers at once, so a recording holds few idle reads.
record update-1.05 0 -- env TABRIX_SIM='table=local,speed=0' "$tool" update --yes
record update-bootloader 0 -- env TABRIX_SIM='table=local,speed=0,firmware=none' "$tool" update --yes

"$sim" --unix "$work/table.sock" --firmware 1.05 --speed 0 --fault blank-check:u3 >"$work/sim.log" 2>&1 &
simpid=$!
# Until tabrix-sim has opened its socket (a minute at most).
for _ in $(seq 600); do
    [ -S "$work/table.sock" ] && break
    sleep 0.1
done
[ -S "$work/table.sock" ] || { echo "record-fixtures: tabrix-sim opened no socket: $(cat "$work/sim.log")" >&2; exit 1; }
record update-blank-check-fails 7 -- env TABRIX_SIM="table=unix:$work/table.sock" "$tool" update --yes

if $realusb; then
    guest=${TABRIX_REALUSB_BUILD:-build/realusb}/realusb-update.jsonl
    [ -s "$guest" ] || { echo "record-fixtures: no $guest: run scripts/real-usb-test.sh first" >&2; exit 1; }
    cp "$guest" "$fixtures/update-realusb.jsonl"
    echo "record-fixtures: $fixtures/update-realusb.jsonl ($(wc -l <"$fixtures/update-realusb.jsonl") lines)"
fi
