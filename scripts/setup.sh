#!/usr/bin/env bash
# Installs every Debian package that building, testing and running the updater need.
# Safe to run again: when everything is present it only checks and returns.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-tools-dev qt6-tools-dev-tools qt6-l10n-tools qt6-translations-l10n libgl-dev
  libboost-dev libusb-1.0-0-dev nlohmann-json3-dev libsqlite3-dev sqlite3 libpq-dev postgresql
  srecord tcl
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev clang-format
  xvfb xauth xdotool scrot xclip
  stress-ng
  qemu-system-x86 busybox-static cpio gzip kmod
  ccache lintian appstream desktop-file-utils bash-completion man-db locales
  g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix wine wine64
  # The fonts Wine recommends (installed without recommendations, Wine would draw the window in a
  # serif and its caption buttons as letters): Wine's own and the Liberation fonts.
  fonts-wine fonts-liberation
)

# The kernel runs 32-bit x86 programs (the host's 32-bit loader, from libc6-i386, starts).
runs_32bit_programs() {
  [ -x /lib32/ld-linux.so.2 ] && /lib32/ld-linux.so.2 --help >/dev/null 2>&1
}

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

# Wine's 32-bit part runs the tests of the 32-bit Windows build, on a machine whose kernel runs
# 32-bit x86 programs. Elsewhere it must stay away: its loader would take the place of the 64-bit
# one for every program and fail to start.
if runs_32bit_programs; then
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    SUDO=""
    if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
    $SUDO dpkg --add-architecture i386
  fi
  if ! dpkg-query -W -f='${Status}' wine32:i386 2>/dev/null | grep -q 'install ok installed'; then
    missing+=(wine32:i386)
  fi
fi

if [ ${#missing[@]} -eq 0 ]; then
  echo "setup: all ${#packages[@]} packages present"
  exit 0
fi

echo "setup: installing ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
echo "setup: done"
