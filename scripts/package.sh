#!/usr/bin/env bash
# Builds the Debian package of the updater, tabrix-updater_<version>_<architecture>.deb, in
# build/package (a Release build of its own, with Debian's hardening flags, through CPack).
# Install it with: sudo apt install ./build/package/tabrix-updater_*.deb
# Other USB IDs: ./scripts/package.sh -DTABRIX_USB_VID=0x0403 -DTABRIX_USB_PID=0x6001
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh >/dev/null
build=${TABRIX_PACKAGE_BUILD:-build/package}

# Debian's compiler and linker flags (fortified functions, stack protector, full RELRO), without
# the debugging information the package would strip again.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all DEB_CXXFLAGS_MAINT_STRIP=-g
cxxflags="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
ldflags=$(dpkg-buildflags --get LDFLAGS)
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
# A unity build: only the two programs are built, in a third of the time of one compiler run per
# file. Installing needs only what the package holds (CMAKE_SKIP_INSTALL_ALL_DEPENDENCY).
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_UNITY_BUILD=ON -DTABRIX_BUILD_TESTS=OFF \
  -DTABRIX_SANITIZE=OFF -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON "${launcher[@]}" \
  -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags" "$@" >/dev/null
cmake --build "$build" -j"$(nproc)" --target tabrix-updater tabrix-fwupdate tabrix_package_files
rm -f "$build"/tabrix-updater_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
ls "$build"/tabrix-updater_*.deb
