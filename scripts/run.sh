#!/usr/bin/env bash
# Builds the updater and runs its main job.
# For now that is the firmware file check: it reads the built-in firmware image (or the file given
# as the first argument) and lists its data records.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
build=build/release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTABRIX_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target tabrix-fwupdate
firmware="${1:-src/resources/FW_Tx.txf}"
[ -f "$firmware" ] || firmware=tests/firmware/data/sample.txf
exec "$build/cli/tabrix-fwupdate" check "$firmware"
