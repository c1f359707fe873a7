#!/usr/bin/env bash
# Builds the Debian package (scripts/package.sh) and checks it without installing it: unpacks it
# into a throwaway root with dpkg-deb -x and checks its files and permissions, its control fields and
# the dependencies computed from the libraries the programs link, the udev rule's IDs and the
# maintainer scripts, the desktop entry, the AppStream metainfo, the manual pages and the bash
# completion against the programs' own --help, lintian, and runs the unpacked programs.
# Exit status: 0 passed, 1 failed, 77 skipped (a tool the package build needs is missing).
set -euo pipefail
cd "$(dirname "$0")/.."
root_dir=$PWD
build=${TABRIX_PACKAGE_BUILD:-build/package}
started=$SECONDS
say() { echo "package: $*"; }
elapsed() { echo "$((SECONDS - started)) s"; }
failures=0
fail() {
    say "FAIL: $*" >&2
    failures=$((failures + 1))
}

for tool in cpack dpkg-deb dpkg-shlibdeps dpkg-buildflags objdump man lintian appstreamcli; do
    if ! command -v "$tool" >/dev/null; then
        say "skipped: $tool is not installed (scripts/setup.sh installs it)"
        exit 77
    fi
done

work=$(mktemp -d "${TMPDIR:-/tmp}/tabrix-package.XXXXXX")
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# ---- build ----
say "building the package in $build"
deb=$(./scripts/package.sh | tail -n 1)
[ -f "$deb" ] || { say "FAIL: scripts/package.sh made no package" >&2; exit 1; }
say "built $(basename "$deb") ($(elapsed))"

# The values the build was made with.
version=$(sed -n 's/^project([A-Za-z]* VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt)
cache_value() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
hex4() { printf '%04x' "$(($1))"; }
vid=$(hex4 "$(cache_value TABRIX_USB_VID)")
pid=$(hex4 "$(cache_value TABRIX_USB_PID)")
arch=$(dpkg --print-architecture)
[ "$(basename "$deb")" = "tabrix-updater_${version}_${arch}.deb" ] || fail "package file name $(basename "$deb")"

root=$work/root
dpkg-deb -x "$deb" "$root"

# ---- files, modes and owners ----
expected_files="-rwxr-xr-x ./usr/bin/tabrix-fwupdate
-rwxr-xr-x ./usr/bin/tabrix-updater
-rw-r--r-- ./usr/lib/udev/rules.d/70-tabrix-table.rules
-rw-r--r-- ./usr/share/applications/tabrix-updater.desktop
-rw-r--r-- ./usr/share/bash-completion/completions/tabrix-fwupdate
-rw-r--r-- ./usr/share/doc/tabrix-updater/changelog.gz
-rw-r--r-- ./usr/share/doc/tabrix-updater/copyright"
for size in 16 22 24 32 48 64 128 256; do
    expected_files+=$'\n'"-rw-r--r-- ./usr/share/icons/hicolor/${size}x${size}/apps/tabrix-updater.png"
done
expected_files+="
-rw-r--r-- ./usr/share/man/man1/tabrix-fwupdate.1.gz
-rw-r--r-- ./usr/share/man/man1/tabrix-updater.1.gz
-rw-r--r-- ./usr/share/metainfo/example.kalder.TabrixUpdater.metainfo.xml"
listing=$(dpkg-deb -c "$deb")
files=$(awk '$1 !~ /^d/ { print $1, $6 }' <<<"$listing" | sort)
if [ "$files" != "$(sort <<<"$expected_files")" ]; then
    fail "the package's files differ from the expected ones:"
    diff <(sort <<<"$expected_files") <(echo "$files") >&2 || true
fi
awk '$1 ~ /^d/ && $1 != "drwxr-xr-x" { print }' <<<"$listing" | grep . >&2 && fail "folders not 0755"
awk '$2 != "root/root" { print }' <<<"$listing" | grep . >&2 && fail "files not owned by root"

# The icons are PNG pictures of their folder's size.
for size in 16 22 24 32 48 64 128 256; do
    icon=$root/usr/share/icons/hicolor/${size}x${size}/apps/tabrix-updater.png
    [ "$(od -An -tx1 -j16 -N8 "$icon" | tr -d ' \n')" = "$(printf '%08x%08x' "$size" "$size")" ] ||
        fail "icon $size is not ${size}x${size} pixels"
done

# ---- control fields ----
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = tabrix-updater ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version), not the project's $version"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture: $(field Architecture)"
[ -n "$(field Maintainer)" ] && [ -n "$(field Description)" ] && [ -n "$(field Section)" ] ||
    fail "Maintainer, Description or Section missing"
# Every library the programs link comes from a package the package depends on.
depends=$(field Depends | tr ',|' '\n\n' | sed 's/^ *//; s/[ (].*//')
for program in tabrix-updater tabrix-fwupdate; do
    for library in $(objdump -p "$root/usr/bin/$program" | awk '$1 == "NEEDED" { print $2 }'); do
        owners=$(dpkg -S "*/$library" 2>/dev/null | cut -d: -f1 | tr ', ' '\n\n' | sort -u || true)
        found=0
        for owner in $owners; do
            grep -qxF "$owner" <<<"$depends" && found=1
        done
        [ "$found" -eq 1 ] || fail "$program links $library (from ${owners:-no package}), missing in Depends: $(field Depends)"
    done
done
# The changelog's latest entry is this version.
head_line=$(zcat "$root/usr/share/doc/tabrix-updater/changelog.gz" | head -n 1 || true)
[[ $head_line == "tabrix-updater ($version) "* ]] || fail "changelog starts with '$head_line', not version $version"

# ---- udev rule and maintainer scripts ----
rule=$root/usr/lib/udev/rules.d/70-tabrix-table.rules
grep -q "ATTR{idVendor}==\"$vid\", ATTR{idProduct}==\"$pid\", TAG+=\"uaccess\"" "$rule" ||
    fail "the udev rule does not give access to $vid:$pid"
grep -q "ATTRS{idVendor}==\"$vid\", ATTRS{idProduct}==\"$pid\", ENV{ID_MM_DEVICE_IGNORE}=\"1\"" "$rule" ||
    fail "the udev rule does not keep ModemManager from $vid:$pid"
grep -q '@TABRIX' "$rule" && fail "the udev rule holds an unreplaced placeholder"
control=$work/control
dpkg-deb -e "$deb" "$control"
# Run with a stand-in udevadm that logs its arguments: where udev runs (/run/udev/control) the
# scripts reload the rules and trigger the bridge's devices, elsewhere (a chroot, this container)
# they leave udev alone; they never fail.
mkdir -p "$work/bin"
printf '#!/bin/sh\necho "$*" >> "%s"\n' "$work/udevadm.log" >"$work/bin/udevadm"
chmod +x "$work/bin/udevadm"
for script in postinst:configure postrm:remove postrm:purge; do
    name=${script%%:*}
    action=${script#*:}
    rm -f "$work/udevadm.log"
    [ -x "$control/$name" ] || fail "$name is not executable"
    PATH="$work/bin:$PATH" sh "$control/$name" "$action" || fail "$name $action failed"
    if [ -S /run/udev/control ] && [ "$script" != postrm:purge ]; then
        grep -q "^control --reload-rules" "$work/udevadm.log" 2>/dev/null || fail "$name $action reloads no rules"
        grep -q "idVendor=$vid --attr-match=idProduct=$pid" "$work/udevadm.log" 2>/dev/null ||
            fail "$name $action triggers no $vid:$pid devices"
    elif [ -s "$work/udevadm.log" ]; then
        fail "$name $action called udevadm without udev running: $(cat "$work/udevadm.log")"
    fi
done

# ---- desktop entry and AppStream metainfo ----
desktop=$root/usr/share/applications/tabrix-updater.desktop
if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$desktop" || fail "desktop-file-validate"
fi
grep -qx 'Exec=tabrix-updater' "$desktop" && grep -qx 'Icon=tabrix-updater' "$desktop" ||
    fail "the desktop entry does not start tabrix-updater with its icon"
metainfo=$root/usr/share/metainfo/example.kalder.TabrixUpdater.metainfo.xml
say "appstreamcli validate-tree --no-net:"
appstreamcli validate-tree --no-net "$root" | sed 's/^/  /' || fail "appstreamcli validate-tree"
modalias=$(printf 'usb:v%sp%sd*' "${vid^^}" "${pid^^}")
grep -qF "<modalias>$modalias</modalias>" "$metainfo" || fail "metainfo does not provide $modalias"
grep -qF "<release version=\"$version\"" "$metainfo" || fail "metainfo has no release $version"

# ---- the programs ----
export QT_QPA_PLATFORM=offscreen
tool=$root/usr/bin/tabrix-fwupdate
window=$root/usr/bin/tabrix-updater
# The whole update of a simulated table takes as long as a real one; lintian runs meanwhile.
"$tool" --simulate update --yes >"$work/update.out" 2>&1 &
update_pid=$!
pids+=("$update_pid")
for program in tabrix-fwupdate tabrix-updater; do
    line=$("$root/usr/bin/$program" --version 2>/dev/null) || fail "$program --version failed"
    [[ $line =~ ^$program\ ${version//./\\.}\ \(built-in\ firmware\ [0-9]+\.[0-9]{2}\)$ ]] ||
        fail "$program --version printed '$line'"
done

# ---- manual pages: render without warnings, name every command and option of --help ----
export LC_ALL=C.UTF-8 MANWIDTH=100
for program in tabrix-fwupdate tabrix-updater; do
    page=$root/usr/share/man/man1/$program.1.gz
    gzip -t "$page" || fail "$page is not gzip"
    warnings=$(man --warnings -E ascii -l "$page" 2>&1 >/dev/null || true)
    [ -z "$warnings" ] || fail "man -l $program: $warnings"
    text=$(man -E ascii -l "$page" 2>/dev/null | col -b || true)
    grep -q "^NAME" <<<"$text" && grep -q "^EXIT STATUS" <<<"$text" || fail "$program.1 lacks NAME or EXIT STATUS"
    for option in $("$root/usr/bin/$program" --help 2>/dev/null | grep -oE -- '--[a-z][a-z-]*' | sort -u); do
        grep -qE -- "(^|[^a-z-])$option([^a-z-]|$)" <<<"$text" || fail "$program.1 does not describe $option"
    done
done
fwupdate_page=$(man -E ascii -l "$root/usr/share/man/man1/tabrix-fwupdate.1.gz" 2>/dev/null | col -b || true)
for command in list info check update watch; do
    grep -qE "^ +$command( |$)" <<<"$fwupdate_page" || fail "tabrix-fwupdate.1 does not describe the command $command"
done
for status in $("$tool" --help 2>/dev/null | sed -n "s/^  \([0-9]\+\)  .*/\1/p"); do
    grep -qE "^ +$status( |$)" <<<"$fwupdate_page" || fail "tabrix-fwupdate.1 does not describe exit status $status"
done

# ---- bash completion: commands, every option of --help, firmware files ----
completion=$root/usr/share/bash-completion/completions/tabrix-fwupdate
bash -n "$completion" || fail "the bash completion has a syntax error"
if [ -f /usr/share/bash-completion/bash_completion ]; then
    mkdir -p "$work/files/sub"
    touch "$work/files/new.txf" "$work/files/notes.txt"
    complete_words() {
        (cd "$work/files" && bash -c '
            source /usr/share/bash-completion/bash_completion
            source "$1"
            shift
            COMP_WORDS=("$@")
            COMP_CWORD=$(($# - 1))
            COMP_LINE="$*"
            COMP_POINT=${#COMP_LINE}
            _tabrix_fwupdate "${COMP_WORDS[0]}" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
            printf "%s\n" "${COMPREPLY[@]}" | sort' _ "$completion" "$@")
    }
    [ "$(complete_words "$tool" '' | tr '\n' ' ')" = "check doctor history info list update watch " ] ||
        fail "completion of the command: $(complete_words "$tool" '' | tr '\n' ' ')"
    [ "$(complete_words "$tool" --json up | tr '\n' ' ')" = "update " ] ||
        fail "completion of the command after an option"
    offered=$(complete_words "$tool" --)
    for option in $("$tool" --help 2>/dev/null | grep -oE -- '--[a-z][a-z-]*' | sort -u); do
        grep -qx -- "$option" <<<"$offered" || fail "the completion does not offer $option"
    done
    [ "$(complete_words "$tool" check '' | tr '\n' ' ')" = "new.txf sub " ] ||
        fail "completion of check FILE: $(complete_words "$tool" check '' | tr '\n' ' ')"
    [ "$(complete_words "$tool" update --firmware '' | tr '\n' ' ')" = "new.txf sub " ] ||
        fail "completion of --firmware FILE"
    [ -z "$(complete_words "$tool" update '')" ] || fail "completion offers arguments after update"
    [ "$(complete_words "$tool" --simulate --device '')" = 'sim#vid_'"$vid"'&pid_'"$pid"'#table' ] ||
        fail "completion of --device: $(complete_words "$tool" --simulate --device '')"
else
    say "bash-completion is not installed: completion only checked for syntax"
fi

# ---- lintian ----
say "lintian:"
lintian --tag-display-limit 0 "$deb" >"$work/lintian.raw" 2>&1 || fail "lintian ended with status $?"
grep -v 'running with root privileges' "$work/lintian.raw" | sed 's/^/  /' >"$work/lintian.out" || true
cat "$work/lintian.out"
[ -s "$work/lintian.out" ] || say "  no tags"
grep -qE '^  [EW]: ' "$work/lintian.out" && fail "lintian reports errors or warnings"

# ---- the update of the simulated table ----
status=0
wait "$update_pid" || status=$?
pids=()
if [ "$status" -ne 0 ] || ! grep -q "The Tabrix now runs firmware" "$work/update.out"; then
    fail "tabrix-fwupdate --simulate update --yes ended with status $status:"
    tail -n 5 "$work/update.out" >&2
fi

if [ "$failures" -ne 0 ]; then
    say "$failures checks failed ($(elapsed))"
    exit 1
fi
say "passed: $(basename "$deb"), $(wc -l <<<"$files") files ($(elapsed))"
