#!/usr/bin/env bash
# Builds Qt for 64-bit Windows (MinGW-w64, POSIX threads) from Debian's own qt6-base source, with
# Debian's Qt 6 of the same version as the host Qt that runs moc, rcc and uic.
# Only what the desktop program and its tests need: Core, Gui, Widgets, Test and the Windows
# platform plugin. The result goes into a cache folder outside the tree:
#   ${TABRIX_QT_MINGW_DIR:-$HOME/.cache/tabrix/qt6-mingw64}
# A second run only checks that the cache is complete and returns; --check only checks (exit
# status 1 when the cache is missing or incomplete), --force builds afresh.
#   ./scripts/build-qt-mingw.sh [--force | --check]
set -euo pipefail

here="$(cd "$(dirname "$0")/.." && pwd)"
prefix="${TABRIX_QT_MINGW_DIR:-$HOME/.cache/tabrix/qt6-mingw64}"
work="${TABRIX_QT_MINGW_WORK:-$HOME/.cache/tabrix/qt6-mingw64-build}"
force=0
check=0
case "${1:-}" in
--force) force=1 ;;
--check) check=1 ;;
"") ;;
*) echo "usage: $0 [--force | --check]" >&2; exit 2 ;;
esac

stamp="$prefix/.tabrix-qt-complete"
required=(
  bin/Qt6Core.dll bin/Qt6Gui.dll bin/Qt6Widgets.dll bin/Qt6Test.dll
  plugins/platforms/qwindows.dll
  lib/cmake/Qt6Widgets/Qt6WidgetsConfig.cmake
)

cache_complete() {
  [ -f "$stamp" ] || return 1
  for f in "${required[@]}"; do [ -f "$prefix/$f" ] || return 1; done
}

if [ $force -eq 0 ] && cache_complete; then
  echo "build-qt-mingw: Qt for MinGW-w64 present in $prefix ($(cat "$stamp"))"
  exit 0
fi
if [ $check -eq 1 ]; then
  echo "build-qt-mingw: no Qt for MinGW-w64 in $prefix (./scripts/build-qt-mingw.sh builds it)"
  exit 1
fi

"$here/scripts/setup.sh"
host_version="$(dpkg-query -W -f='${Version}' qt6-base-dev)"
started=$(date +%s)

# Debian's source package, fetched from the archive the machine's apt already uses.
# shellcheck source=debian-source.sh
. "$here/scripts/debian-source.sh"
upstream="${host_version%%+*}"
srcdir="$(find "$work/src" -maxdepth 1 -type d -name "qt6-base-${upstream}*" 2>/dev/null | head -n1)"
if [ -z "$srcdir" ]; then
  debian_source_fetch "$work/apt" "$work/src" "qt6-base=$host_version"
  srcdir="$(find "$work/src" -maxdepth 1 -type d -name "qt6-base-${upstream}*" | head -n1)"
fi
[ -n "$srcdir" ] || { echo "build-qt-mingw: qt6-base $host_version source not found" >&2; exit 1; }
echo "build-qt-mingw: source $srcdir (host Qt $host_version)"

# Debian's patches are for its Linux build; all of them apply to the tree apt-get source unpacked.
# A build cut short goes on where it stopped (--force starts afresh).
build="$work/build"
[ $force -eq 1 ] && rm -rf "$build"
mkdir -p "$build"

# Only the modules and features the program uses; everything the Windows platform plugin and
# the widgets need comes from the bundled third-party code (zlib, libpng, harfbuzz, pcre2) so that
# nothing beyond MinGW's runtime is needed at run time. Debian's source leaves out the Wintab
# header (src/3rdparty/wintab, whose licence forbids changes), which the Windows plugin's tablet
# support includes: tablet events are off (the program takes none). Without Direct2D, Qt 6.4's
# Gui leaves out the DirectWrite font database that the Windows plugin still asks for with
# DirectWrite 3 on: fonts come from GDI (directwrite3 off).
cmake -S "$srcdir" -B "$build" -G Ninja \
  --toolchain "$here/cmake/toolchain-mingw64.cmake" \
  -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_INSTALL_PREFIX="$prefix" \
  -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache \
  -DQT_HOST_PATH=/usr \
  -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
  -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF \
  -DBUILD_SHARED_LIBS=ON \
  -DINPUT_opengl=no \
  -DFEATURE_sql=OFF -DFEATURE_network=OFF -DFEATURE_dbus=OFF -DFEATURE_printsupport=OFF \
  -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF -DFEATURE_opengl=OFF \
  -DFEATURE_vulkan=OFF -DFEATURE_system_zlib=OFF -DFEATURE_system_png=OFF \
  -DFEATURE_system_jpeg=OFF -DFEATURE_jpeg=OFF -DFEATURE_system_harfbuzz=OFF \
  -DFEATURE_system_pcre2=OFF -DFEATURE_system_freetype=OFF -DFEATURE_freetype=OFF \
  -DFEATURE_fontconfig=OFF -DFEATURE_icu=OFF -DFEATURE_direct2d=OFF \
  -DFEATURE_sql_sqlite=OFF -DFEATURE_androiddeployqt=OFF -DFEATURE_windeployqt=OFF \
  -DFEATURE_zstd=OFF -DFEATURE_tabletevent=OFF -DFEATURE_directwrite3=OFF

cmake --build "$build" --parallel "${TABRIX_QT_MINGW_JOBS:-$(nproc)}"
rm -rf "$prefix"
cmake --install "$build"

for f in "${required[@]}"; do
  [ -f "$prefix/$f" ] || { echo "build-qt-mingw: $f missing after install" >&2; exit 1; }
done
took=$(($(date +%s) - started))
size="$(du -sh "$prefix" | cut -f1)"
echo "qt6-base $host_version, built in ${took} s, ${size}" >"$stamp"
echo "build-qt-mingw: Qt for MinGW-w64 built in ${took} s into $prefix (${size})"
