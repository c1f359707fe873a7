#!/usr/bin/env bash
# Builds SQLite for Windows (MinGW-w64, 64-bit and 32-bit) from Debian's own sqlite3 source, the
# version of the Linux build's libsqlite3-dev: its amalgamation (sqlite3.c), made on the host,
# compiled into a static library per target, with what the update history needs (serialised
# threading, write-ahead log) and no loading of extensions. The result goes into a cache folder
# outside the tree, one folder per target:
#   ${TABRIX_SQLITE_MINGW_DIR:-$HOME/.cache/tabrix/sqlite-mingw64}/<triplet>/{include,lib}
# A second run only checks that the cache is complete and returns; --check only checks (exit
# status 1 when the cache is missing or incomplete), --force builds afresh.
#   ./scripts/build-sqlite-mingw.sh [--force | --check]
set -euo pipefail

here="$(cd "$(dirname "$0")/.." && pwd)"
prefix="${TABRIX_SQLITE_MINGW_DIR:-$HOME/.cache/tabrix/sqlite-mingw64}"
work="${TABRIX_SQLITE_MINGW_WORK:-$HOME/.cache/tabrix/sqlite-mingw64-build}"
force=0
check=0
case "${1:-}" in
--force) force=1 ;;
--check) check=1 ;;
"") ;;
*) echo "usage: $0 [--force | --check]" >&2; exit 2 ;;
esac

stamp="$prefix/.tabrix-sqlite-complete"
triplets=(x86_64-w64-mingw32 i686-w64-mingw32)
required=()
for triplet in "${triplets[@]}"; do
  required+=("$triplet/include/sqlite3.h" "$triplet/lib/libsqlite3.a")
done

cache_complete() {
  [ -f "$stamp" ] || return 1
  for f in "${required[@]}"; do [ -f "$prefix/$f" ] || return 1; done
}

if [ $force -eq 0 ] && cache_complete; then
  echo "build-sqlite-mingw: SQLite for MinGW-w64 present in $prefix ($(cat "$stamp"))"
  exit 0
fi
if [ $check -eq 1 ]; then
  echo "build-sqlite-mingw: no SQLite for MinGW-w64 in $prefix (./scripts/build-sqlite-mingw.sh builds it)"
  exit 1
fi

"$here/scripts/setup.sh"
# shellcheck source=debian-source.sh
. "$here/scripts/debian-source.sh"
version="$(dpkg-query -W -f='${Version}' libsqlite3-dev)"
started=$(date +%s)

# The source of the Linux build's version; a source unpacked before is used again (--force
# fetches it afresh).
[ $force -eq 1 ] && rm -rf "$work"
upstream="${version%%-*}"
srcdir="$work/src/sqlite3-$upstream"
if [ ! -f "$srcdir/configure" ]; then
  rm -rf "$work/src"
  debian_source_fetch "$work/apt" "$work/src" "sqlite3=$version"
fi
[ -f "$srcdir/configure" ] || { echo "build-sqlite-mingw: sqlite3 $version source not found in $work/src" >&2; exit 1; }
echo "build-sqlite-mingw: source $srcdir (sqlite3 $version)"

# The amalgamation is made by the host's tools (lemon, mkkeywordhash, tclsh); it is the same
# source for every target.
amalgamation="$work/amalgamation"
if [ ! -f "$amalgamation/sqlite3.c" ] || [ ! -f "$amalgamation/sqlite3.h" ]; then
  rm -rf "$amalgamation"
  mkdir -p "$amalgamation"
  (cd "$amalgamation" && "$srcdir/configure" --disable-tcl --disable-readline >configure.log 2>&1) || {
    echo "build-sqlite-mingw: configure failed; see $amalgamation/configure.log" >&2
    exit 1
  }
  make -C "$amalgamation" -j"${TABRIX_SQLITE_MINGW_JOBS:-$(nproc)}" sqlite3.c >"$amalgamation/make.log" 2>&1 || {
    echo "build-sqlite-mingw: making the amalgamation failed; see $amalgamation/make.log" >&2
    exit 1
  }
fi

# Serialised threading (a connection may be used from any thread), the write-ahead log
# (SQLite's default, kept on) and no extensions loaded from DLLs.
options=(-O2 -DNDEBUG -DSQLITE_THREADSAFE=1 -DSQLITE_OMIT_LOAD_EXTENSION)
staging="$work/staging"
rm -rf "$staging"
for triplet in "${triplets[@]}"; do
  out="$staging/$triplet"
  mkdir -p "$out/include" "$out/lib" "$work/obj/$triplet"
  "$triplet-gcc-posix" "${options[@]}" -c "$amalgamation/sqlite3.c" -o "$work/obj/$triplet/sqlite3.o"
  rm -f "$out/lib/libsqlite3.a"
  "$triplet-ar" rcs "$out/lib/libsqlite3.a" "$work/obj/$triplet/sqlite3.o"
  cp "$amalgamation/sqlite3.h" "$amalgamation/sqlite3ext.h" "$out/include/"
done
rm -rf "$prefix"
mkdir -p "$(dirname "$prefix")"
mv "$staging" "$prefix"

for f in "${required[@]}"; do
  [ -f "$prefix/$f" ] || { echo "build-sqlite-mingw: $f missing after the build" >&2; exit 1; }
done
took=$(($(date +%s) - started))
echo "sqlite3 $version, built in ${took} s" >"$stamp"
echo "build-sqlite-mingw: SQLite for MinGW-w64 built in ${took} s into $prefix"
