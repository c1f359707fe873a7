#!/usr/bin/env bash
# The updater on a real USB stack: a QEMU guest with a Debian kernel, its xHCI and FTDI serial
# drivers, usbfs, libusb and udev, talks to QEMU's emulated USB-serial bridge, whose serial line
# is served by tabrix-sim on the host. The guest lists, reads and updates the table, watches a
# second bridge come and go, and updates two more bridges at once with update --all; the host
# checks the results and the simulated tables' flash.
# With --prepare it only builds the updater and fetches the kernel, for a separate step with its own
# time limit. Exit status: 0 passed, 1 failed, 77 skipped (QEMU or the image tools are not installed).
# Every wait is for a line of the guest's (or a socket of tabrix-sim's), bounded generously: the
# guest is emulated (TCG), and on a host busy with other work it runs many times as slow as on an
# idle one. Each message says how long the test has taken so far.
set -euo pipefail
prepare_only=false
case ${1:-} in
--prepare) prepare_only=true ;;
"") ;;
*) echo "usage: $0 [--prepare]" >&2; exit 2 ;;
esac
cd "$(dirname "$0")/.."
root=$PWD
build=${TABRIX_REALUSB_BUILD:-build/realusb}
cache=${TABRIX_REALUSB_CACHE:-build/realusb-cache}
started=$SECONDS
# Rounds of plugging the second table in and out for the arrival timing (a few by default, as each
# takes about three seconds in the guest; more for a figure to publish).
rounds=${TABRIX_REALUSB_ROUNDS:-3}
case $rounds in [1-9] | 1[0-9] | 20) ;; *) echo "TABRIX_REALUSB_ROUNDS must be 1 to 20" >&2; exit 2 ;; esac

say() { echo "real-usb: $*"; }
elapsed() { echo "$((SECONDS - started)) s"; }

for tool in qemu-system-x86_64 busybox cpio gzip dpkg-deb apt-get objcopy cmp; do
    if ! command -v "$tool" >/dev/null; then
        say "skipped: $tool is not installed (scripts/setup.sh installs it)"
        exit 77
    fi
done

work=$(mktemp -d "${TMPDIR:-/tmp}/tabrix-realusb.XXXXXX")
pids=()
cleanup() {
    local status=$?
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    for pid in "${pids[@]}"; do
        wait "$pid" 2>/dev/null || true
    done
    if [ "$status" -ne 0 ] && [ -n "${TABRIX_REALUSB_KEEP:-}" ]; then
        say "kept $work"
    else
        rm -rf "$work"
    fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

fail() {
    say "FAIL: $*" >&2
    if [ -s "$work/console.log" ]; then
        echo "---- guest console (last 80 lines) ----" >&2
        tail -n 80 "$work/console.log" | tr -d '\r' >&2
    fi
    if [ -s "$work/monitor.log" ]; then
        echo "---- QEMU monitor's answers (last 10 lines; its echo of the commands left out) ----" >&2
        { tr -d '\r' <"$work/monitor.log" | grep -av '^(qemu)' || true; } | tail -n 10 >&2
    fi
    if [ -s "$work/sim.log" ]; then
        echo "---- tabrix-sim ----" >&2
        tail -n 20 "$work/sim.log" >&2
    fi
    exit 1
}

# ---- the updater for the bridge's IDs, without sanitizers (the guest has no sanitizer runtime) ----
# A unity build: it takes a third of the time of one compiler run per file, and only these two
# programs are built. Warnings are the sanitized test build's business.
say "building the updater for 0403:6001 in $build"
launcher=()
if command -v ccache >/dev/null; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_UNITY_BUILD=ON -DTABRIX_BUILD_TESTS=OFF \
    -DTABRIX_SANITIZE=OFF -DTABRIX_WERROR=OFF -DTABRIX_USB_VID=0x0403 -DTABRIX_USB_PID=0x6001 "${launcher[@]}" >/dev/null
# The build's output only when it fails (a unity build finds names that two files of one
# folder both define, which the other builds do not).
if ! cmake --build "$build" -j2 --target tabrix-fwupdate tabrix-sim >"$build/build.log" 2>&1; then
    grep -E 'error|FAILED' "$build/build.log" | head -n 20 >&2
    fail "the guest's updater did not build (whole output in $build/build.log)"
fi
say "built ($(elapsed))"

# ---- kernel, udev and the guest's file system ----
"$root/tests/realusb/make-initramfs.sh" "$cache" "$build/cli/tabrix-fwupdate" "$work/initramfs.gz" "$work/vmlinuz"
say "initramfs $(du -h "$work/initramfs.gz" | cut -f1) ($(elapsed))"
$prepare_only && exit 0

# ---- the tables: firmware 1.05, serial numbers 12345 (plugged at boot) and 23456 (plugged later) ----
socket=$work/table.sock
flash=$work/table.flash
socket2=$work/table2.sock
"$build/sim/tabrix-sim" --unix "$socket" --firmware 1.05 --serial 12345 --speed 1 --flash-file "$flash" \
    >"$work/sim.log" 2>&1 &
pids+=($!)
"$build/sim/tabrix-sim" --unix "$socket2" --firmware 1.05 --serial 23456 --speed 1 >"$work/sim2.log" 2>&1 &
pids+=($!)
# Two more, each served by its own tabrix-sim, for update --all.
for n in 3 4; do
    "$build/sim/tabrix-sim" --unix "$work/table$n.sock" --firmware 1.05 --serial "${n}4567" --speed 1 \
        --flash-file "$work/table$n.flash" >"$work/sim$n.log" 2>&1 &
    pids+=($!)
done
deadline=$((SECONDS + 120))
until [ -S "$socket" ] && [ -S "$socket2" ] && [ -S "$work/table3.sock" ] && [ -S "$work/table4.sock" ]; do
    [ "$SECONDS" -lt "$deadline" ] || fail "tabrix-sim did not open its sockets within 120 s: $(ls "$work")"
    sleep 0.1
done

# ---- the guest ----
# The monitor is a pair of pipes, so plugging needs nothing beyond the shell.
mkfifo "$work/monitor.in" "$work/monitor.out"
cat "$work/monitor.out" >"$work/monitor.log" &
pids+=($!)
exec 3<>"$work/monitor.in"
qemu-system-x86_64 -accel tcg -m 512 -smp 1 -nodefaults -no-user-config -display none -no-reboot \
    -kernel "$work/vmlinuz" -initrd "$work/initramfs.gz" \
    -append "console=ttyS0 quiet loglevel=3 panic=-1 tabrix.rounds=$rounds" \
    -serial "file:$work/console.log" \
    -chardev "pipe,id=monitor,path=$work/monitor" -mon chardev=monitor,mode=readline \
    -device qemu-xhci,id=xhci \
    -chardev "socket,id=table1,path=$socket" \
    -device usb-serial,bus=xhci.0,chardev=table1,serial=12345,id=t1 \
    -chardev "socket,id=table2,path=$socket2" \
    -chardev "socket,id=table3,path=$work/table3.sock" \
    -chardev "socket,id=table4,path=$work/table4.sock" \
    >"$work/qemu.log" 2>&1 &
qemu=$!
pids+=("$qemu")
say "guest started ($(elapsed))"

console() { { tr -d '\r' <"$work/console.log"; } 2>/dev/null || true; }
# wait_for PATTERN SECONDS: until the guest's console shows PATTERN (a fixed string).
wait_for() {
    local deadline=$((SECONDS + $2))
    while ! console | grep -qF -- "$1"; do
        kill -0 "$qemu" 2>/dev/null || fail "the guest ended before showing '$1'"
        [ "$SECONDS" -lt "$deadline" ] || fail "no '$1' within $2 s"
        sleep 0.5
    done
}
monitor() { echo "$1" >&3; }

wait_for "@@tabrix begin list" 600
say "guest booted ($(elapsed))"
wait_for "@@tabrix end update" 900
say "update done in the guest in $(console | sed -n 's/^@@tabrix update-seconds //p') s ($(elapsed))"
# Arrival timing: the guest asks for each plug and pull, and ends the rounds early when an arrival
# is not read. Polled more often than the rest, as each round waits for it twice.
round=0
while :; do
    round=$((round + 1))
    deadline=$((SECONDS + 240))
    while ! console | grep -qx -- "@@tabrix timed-plug $round"; do
        console | grep -q "^@@tabrix end timed " && break 2
        kill -0 "$qemu" 2>/dev/null || fail "the guest ended before arrival timing round $round"
        [ "$SECONDS" -lt "$deadline" ] || fail "no arrival timing round $round within 240 s"
        sleep 0.1
    done
    monitor "device_add usb-serial,bus=xhci.0,chardev=table2,serial=23456,id=t2"
    while ! console | grep -qx -- "@@tabrix timed-unplug $round"; do
        console | grep -q "^@@tabrix end timed " && break 2
        kill -0 "$qemu" 2>/dev/null || fail "the guest ended in arrival timing round $round"
        [ "$SECONDS" -lt "$deadline" ] || fail "arrival timing round $round not read within 240 s"
        sleep 0.1
    done
    monitor "device_del t2"
done
if ! console | grep -q "^@@tabrix end timed rc=0$"; then
    asked=$(console | grep -c '^@@tabrix timed-plug ' || true)
    [ "$asked" -gt 0 ] || fail "the arrival timing did not start (udevadm monitor or the watch)"
    fail "arrival timing round $asked: the arrival was not read or the removal not seen"
fi
say "second table plugged and pulled out $rounds times for arrival timing ($(elapsed))"
wait_for "@@tabrix plug-now" 480
monitor "device_add usb-serial,bus=xhci.0,chardev=table2,serial=23456,id=t2"
wait_for "@@tabrix unplug-now" 720
monitor "device_del t2"
say "second table plugged, updated in part and pulled out ($(elapsed))"
wait_for "@@tabrix plug-two" 480
monitor "device_add usb-serial,bus=xhci.0,chardev=table3,serial=34567,id=t3"
monitor "device_add usb-serial,bus=xhci.0,chardev=table4,serial=44567,id=t4"
wait_for "@@tabrix end all " 900
say "two tables updated at once in $(console | sed -n 's/^@@tabrix all-seconds //p') s ($(elapsed))"
wait_for "@@tabrix done" 240
deadline=$((SECONDS + 120))
while kill -0 "$qemu" 2>/dev/null; do
    [ "$SECONDS" -lt "$deadline" ] || fail "the guest did not power off within 120 s of its last step"
    sleep 0.5
done
say "guest finished ($(elapsed))"

# ---- results ----
console >"$build/realusb-console.log"
# section NAME: what the guest printed for the command NAME, and its exit status line.
section() { console | sed -n "/^@@tabrix begin $1\$/,/^@@tabrix end $1 /p"; }
expect_rc() {
    section "$1" | grep -q "^@@tabrix end $1 rc=$2\$" || fail "$1 did not end with exit status $2: $(section "$1")"
}
expect_text() {
    section "$1" | grep -qF -- "$2" || fail "$1 shows no $2: $(section "$1")"
}

console | grep -q "^@@tabrix fatal" && fail "the guest could not set up: $(console | grep '^@@tabrix fatal')"
console | grep -q "^@@tabrix ttys-before 1$" || fail "the kernel's serial driver did not bind the bridge"

# doctor: the missing rule with its fix, all well once it is installed and loaded, and the holder
# of the bridge's port by name and process id.
expect_rc doctor-before 9
expect_text doctor-before 'problem  udev-rule '
expect_text doctor-before 'fix: sudo ./scripts/install-udev-rule.sh 0403 6001'
console | grep -q '^@@tabrix udev-applied 1 ' \
    || fail "udev did not apply the rule to the bridge: $(console | grep '^@@tabrix udev-')"
expect_rc doctor-after 0
expect_text doctor-after 'ok       udev-rule-loaded  udev gave the device'
holder=$(console | sed -n 's/^@@tabrix holder //p')
expect_rc doctor-held 9
expect_text doctor-held "/dev/ttyUSB0 is open in sleep (process $holder)"

expect_rc list 0
expect_text list '"path":"usb#vid_0403&pid_6001#'
expect_text list '"serial":"12345"'
expect_text list '"firmware":"1.05"'
expect_text list '"decision":"update"'

expect_rc info 0
expect_text info '"serial":"12345"'
expect_text info '"firmware":"1.05"'

expect_rc update 0
expect_text update '"outcome":"success"'
expect_text update '"firmwareAfter":"1.07"'

# The guest's recording of the update, replayed here: the same updater must send the same bytes.
section recording | sed '1d;$d' >"$build/realusb-update.jsonl"
[ -s "$build/realusb-update.jsonl" ] || fail "the guest sent no recording of its update"
"$build/cli/tabrix-fwupdate" --replay "$build/realusb-update.jsonl" update --yes >"$work/replay.out" 2>&1 \
    || fail "the guest's recording does not replay: $(tail -n 20 "$work/replay.out")"

expect_rc busy 5
expect_text busy 'already in use'
expect_text busy "tabrix-fwupdate doctor"

expect_rc info-after 0
expect_text info-after '"firmware":"1.07"'
console | grep -q "^@@tabrix ttys-after 1$" || fail "the bridge was not given back to the kernel's serial driver"

# Pulled out in the middle of its download, the second table fails the update, with a reason:
# the device's own when a write finds it gone, the line protocol's when a read does (that layer
# reads on after a failed read and reports the missing answer).
expect_rc unplug 7
expect_text unplug '"caption":"Firmware update failed"'
section unplug | grep -qE 'Device is removed|Unknown acknowledge' || fail "unplug gives no reason: $(section unplug)"

expect_rc watch 0
arrival=$(section watch | grep -o '"event":"arrival","path":"[^"]*"' | head -n1 | cut -d'"' -f8)
removal=$(section watch | grep -o '"event":"removal","path":"[^"]*"' | head -n1 | cut -d'"' -f8)
case $arrival in usb\#vid_0403\&pid_6001\#*) ;; *) fail "arrival with an unexpected path '$arrival'" ;; esac
[ "$arrival" = "$removal" ] || fail "arrival '$arrival' and removal '$removal' name different devices"

# Arrival timing, on the guest's clock: from the kernel's uevent announcing the bridge to the answer
# of the reading the watch's arrival started (a new tabrix-fwupdate process each time, as a script
# reacting to the watch would start it). Measured, not judged: only a missing reading fails.
expect_rc timed 0
[ "$(console | grep -c '^@@tabrix timed-plug ')" = "$rounds" ] || fail "the guest did not ask for $rounds timed arrivals"
section timed | grep -q '^[0-9.]* watch rc=0$' || fail "the timing watch did not end well: $(section timed)"
[ "$(section timed | grep -c '^[0-9.]* info rc=0$')" = "$rounds" ] || fail "not every timed reading succeeded: $(section timed)"
[ "$(section timed | grep '"event":"info"' | grep -F '"serial":"23456"' | grep -cF '"firmware":"1.05"')" = "$rounds" ] \
    || fail "not every timed reading shows serial 23456 and firmware 1.05: $(section timed)"
# One line per round: arrival to answer, uevent to the watch's arrival, the watch's arrival to answer (ms).
# The uevent's time is udevadm's own (the monotonic clock, taken as it received the event), moved
# onto the wall clock of the other stamps by the least difference between the two over all its lines.
timings=$(section timed | awk -v rounds="$rounds" '
    function us(stamp, part) { split(stamp, part, "."); return part[1] * 1000000 + part[2] }
    $2 ~ /^KERNEL\[/ {
        received = $2
        gsub(/^KERNEL\[|\]$/, "", received)
        received = us(received)
        if (offset == "" || us($1) - received < offset) offset = us($1) - received
        if ($3 == "add") kernel[++k] = received
    }
    $2 == "watch" && /"event":"arrival"/ { watch[++w] = us($1) }
    $2 == "info" && /"event":"info"/ { answer[++a] = us($1) }
    END {
        if (k != rounds || w != rounds || a != rounds) {
            printf "%d uevents, %d arrivals and %d answers for %d rounds\n", k, w, a, rounds
            exit 1
        }
        for (i = 1; i <= rounds; i++) {
            kernel[i] += offset
            # The uevent time on the wall clock is an estimate, late by as much as the stamping of
            # the line that set the offset was; it may fall just after the watch saw the arrival,
            # which then counts as the arrival. The other two stamps are of one clock.
            if (kernel[i] > watch[i])
                kernel[i] = watch[i]
            if (watch[i] > answer[i]) {
                printf "round %d is out of order\n", i
                exit 1
            }
            printf "%.1f %.1f %.1f\n", (answer[i] - kernel[i]) / 1000, (watch[i] - kernel[i]) / 1000, (answer[i] - watch[i]) / 1000
        }
    }') || fail "arrival timing: $timings: $(section timed)"
# spread COLUMN: the median, least and greatest of one column of the timings.
spread() {
    echo "$timings" | awk -v c="$1" '{ print $c }' | sort -n | awk '
        { v[NR] = $1 }
        END { printf "median %.1f ms (min %.1f, max %.1f)", (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2), v[1], v[NR] }'
}
starts=$(console | sed -n 's/^@@tabrix start-us //p' | sort -n | sed -n 2p)
starts=${starts:-0}
# Opening purges the bridge with reads until it holds nothing. A real bridge answers an idle read
# with its status bytes each latency period; QEMU's leaves it pending, so the purge's last read
# waits for its time-out. The update's recording shows how long (the same opening as the reading's).
purge=$(grep -m1 '"op":"read".*"Read timeout on pipe 1"' "$build/realusb-update.jsonl" | sed -n 's/.*"us":\([0-9]*\).*/\1/p')
say "arrival to serial and version read, kernel hotplug, $rounds rounds: $(spread 1)"
say "  of which uevent to the watch's arrival $(spread 2), arrival to the answer $(spread 3);"
say "  a tabrix-fwupdate process alone (--version) takes $((starts / 1000)) ms in the guest (median of 3)"
if [ -n "$purge" ]; then
    timings=$(echo "$timings" | awk -v purge="$purge" '{ printf "%.1f\n", $1 - purge / 1000 }')
    say "  without the $((purge / 1000)) ms the purge on opening waits for a read's time-out on QEMU's bridge: $(spread 1)"
fi

# The table's flash must now hold the built-in image, byte for byte where the image has bytes.
objcopy -I ihex -O binary --gap-fill 0xff src/resources/FW_Tx.txf "$work/image.bin"
[ -s "$flash" ] || fail "tabrix-sim wrote no flash file"
cmp -s -i 0:$((0x8000)) -n "$(stat -c %s "$work/image.bin")" "$work/image.bin" "$flash" \
    || fail "the table's flash does not hold the built-in image from 0x8000"

# update --all: both new tables written at once, each flash holding the image; the first left alone.
expect_rc all 0
for serial in 34567 44567; do
    section all | grep '"event":"result"' | grep -F "\"serial\":\"$serial\"" | grep -qF '"outcome":"updated"' \
        || fail "update --all did not update the table $serial: $(section all)"
done
section all | grep '"event":"result"' | grep -F '"serial":"12345"' | grep -qF '"outcome":"up-to-date"' \
    || fail "update --all did not leave the updated table alone: $(section all)"
for n in 3 4; do
    cmp -s -i 0:$((0x8000)) -n "$(stat -c %s "$work/image.bin")" "$work/image.bin" "$work/table$n.flash" \
        || fail "the flash of table $n (update --all) does not hold the built-in image from 0x8000"
done

say "passed: list, info, update (flash verified), table in use, bridge handed back, timed arrivals, arrival, update cut short and removal of $arrival, two tables at once with update --all (flashes verified) ($(elapsed))"
