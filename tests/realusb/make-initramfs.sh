#!/usr/bin/env bash
# Builds the real-USB test guest: a Debian kernel and an initramfs of busybox, the USB host and
# FTDI serial modules, systemd-udevd and the given updater with every library ldd names.
# The Debian packages are fetched with apt-get download once and kept in the cache folder.
# usage: make-initramfs.sh CACHE UPDATER OUT_INITRAMFS OUT_KERNEL
set -euo pipefail
cache=$1 updater=$2 out_initramfs=$3 out_kernel=$4
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$cache"
cache=$(cd "$cache" && pwd)

# fetch PACKAGE: the package's .deb in the cache, downloaded when missing.
fetch() {
    local deb
    deb=$(ls "$cache/$1"_*.deb 2>/dev/null | head -n1 || true)
    if [ -z "$deb" ]; then
        (cd "$cache" && apt-get download -q "$1" >/dev/null 2>&1) || {
            echo "make-initramfs: apt-get download $1 failed" >&2
            exit 1
        }
        deb=$(ls "$cache/$1"_*.deb | head -n1)
    fi
    echo "$deb"
}

# The kernel that linux-image-amd64 names now; else whichever one the cache holds already.
kernel_package=$(apt-cache depends linux-image-amd64 2>/dev/null | sed -n 's/^ *Depends: \(linux-image-[0-9].*\)$/\1/p' | head -n1)
if [ -z "$kernel_package" ]; then
    kernel_package=$(ls "$cache" | sed -n 's/^\(linux-image-[0-9][^_]*\)_.*\.deb$/\1/p' | head -n1)
fi
[ -n "$kernel_package" ] || { echo "make-initramfs: no kernel package known" >&2; exit 1; }

packages=("$kernel_package" udev libsystemd-shared)
extracted=$cache/root
stamp="${packages[*]}"
if [ "$(cat "$extracted/.packages" 2>/dev/null)" != "$stamp" ]; then
    rm -rf "$extracted"
    mkdir -p "$extracted"
    for package in "${packages[@]}"; do
        dpkg-deb -x "$(fetch "$package")" "$extracted"
    done
    echo "$stamp" >"$extracted/.packages"
fi

release=$(ls "$extracted/lib/modules" | head -n1)
cp "$extracted/boot/vmlinuz-$release" "$out_kernel"

image=$(mktemp -d "${TMPDIR:-/tmp}/tabrix-initramfs.XXXXXX")
trap 'rm -rf "$image"' EXIT
mkdir -p "$image"/{bin,sbin,usr/bin,usr/sbin,lib/modules,lib/systemd,lib64,proc,sys,dev,run,tmp,etc}

cp "$(command -v busybox)" "$image/bin/busybox"
for applet in $("$image/bin/busybox" --list); do
    [ -e "$image/bin/$applet" ] || ln -s busybox "$image/bin/$applet"
done

modules=$extracted/lib/modules/$release/kernel/drivers/usb
for module in common/usb-common core/usbcore host/xhci-hcd host/xhci-pci serial/usbserial serial/ftdi_sio; do
    cp "$modules/$module.ko" "$image/lib/modules/"
done

cp "$updater" "$image/usr/bin/tabrix-fwupdate"
# The udev rule of the updater's build, for the guest to install between two runs of doctor.
mkdir -p "$image/usr/share/tabrix"
cp "$(dirname "$updater")/../udev/70-tabrix-table.rules" "$image/usr/share/tabrix/"
cp "$extracted/bin/udevadm" "$image/bin/udevadm"
ln -s /bin/udevadm "$image/lib/systemd/systemd-udevd"
systemd_libs=$extracted/usr/lib/x86_64-linux-gnu/systemd
mkdir -p "$image/usr/lib/x86_64-linux-gnu/systemd"
cp "$systemd_libs"/libsystemd-shared-*.so "$image/usr/lib/x86_64-linux-gnu/systemd/"

# Every shared library the programs need, at the path the host resolves it to.
libraries() {
    LD_LIBRARY_PATH=$systemd_libs ldd "$1" | awk '/=> \// { print $3 } /^\s*\/lib/ { print $1 }'
}
for library in $( (libraries "$updater"; libraries "$extracted/bin/udevadm") | sort -u); do
    case $library in "$systemd_libs"/*) continue ;; esac
    real=$(readlink -f "$library")
    mkdir -p "$image$(dirname "$library")"
    cp "$real" "$image$library"
done
[ -e "$image/lib64/ld-linux-x86-64.so.2" ] || cp "$(readlink -f /lib64/ld-linux-x86-64.so.2)" "$image/lib64/"

cp "$here/init.sh" "$image/init"
chmod +x "$image/init"
(cd "$image" && find . | cpio -o -H newc --quiet | gzip -1) >"$out_initramfs"
