#!/usr/bin/env bash
# tabrix-fwupdate doctor against fake system roots (the TABRIX_TEST_DOCTOR_ROOT test hook): its
# exit status, the readable findings with their fixes, and the JSON objects.
# Arguments: the tabrix-fwupdate binary, the udev rule this build installs.
set -uo pipefail
tool=$1 rule=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# expect NAME STATUS PATTERN ROOT [ARGS...]: the doctor's exit status and a line of its output.
expect() {
  local name=$1 status=$2 pattern=$3 root=$4 out rc
  shift 4
  out=$(TABRIX_TEST_DOCTOR_ROOT=$root "$tool" doctor "$@" 2>&1 </dev/null)
  rc=$?
  if [ "$rc" -ne "$status" ] || ! grep -qE -- "$pattern" <<<"$out"; then
    echo "FAIL $name: exit $rc (want $status), output:"
    sed 's/^/    /' <<<"$out"
    failures=$((failures + 1))
  else
    echo "ok   $name"
  fi
}

vid=$(sed -n 's/.*ATTR{idVendor}=="\([0-9a-f]*\)".*/\1/p' "$rule" | head -1)
pid=$(sed -n 's/.*ATTR{idProduct}=="\([0-9a-f]*\)".*/\1/p' "$rule" | head -1)

# A computer without the rule and without a table.
bare=$work/bare
mkdir -p "$bare/proc/self" "$bare/sys/bus/usb/devices/usb1"
printf 'Uid:\t0\t0\t0\t0\nGid:\t0\t0\t0\t0\n' >"$bare/proc/self/status"
for pair in idVendor=1d6b idProduct=0002 busnum=1 devnum=1; do
  echo "${pair#*=}" >"$bare/sys/bus/usb/devices/usb1/${pair%%=*}"
done
expect rule-missing 9 "^problem  udev-rule +No 70-tabrix-table.rules in a folder udev reads" "$bare"
expect rule-missing-fix 9 "fix: sudo ./scripts/install-udev-rule.sh $vid $pid" "$bare"
expect lsusb-view 9 "^ +Bus 001 Device 001: ID 1d6b:0002$" "$bare"
expect summary 9 "^1 problem, [0-9]+ warnings?\.$" "$bare"
expect json-check 9 '^\{"check":"udev-rule","event":"check","finding":"problem","fix":"sudo ./scripts/install-udev-rule' \
  "$bare" --json
expect json-summary 9 '^\{"event":"doctor","problems":1,"warnings":[0-9]+\}$' "$bare" --json
expect no-arguments 2 "'doctor' takes no arguments" "$bare" extra

# The same computer with the rule installed and applied, and the table plugged in.
well=$work/well
cp -r "$bare" "$well"
mkdir -p "$well/etc/udev/rules.d" "$well/run/udev/data" "$well/dev/bus/usb/001" "$well/sys/bus/usb/devices/1-1"
cp "$rule" "$well/etc/udev/rules.d/"
for pair in idVendor=$vid idProduct=$pid busnum=1 devnum=2 dev=189:1 bConfigurationValue=1 serial=4711; do
  echo "${pair#*=}" >"$well/sys/bus/usb/devices/1-1/${pair%%=*}"
done
printf 'G:uaccess\nQ:uaccess\n' >"$well/run/udev/data/c189:1"
: >"$well/dev/bus/usb/001/002"
expect all-well 0 "^ok       devices +Bus 001 Device 002: ID $vid:$pid, serial 4711$" "$well"
expect all-well-rule 0 "^ok       udev-rule +/etc/udev/rules.d/70-tabrix-table.rules names $vid:$pid" "$well"
expect test-hook-named 0 "reading the system under .* \(TABRIX_TEST_DOCTOR_ROOT, a test hook\)" "$well"

# A terminal program holding the table's serial port.
mkdir -p "$well/sys/bus/usb/devices/1-1:1.0/ttyUSB0" "$well/proc/321/fd"
: >"$well/dev/ttyUSB0"
echo picocom >"$well/proc/321/comm"
ln -s "$well/dev/ttyUSB0" "$well/proc/321/fd/3"
expect port-held 9 "^problem  port-holder +/dev/ttyUSB0 is open in picocom \(process 321\)\.$" "$well"

if [ "$failures" -ne 0 ]; then
  echo "$failures doctor case(s) failed"
  exit 1
fi
echo "all doctor cases passed"
