#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer and runs every test through CTest;
# then builds and tests the lean configuration: no Qt and no libusb, a release build without sanitizers
# (everything below the window, the update core, the simulator and the command-line updater).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
build=build/test
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTABRIX_SANITIZE=ON -DTABRIX_WERROR=ON >/dev/null
cmake --build "$build" -j"$(nproc)"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "$build" --output-on-failure -j"$(nproc)" --timeout 600 -LE matrix

lean=build/lean
cmake -S . -B "$lean" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTABRIX_WITH_QT=OFF -DTABRIX_WITH_LIBUSB=OFF \
    -DTABRIX_WERROR=ON >/dev/null
cmake --build "$lean" -j"$(nproc)"
ctest --test-dir "$lean" --output-on-failure -j"$(nproc)" --timeout 600 -LE 'matrix|realusb'
