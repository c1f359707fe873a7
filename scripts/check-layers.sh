#!/usr/bin/env bash
# Checks that includes go down the layers only. Product code (src/) is layered
#   app -> updater -> history -> firmware, communication, doctor -> configuration, usb, notification -> utilities
# and each folder may include its own files and those of the layers below it. Between siblings,
# firmware may include communication (the firmware handle downloads through the bootloader's
# command group) and notification may include usb (enumeration lists USB devices); the other
# way round is refused. Product code never includes the simulator (sim/) or the tool (cli/);
# the simulator never includes the tool or the window (src/app), and its units are ordered too:
#   programs -> bridge -> table -> image
# A layer's platform backends are folders of their own (src/usb/windows, src/notification/libusb;
# the backends: windows, linux, libusb, none). Only the layer itself includes them, and the same
# backend of a layer above (src/notification/libusb may include src/usb/libusb); the layers' other
# code, the simulator, the tool and the programs reach a backend through its layer's contract.
# The updater's core (src/updater/core) runs without Qt: it includes no Qt header and nothing of
# the updater's Qt face (the rest of src/updater).
# Usage: check-layers.sh [ROOT]  (default: the project). Prints FILE:LINE: include "X": rule,
# one line per broken rule, and exits 1 when there is one.
set -euo pipefail
root=${1:-"$(dirname "$0")/.."}
cd "$root"

declare -A rank=([utilities]=0 [configuration]=1 [usb]=1 [notification]=1 [communication]=2 [firmware]=2
    [doctor]=2 [history]=3 [updater]=4 [app]=5)
declare -A sibling=([firmware>communication]=1 [notification>usb]=1)
order="app -> updater -> history -> firmware, communication, doctor -> configuration, usb, notification -> utilities"
declare -A backend=([windows]=1 [linux]=1 [libusb]=1 [none]=1)
declare -A sim_rank=([image]=0 [table]=1 [bridge]=2 [programs]=3)
sim_order="programs -> bridge -> table -> image"

# Sets target to the layer an include names: its first folder when that is a layer, "sim" or
# "cli", resolved against the including file's folder for relative forms ("../../sim/bridge/SimBus.h").
target_of() {
    local file=$1 name=$2 path
    target=""
    case $name in
    ../* | ./*)
        path=$(realpath -m --relative-to=. "$(dirname "$file")/$name")
        path=${path#src/}
        ;;
    *) path=$name ;;
    esac
    local first=${path%%/*}
    [ "$first" != "$path" ] || return 0
    if [ -n "${rank[$first]+x}" ] || [ "$first" = sim ] || [ "$first" = cli ]; then
        target=$first
    fi
    # A layer's backend folder: "usb/windows/CUsbIo.h" -> windows; the updater's core: "core".
    target_sub=""
    if [ -n "$target" ] && [ "$first" != sim ] && [ "$first" != cli ]; then
        local inner=${path#"$first"/}
        [ "$inner" = "${inner%%/*}" ] || target_sub=${inner%%/*}
    fi
    # The simulator's unit: "sim/table/SimTable.h" -> table.
    target_unit=""
    if [ "$first" = sim ]; then
        local rest=${path#sim/}
        [ "$rest" = "${rest%%/*}" ] || target_unit=${rest%%/*}
    fi
}

failures=0
report() {
    echo "$1:$2: include \"$3\": $4"
    failures=$((failures + 1))
}

while IFS= read -r -d '' file; do
    top=${file%%/*}
    rest=${file#*/}
    own=""
    if [ "$top" = src ]; then
        own=${rest%%/*}
        [ -n "${rank[$own]+x}" ] || own=""
    elif [ "$top" = sim ]; then
        own=${rest%%/*}
        [ -n "${sim_rank[$own]+x}" ] || own=""
    fi
    # The including file's own backend folder (src/usb/libusb/X.cpp -> libusb), or core.
    own_sub=""
    if [ "$top" = src ] && [ -n "$own" ]; then
        inner=${rest#"$own"/}
        [ "$inner" = "${inner%%/*}" ] || own_sub=${inner%%/*}
    fi
    lineno=0
    while IFS= read -r line; do
        if [ "$top" = src ] && [ "$own" = updater ] && [ "$own_sub" = core ] &&
            [[ $line =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\<(Q[A-Za-z]*(/[^\>]*)?)\> ]]; then
            report "$file" "$((lineno + 1))" "${BASH_REMATCH[1]}" "the updater's core (src/updater/core) includes no Qt"
        fi
        lineno=$((lineno + 1))
        [[ $line =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*[\"\<]([^\"\>]+)[\"\>] ]] || continue
        name=${BASH_REMATCH[1]}
        target_of "$file" "$name"
        [ -n "$target" ] || continue
        if [ -n "$target_sub" ] && [ -n "${backend[$target_sub]+x}" ] &&
            { [ "$top" != src ] || [ -z "$own" ] ||
                { [ "$own" != "$target" ] && [ "$own_sub" != "$target_sub" ]; }; }; then
            report "$file" "$lineno" "$name" "only layer $target and the $target_sub backends of the layers above it include its backend folder $target/$target_sub"
        fi
        if [ "$top" = src ] && [ "$own" = updater ] && [ "$own_sub" = core ] && [ "$target" = updater ] &&
            [ "$target_sub" != core ]; then
            report "$file" "$lineno" "$name" "the updater's core (src/updater/core) includes nothing of the updater's Qt face"
        fi
        if [ "$top" = src ]; then
            if [ "$target" = sim ]; then
                report "$file" "$lineno" "$name" "product code (src/) never includes the simulator (sim/)"
            elif [ "$target" = cli ]; then
                report "$file" "$lineno" "$name" "product code (src/) never includes the command-line tool (cli/)"
            elif [ -n "$own" ] && [ "$target" != "$own" ]; then
                if [ "${rank[$target]}" -gt "${rank[$own]}" ]; then
                    report "$file" "$lineno" "$name" "layer $own may not include $target, a layer above it ($order)"
                elif [ "${rank[$target]}" -eq "${rank[$own]}" ] && [ -z "${sibling[$own>$target]+x}" ]; then
                    report "$file" "$lineno" "$name" "layer $own may not include its sibling $target ($order)"
                fi
            fi
        elif [ "$top" = sim ]; then
            if [ "$target" = cli ]; then
                report "$file" "$lineno" "$name" "the simulator (sim/) never includes the command-line tool (cli/)"
            elif [ "$target" = app ]; then
                report "$file" "$lineno" "$name" "the simulator (sim/) never includes the window (src/app)"
            elif [ "$target" = sim ] && [ -n "$own" ] && [ -n "$target_unit" ] && [ -n "${sim_rank[$target_unit]+x}" ] &&
                [ "${sim_rank[$target_unit]}" -gt "${sim_rank[$own]}" ]; then
                report "$file" "$lineno" "$name" "simulator unit $own may not include $target_unit, a unit above it ($sim_order)"
            fi
        fi
    done <"$file"
done < <(find src sim cli desktop -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.hpp' -o -name '*.h.in' \) -print0 2>/dev/null | sort -z)

if [ "$failures" -gt 0 ]; then
    echo "check-layers: $failures include(s) break the layering"
    exit 1
fi
echo "check-layers: includes follow the layers"
