#!/usr/bin/env bash
# Builds the updater and runs its main job.
# With a display (DISPLAY or WAYLAND_DISPLAY set) that is the desktop updater with a simulated
# table plugged in (tabrix-updater --simulate; further arguments are passed on, e.g.
# --sim-speed 0.2 or --sim-firmware 1.06).
# Without a display it is the firmware file check: it reads the built-in firmware image (or the
# file given as the first argument) and lists its data records.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
build=build/release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTABRIX_BUILD_TESTS=OFF >/dev/null
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  cmake --build "$build" -j"$(nproc)" --target tabrix-updater
  exec "$build/src/app/tabrix-updater" --simulate "$@"
fi
cmake --build "$build" -j"$(nproc)" --target tabrix-fwupdate
firmware="${1:-src/resources/FW_Tx.txf}"
[ -f "$firmware" ] || firmware=tests/firmware/data/sample.txf
exec "$build/cli/tabrix-fwupdate" check "$firmware"
