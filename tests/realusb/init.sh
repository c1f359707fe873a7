#!/bin/sh
# /init of the real-USB test guest: brings up the kernel's USB stack with the bridge's own serial
# driver, udev for hot-plug events, then runs the command-line updater against the emulated bridge.
# Every result goes to the console between "@@tabrix" markers, which the host script reads.
export PATH=/bin:/sbin:/usr/bin:/usr/sbin
export LD_LIBRARY_PATH=/lib/x86_64-linux-gnu:/usr/lib/x86_64-linux-gnu:/usr/lib/x86_64-linux-gnu/systemd
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
mount -t tmpfs tmpfs /run
mount -t tmpfs tmpfs /tmp

mark() { echo "@@tabrix $*"; }

for module in usb-common usbcore xhci-hcd xhci-pci usbserial ftdi_sio; do
    insmod "/lib/modules/$module.ko" || mark "fatal insmod $module"
done
/lib/systemd/systemd-udevd --daemon --resolve-names=never 2>/dev/null || mark "fatal udevd"

# The kernel's serial driver binds the bridge first, as on a desktop: the updater must take it over.
bound() { ls /sys/bus/usb-serial/drivers/ftdi_sio 2>/dev/null | grep -c '^ttyUSB'; }
i=0
while [ "$(bound)" = 0 ] && [ $i -lt 300 ]; do sleep 0.1; i=$((i + 1)); done
mark "ttys-before $(bound)"

# run NAME COMMAND...: the command's output between begin and end markers, then its exit status.
run() {
    name=$1; shift
    mark "begin $name"
    "$@" 2>&1
    rc=$?
    mark "end $name rc=$rc"
}

run list tabrix-fwupdate list --json
run info tabrix-fwupdate info --json
# While the update holds the table, a second program must find it in use and leave it alone.
begun=$(cut -d. -f1 /proc/uptime)
# The update's USB exchanges are recorded for the host, which replays them (and keeps them as a fixture).
tabrix-fwupdate update --yes --json --record /tmp/update.jsonl >/tmp/update.out 2>&1 &
updater=$!
i=0
while ! grep -q '"event":"progress"' /tmp/update.out && kill -0 $updater 2>/dev/null && [ $i -lt 1200 ]; do
    sleep 0.1
    i=$((i + 1))
done
tabrix-fwupdate info --json >/tmp/busy.out 2>&1
busy=$?
wait $updater
rc=$?
mark "update-seconds $(($(cut -d. -f1 /proc/uptime) - begun))"
mark "begin update"
cat /tmp/update.out
mark "end update rc=$rc"
mark "begin recording"
cat /tmp/update.jsonl
mark "end recording rc=0"
mark "begin busy"
cat /tmp/busy.out
mark "end busy rc=$busy"
run info-after tabrix-fwupdate info --json
# Closing the device gives the bridge back to the kernel's serial driver.
i=0
while [ "$(bound)" = 0 ] && [ $i -lt 50 ]; do sleep 0.1; i=$((i + 1)); done
mark "ttys-after $(bound)"

# The host plugs a second table in once the watch runs; it is updated, and the host pulls it out
# in the middle of the download. The updater must fail cleanly, and the watch sees both events.
# wait_file FILE PATTERN TENTHS: until FILE shows PATTERN, at most TENTHS tenths of a second.
wait_file() {
    i=0
    while ! grep -q "$2" "$1" 2>/dev/null && [ $i -lt "$3" ]; do
        sleep 0.1
        i=$((i + 1))
    done
    grep -q "$2" "$1" 2>/dev/null
}
tabrix-fwupdate watch --json --events 2 --timeout 240 >/tmp/watch.out 2>&1 &
watcher=$!
wait_file /tmp/watch.out '"event":"watching"' 600 && mark "plug-now"
if wait_file /tmp/watch.out '"event":"arrival"' 1200; then
    second=$(sed -n 's/.*"event":"arrival","path":"\([^"]*\)".*/\1/p' /tmp/watch.out | head -n1)
    tabrix-fwupdate update --yes --json --device "$second" >/tmp/unplug.out 2>&1 &
    updater=$!
    wait_file /tmp/unplug.out '"percent":22' 1200 && mark "unplug-now"
    wait $updater
    unplug=$?
    mark "begin unplug"
    cat /tmp/unplug.out
    mark "end unplug rc=$unplug"
fi
wait $watcher
watched=$?
mark "begin watch"
cat /tmp/watch.out
mark "end watch rc=$watched"

mark "done"
sync
poweroff -f
