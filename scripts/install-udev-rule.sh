#!/usr/bin/env bash
# Installs the udev rule that lets the logged-in user reach a Tabrix table without root rights,
# then reloads udev. Run with sudo; unplug and replug the table afterwards.
#   sudo ./scripts/install-udev-rule.sh            the table's IDs (the build's defaults)
#   sudo ./scripts/install-udev-rule.sh 0403 6001  other hardware
#   ./scripts/install-udev-rule.sh --print [...]   only show the rule
set -euo pipefail
cd "$(dirname "$0")/.."
print_only=0
if [ "${1:-}" = "--print" ]; then
  print_only=1
  shift
fi
default_id() { sed -n "s/^set(TABRIX_USB_$1 \"0x\([0-9a-fA-F]*\)\".*/\1/p" CMakeLists.txt; }
vid_arg=${1:-$(default_id VID)}
pid_arg=${2:-$(default_id PID)}
vid=$(printf '%04x' "0x${vid_arg#0x}")
pid=$(printf '%04x' "0x${pid_arg#0x}")
rule=$(sed -e "s/@TABRIX_UDEV_VID@/$vid/g" -e "s/@TABRIX_UDEV_PID@/$pid/g" udev/70-tabrix-table.rules.in)
if [ "$print_only" -eq 1 ]; then
  printf '%s\n' "$rule"
  exit 0
fi
if [ "$(id -u)" -ne 0 ]; then
  echo "Needs root rights: sudo $0 $*" >&2
  exit 1
fi
folder=/etc/udev/rules.d
if [ ! -d "$folder" ]; then
  echo "$folder does not exist: is udev installed on this machine?" >&2
  exit 1
fi
printf '%s\n' "$rule" > "$folder/70-tabrix-table.rules"
chmod 644 "$folder/70-tabrix-table.rules"
echo "Installed $folder/70-tabrix-table.rules for $vid:$pid"
if command -v udevadm >/dev/null; then
  udevadm control --reload-rules || true
  udevadm trigger --subsystem-match=usb --attr-match=idVendor="$vid" --attr-match=idProduct="$pid" || true
fi
echo "Now unplug the table and plug it in again."
