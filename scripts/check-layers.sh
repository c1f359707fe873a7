#!/usr/bin/env bash
# Checks that includes go down the layers only. Product code (src/) is layered
#   app -> updater -> firmware, communication -> configuration, usb, notification -> utilities
# and each folder may include its own files and those of the layers below it. Between siblings,
# firmware may include communication (the firmware handle downloads through the bootloader's
# command group) and notification may include usb (enumeration lists USB devices); the other
# way round is refused. Product code never includes the simulator (sim/) or the tool (cli/);
# the simulator never includes the tool or the window (src/app), and its units are ordered too:
#   programs -> bridge -> table -> image
# Usage: check-layers.sh [ROOT]  (default: the project). Prints FILE:LINE: include "X": rule,
# one line per broken rule, and exits 1 when there is one.
set -euo pipefail
root=${1:-"$(dirname "$0")/.."}
cd "$root"

declare -A rank=([utilities]=0 [configuration]=1 [usb]=1 [notification]=1 [communication]=2 [firmware]=2
    [updater]=3 [app]=4)
declare -A sibling=([firmware>communication]=1 [notification>usb]=1)
order="app -> updater -> firmware, communication -> configuration, usb, notification -> utilities"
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
    lineno=0
    while IFS= read -r line; do
        lineno=$((lineno + 1))
        [[ $line =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*[\"\<]([^\"\>]+)[\"\>] ]] || continue
        name=${BASH_REMATCH[1]}
        target_of "$file" "$name"
        [ -n "$target" ] || continue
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
done < <(find src sim -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.hpp' -o -name '*.h.in' \) -print0 2>/dev/null | sort -z)

if [ "$failures" -gt 0 ]; then
    echo "check-layers: $failures include(s) break the layering"
    exit 1
fi
echo "check-layers: includes follow the layers"
