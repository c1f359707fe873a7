#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer and runs every test through CTest;
# then the lean configuration (no Qt, no libusb: a release build without sanitizers of everything below the
# window, the update core, the simulator and the command-line updater) with its tests; then the Windows
# build (MinGW-w64) with its tests under Wine, and the 32-bit Windows build with, where Wine's
# 32-bit part runs, the tests of the driver's class library, the device, plug-and-play, a download
# through the driver and the tool's update.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
# The layout first: it takes a second and names every file clang-format would change.
./scripts/check-format.sh
# Every build goes through ccache when it is there (setup installs it): a build that was made
# before on this machine, in any clone, costs little.
# Paths under the clone are hashed relative to it, and the build folder not at all, so that
# another clone (CI's fresh one) finds the objects of this one.
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
fi

build=build/test
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTABRIX_SANITIZE=ON -DTABRIX_WERROR=ON \
  "${launcher[@]}" >/dev/null
cmake --build "$build" -j"$(nproc)"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export QT_QPA_PLATFORM=offscreen
# The update history the tests' programs keep goes into the build folder, not the user's own.
export XDG_DATA_HOME="$PWD/build/test-data"
mkdir -p "$XDG_DATA_HOME"
ctest --test-dir "$build" --output-on-failure -j"$(nproc)" --timeout 600 -LE matrix
# A few seconds of each fuzz target when clang is there (its own small build, shared by the targets).
if command -v clang++ >/dev/null; then
  ./scripts/fuzz.sh 5
fi

# Without Qt and libusb. The real-USB test is the sanitized build's (it builds its own updater).
lean=build/lean
cmake -S . -B "$lean" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTABRIX_WITH_QT=OFF -DTABRIX_WITH_LIBUSB=OFF \
  -DTABRIX_WERROR=ON "${launcher[@]}" >/dev/null
cmake --build "$lean" -j"$(nproc)"
ctest --test-dir "$lean" --output-on-failure -j"$(nproc)" --timeout 600 -LE 'matrix|realusb'

# Windows: cross-built with MinGW-w64, each test program run under Wine (label windows). The
# lean build's tabrix-sim serves the table the Windows tool updates over TCP. SQLite for
# MinGW-w64 is built first when missing (scripts/build-sqlite-mingw.sh, a minute or two, a cache
# outside the tree), so that the update history is tested under Wine too. With Qt for
# MinGW-w64 (scripts/build-qt-mingw.sh, a cache outside the tree) the window as well:
# tabrix-updater.exe, the window's and the updater's Qt tests, and the window walkthrough.
./scripts/build-sqlite-mingw.sh
windows_history=(-DTABRIX_WITH_HISTORY=ON)
windows=build/windows
host_sim=(-DTABRIX_HOST_SIM="$PWD/$lean/sim/tabrix-sim")
windows_qt=(-DTABRIX_WITH_QT=OFF)
if ./scripts/build-qt-mingw.sh --check; then
  windows_qt=(-DTABRIX_WITH_QT=ON)
else
  echo "test: the Windows build leaves out the window and its tests; ./scripts/build-qt-mingw.sh" \
    "builds Qt for MinGW-w64 once (see docs/windows.md)"
fi
cmake -S . -B "$windows" -G Ninja --toolchain cmake/toolchain-mingw64.cmake -DCMAKE_BUILD_TYPE=Debug \
  -DTABRIX_WERROR=ON "${windows_qt[@]}" "${windows_history[@]}" "${host_sim[@]}" \
  "${launcher[@]}" >/dev/null
cmake --build "$windows" -j"$(nproc)"
ctest --test-dir "$windows" --output-on-failure -j"$(nproc)" --timeout 600 -L windows
# 32-bit Windows, the design's own target: the libraries and programs (the driver records' sizes
# are checked there). Where Wine's 32-bit part is installed (setup installs it when the kernel
# runs 32-bit programs), also the test programs of the Windows-specific code, run under it; the
# other test programs are the 64-bit build's.
windows32=build/windows32
if dpkg-query -W -f='${Status}' wine32:i386 2>/dev/null | grep -q 'install ok installed'; then
  cmake -S . -B "$windows32" -G Ninja --toolchain cmake/toolchain-mingw32.cmake -DCMAKE_BUILD_TYPE=Debug \
    -DTABRIX_WERROR=ON -DTABRIX_BUILD_TESTS=ON "${windows_history[@]}" "${host_sim[@]}" \
    "${launcher[@]}" >/dev/null
  cmake --build "$windows32" -j"$(nproc)" --target tabrix-fwupdate tabrix-fwgen \
    test_usb test_notification test_doctor test_windows tabrix-wine-run
  ctest --test-dir "$windows32" --output-on-failure -j"$(nproc)" --timeout 600 -L windows \
    -R 'test_usb|test_notification|test_doctor|test_windows|windows.CommandLineUpdater'
else
  cmake -S . -B "$windows32" -G Ninja --toolchain cmake/toolchain-mingw32.cmake -DCMAKE_BUILD_TYPE=Debug \
    -DTABRIX_WERROR=ON -DTABRIX_BUILD_TESTS=OFF "${windows_history[@]}" "${launcher[@]}" >/dev/null
  cmake --build "$windows32" -j"$(nproc)"
  echo "test: no 32-bit Wine here (the kernel runs no 32-bit programs): the 32-bit build is compiled, not run"
fi
