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
# Every wait below is for something the guest can see, in tenths of a second and generous: the
# guest is an emulated machine, and the host may be busy with other work.

for module in usb-common usbcore xhci-hcd xhci-pci usbserial ftdi_sio; do
    insmod "/lib/modules/$module.ko" || mark "fatal insmod $module"
done
/lib/systemd/systemd-udevd --daemon --resolve-names=never 2>/dev/null || mark "fatal udevd"

# The kernel's serial driver binds the bridge first, as on a desktop: the updater must take it over.
bound() { ls /sys/bus/usb-serial/drivers/ftdi_sio 2>/dev/null | grep -c '^ttyUSB'; }
i=0
while [ "$(bound)" = 0 ] && [ $i -lt 1200 ]; do sleep 0.1; i=$((i + 1)); done
mark "ttys-before $(bound)"

# run NAME COMMAND...: the command's output between begin and end markers, then its exit status.
run() {
    name=$1; shift
    mark "begin $name"
    "$@" 2>&1
    rc=$?
    mark "end $name rc=$rc"
}

# doctor before the udev rule is installed, after it is installed and loaded, and with a program
# holding the bridge's serial port.
run doctor-before tabrix-fwupdate doctor
mkdir -p /etc/udev/rules.d
cp /usr/share/tabrix/70-tabrix-table.rules /etc/udev/rules.d/
udevadm control --reload-rules
# --settle waits for the events of this trigger to be handled (a plain settle after it may find
# udev's queue empty before udev has even read them); then udev's record of the bridge must carry
# the rule's tag. What was seen goes to the console for the host.
udevadm trigger --settle --subsystem-match=usb --attr-match=idVendor=0403 --attr-match=idProduct=6001
mark "udev-trigger rc=$?"
bridge_record() {
    for device in /sys/bus/usb/devices/*; do
        if [ "$(cat "$device/idVendor" 2>/dev/null)" = 0403 ] && [ "$(cat "$device/idProduct" 2>/dev/null)" = 6001 ]; then
            echo "/run/udev/data/c$(cat "$device/dev")"
            return
        fi
    done
}
i=0
while ! grep -qx 'G:uaccess' "$(bridge_record)" 2>/dev/null && [ $i -lt 1200 ]; do
    sleep 0.1
    i=$((i + 1))
done
udevadm settle --timeout=120
settled=$?
mark "udev-applied $(grep -cx 'G:uaccess' "$(bridge_record)" 2>/dev/null) after $i tenths, settle rc=$settled"
run doctor-after tabrix-fwupdate doctor
sleep 600 <>/dev/ttyUSB0 &
holder=$!
mark "holder $holder"
run doctor-held tabrix-fwupdate doctor
kill $holder
wait $holder 2>/dev/null

run list tabrix-fwupdate list --json
run info tabrix-fwupdate info --json
# While the update holds the table, a second program must find it in use and leave it alone.
begun=$(cut -d. -f1 /proc/uptime)
# The update's USB exchanges are recorded for the host, which replays them (and keeps them as a fixture).
tabrix-fwupdate update --yes --json --record /tmp/update.jsonl >/tmp/update.out 2>&1 &
updater=$!
i=0
while ! grep -q '"event":"progress"' /tmp/update.out && kill -0 $updater 2>/dev/null && [ $i -lt 3000 ]; do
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
while [ "$(bound)" = 0 ] && [ $i -lt 600 ]; do sleep 0.1; i=$((i + 1)); done
mark "ttys-after $(bound)"

# wait_file FILE PATTERN TENTHS: until FILE shows PATTERN, at most TENTHS tenths of a second.
wait_file() {
    i=0
    while ! grep -q "$2" "$1" 2>/dev/null && [ $i -lt "$3" ]; do
        sleep 0.1
        i=$((i + 1))
    done
    grep -q "$2" "$1" 2>/dev/null
}
# wait_count FILE PATTERN N TENTHS: until FILE has N lines with PATTERN, at most TENTHS tenths.
wait_count() {
    i=0
    while [ "$(grep -c "$2" "$1" 2>/dev/null)" -lt "$3" ] && [ $i -lt "$4" ]; do
        sleep 0.1
        i=$((i + 1))
    done
    [ "$(grep -c "$2" "$1" 2>/dev/null)" -ge "$3" ]
}

# Arrival timing: the host plugs the second table in and pulls it out again, round after round.
# The kernel's uevents, the watch's events and the answer of a reading started on each arrival are
# stamped with the guest's clock as each line comes; the host takes the time from the kernel's
# arrival to the serial number and version read. Every arrival must be read.
# stamp PREFIX: each input line with the time it was read (seconds.microseconds) and PREFIX.
stamp() { while IFS= read -r line; do echo "$EPOCHREALTIME $1$line"; done; }
# timed_watch: the watch's lines stamped; on an arrival, reads that table at once.
timed_watch() {
    while IFS= read -r line; do
        echo "$EPOCHREALTIME watch $line"
        case $line in
        *'"event":"arrival"'*)
            path=${line#*'"path":"'}
            path=${path%%'"'*}
            { tabrix-fwupdate info --json --device "$path" 2>&1; echo "rc=$?"; } | stamp "info "
            ;;
        esac
    done
}
# A program's start alone, for comparison: the reading above is a new process each time.
for i in 1 2 3; do
    begun=$EPOCHREALTIME
    tabrix-fwupdate --version >/dev/null 2>&1
    ended=$EPOCHREALTIME
    mark "start-us $((${ended%.*}${ended#*.} - ${begun%.*}${begun#*.}))"
done
# The host says how many rounds on the kernel's command line.
rounds=$(sed -n 's/.*tabrix\.rounds=\([0-9]*\).*/\1/p' /proc/cmdline)
rounds=${rounds:-3}
mkfifo /tmp/uevents.fifo
udevadm monitor --kernel --subsystem-match=usb/usb_device >/tmp/uevents.fifo 2>&1 &
uevents=$!
stamp "" </tmp/uevents.fifo >/tmp/uevents.out &
{
    tabrix-fwupdate watch --json --events $((2 * rounds)) --timeout $((120 + 40 * rounds)) 2>&1 &
    echo $! >/tmp/timed.pid
    wait $!
    echo "rc=$?"
} | timed_watch >/tmp/timed.out &
timed=$!
timed_rc=1
if wait_file /tmp/uevents.out 'KERNEL - the kernel uevent' 1200 && wait_file /tmp/timed.out '"event":"watching"' 2400; then
    round=0
    while [ $round -lt $rounds ]; do
        round=$((round + 1))
        mark "timed-plug $round"
        wait_count /tmp/timed.out '^[0-9.]* info rc=' $round 1200 || break
        mark "timed-unplug $round"
        wait_count /tmp/timed.out '"event":"removal"' $round 1200 || break
        [ $round -lt $rounds ] || timed_rc=0
    done
fi
[ $timed_rc = 0 ] || kill "$(cat /tmp/timed.pid)" 2>/dev/null
wait $timed
kill $uevents
mark "begin timed"
cat /tmp/uevents.out /tmp/timed.out
mark "end timed rc=$timed_rc"

# The host plugs a second table in once the watch runs; it is updated, and the host pulls it out
# in the middle of the download. The updater must fail cleanly, and the watch sees both events.
tabrix-fwupdate watch --json --events 2 --timeout 900 >/tmp/watch.out 2>&1 &
watcher=$!
wait_file /tmp/watch.out '"event":"watching"' 2400 && mark "plug-now"
if wait_file /tmp/watch.out '"event":"arrival"' 4800; then
    second=$(sed -n 's/.*"event":"arrival","path":"\([^"]*\)".*/\1/p' /tmp/watch.out | head -n1)
    tabrix-fwupdate update --yes --json --device "$second" >/tmp/unplug.out 2>&1 &
    updater=$!
    wait_file /tmp/unplug.out '"percent":22' 4800 && mark "unplug-now"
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

# Two more bridges, each with a table of its own: update --all writes both at once, each through
# its own connection; the first table, updated above, is up to date and left alone.
mark "plug-two"
tables() { tabrix-fwupdate list --json 2>/dev/null | grep -o '"path":' | wc -l; }
i=0
while [ "$(tables)" -lt 3 ] && [ $i -lt 2400 ]; do sleep 0.1; i=$((i + 1)); done
begun=$(cut -d. -f1 /proc/uptime)
run all tabrix-fwupdate update --all --yes --json
mark "all-seconds $(($(cut -d. -f1 /proc/uptime) - begun))"

mark "done"
sync
poweroff -f
