#!/usr/bin/env bash
# Runs the firmware reader's libFuzzer target for a while (default 180 s): ./scripts/fuzz.sh [seconds]
# Inputs that crash it are written to tests/fuzz/regressions/firmware_parser/, where the regular
# tests replay them; commit them with the fix.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
seconds="${1:-180}"
build=build/fuzz
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTABRIX_FUZZ=ON -DTABRIX_BUILD_TESTS=ON >/dev/null
cmake --build "$build" --target fuzz_firmware_parser -j"$(nproc)"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp tests/fuzz/corpus/firmware_parser/* "$work"/
"$build/tests/fuzz/fuzz_firmware_parser" -max_total_time="$seconds" -max_len=4096 \
  -artifact_prefix=tests/fuzz/regressions/firmware_parser/ "$work"
