#!/usr/bin/env bash
# Builds and runs the benchmark (optimised build): a whole update of a simulated table at
# real-table speed (about 40 s of wall time) against the line's lower bound, the host's CPU time
# and peak memory, and the time to read and check the built-in firmware image.
#   ./scripts/bench.sh [--skip-update] [--image-rounds N] [--default-latency]
#   ./scripts/bench.sh --history [RECORDS]   the update history's write and query times alone
# The update runs on a bridge that takes the event character and on one that refuses it (and with
# --default-latency also on one that refuses the latency timer too: its defaults), side by side.
# Several tables at once and the idle station: tabrix-bench --tables 1,8,32,64, tabrix-bench --idle.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
build=build/release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTABRIX_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target tabrix-bench
exec "$build/bench/tabrix-bench" "$@"
