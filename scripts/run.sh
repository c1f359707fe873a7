#!/usr/bin/env bash
# Builds the updater and runs its main job: a whole firmware update of a table.
# With a display (DISPLAY or WAYLAND_DISPLAY set) that is the desktop updater, tabrix-updater,
# with a simulated table (firmware 1.05, serial number 12345) plugged in beside any real one;
# extra arguments go to it, e.g. ./scripts/run.sh --sim-speed 0.2 or --sim-firmware 1.07.
# Without a display it is tabrix-fwupdate: with no table connected, a simulated one stands in.
# Extra arguments go to tabrix-fwupdate, e.g. ./scripts/run.sh --device PATH or --sim-firmware 1.07.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
build=build/release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTABRIX_BUILD_TESTS=OFF >/dev/null
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  cmake --build "$build" -j"$(nproc)" --target tabrix-updater
  simulate=(--simulate)
  case " $* " in *" --simulate "*|*" --sim-connect "*) simulate=() ;; esac
  exec "$build/desktop/tabrix-updater" "${simulate[@]}" "$@"
fi
cmake --build "$build" -j"$(nproc)" --target tabrix-fwupdate
tool="$build/cli/tabrix-fwupdate"

# A real table if one is connected, else the simulated one.
simulate=(--simulate)
case " $* " in *" --device "*|*" --sim-connect "*) simulate=() ;; esac
if [ ${#simulate[@]} -gt 0 ] && "$tool" list --json 2>/dev/null | grep -q '"path"'; then
  simulate=()
fi
# A simulated table is updated without asking; a real one only after the user confirms.
if [ ${#simulate[@]} -gt 0 ]; then
  exec "$tool" --simulate update --yes "$@"
fi
exec "$tool" update "$@"
