#!/usr/bin/env bash
# Faults of a table during its update, each through the single update, update --all with that table
# alone, and update --all with it among two good tables: the faulty table's outcome names its fault
# and the exit status is the documented one, and every good table's flash ends byte for byte the
# image. Tables served by tabrix-sim keep their flash in files.
# Arguments: the tabrix-fwupdate binary, the tabrix-sim binary, the source folder.
set -uo pipefail
tool=$1 sim=$2 source=$3
work=$(mktemp -d)
simpid=""
cleanup() { [ -n "$simpid" ] && kill "$simpid" 2>/dev/null; wait 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT
failures=0
# shellcheck source=../support/wait-until.sh
. "$(dirname "$0")/../support/wait-until.sh"
# shellcheck source=../support/script-checks.sh
. "$(dirname "$0")/../support/script-checks.sh"

cp "$source/src/resources/FW_Tx.txf" "$work/chosen.txf"
objcopy -I ihex -O binary "$source/src/resources/FW_Tx.txf" "$work/image.bin"
bad='sim#vid_7ab1&pid_f1a5#bad'

# holds_image TABLE: sectors 4 to 13 of the table's flash file are the image's bytes.
holds_image() {
  cmp -s <(tail -c +$((0x8000 + 1)) "$work/$1.flash" | head -c "$(stat -c %s "$work/image.bin")") "$work/image.bin"
}

# serve TABLES FAULT...: a fresh tabrix-sim serving the good TABLES and last the faulty one, "bad",
# with the fault (its options after its endpoint are its own); every table keeps its flash in a file.
serve() {
  local goods=$1 table endpoints=()
  shift
  rm -f "$work"/*.sock "$work"/*.flash
  for table in $goods bad; do endpoints+=(--unix "$work/$table.sock" --flash-file "$work/$table.flash"); done
  "$sim" --speed 0 "${endpoints[@]}" "$@" >"$work/sim.log" 2>&1 &
  simpid=$!
  sockets() { for table in $goods bad; do [ -S "$work/$table.sock" ] || return 1; done; }
  wait_until 60 sockets && return 0
  fail "$current: tabrix-sim opened no sockets within 60 s" "$(cat "$work/sim.log")"
  return 1
}
stop_serving() {
  kill "$simpid" 2>/dev/null
  wait "$simpid" 2>/dev/null
  simpid=""
}

# NAME | tabrix-sim fault | update options | exit status | the faulty table's outcome, in every way
# of updating it | what the single update says besides | text that must not appear | the faulty
# table's flash afterwards (image: the image's bytes; -: not checked). @work stands for the work folder.
# A failed download names what restores the table (for a chosen file, the update again and then the
# built-in firmware); faults that the protocol's retries absorb end with the image in flash; after a
# download only what the table reported is shown, and a table that cannot be read afterwards is said
# to be so, never given the image's version.
while IFS='|' read -r name fault options status reason single absent flash; do
  options=${options//@work/$work}
  single=${single//@work/$work}
  if [ "$status" -eq 0 ]; then outcome="updated, .*$reason"; else outcome="download failed: Firmware update failed: .*$reason"; fi
  for way in single all-one all-three; do
    current="$name ($way)"
    goods=""
    [ "$way" = all-three ] && goods='good1 good2'
    # shellcheck disable=SC2086 # the fault and the options are words
    serve "$goods" ${fault:+--fault $fault} || continue
    if [ "$way" = single ]; then
      # shellcheck disable=SC2086
      run "$current" "$status" -- env TABRIX_SIM= "$tool" --sim-connect "unix:$work/bad.sock" update --yes $options &&
        has "$reason" ${single:+"$single"}
    else
      tables="bad=unix:$work/bad.sock,serial=3"
      [ -n "$goods" ] && tables="good1=unix:$work/good1.sock,serial=1;good2=unix:$work/good2.sock,serial=2;$tables"
      # shellcheck disable=SC2086
      run "$current" "$status" -- env TABRIX_SIM="$tables" "$tool" update --all --yes $options &&
        has "^3 \\($bad\\): $outcome"
      if [ -n "$goods" ]; then
        has '^1 \(sim#vid_7ab1&pid_f1a5#good1\): updated, now firmware 1\.07$' \
          '^2 \(sim#vid_7ab1&pid_f1a5#good2\): updated, now firmware 1\.07$'
        if [ "$status" -eq 0 ]; then has '^3 of 3 table\(s\) updated, 0 failed\.$'; else has '^2 of 3 table\(s\) updated, 1 failed\.$'; fi
      fi
    fi
    # What must not appear is looked for in the faulty table's own lines (the good ones' are good).
    if [ -n "$absent" ]; then
      if [ "$way" = single ]; then lacks "$absent"; else lacks "^(3 \\($bad\\): |  3  $bad  ).*$absent"; fi
    fi
    for table in $goods; do holds_image "$table" || fail "$current: the flash of $table is not the image"; done
    [ "$flash" = image ] && ! holds_image bad && fail "$current: the flash of the faulty table is not the image"
    stop_serving
  done
done <<'CASES'
erase-refused|status:u2:0:1:7||7|Can't erase sector: sector locked \(7\)|Firmware update failed: The table may be left in its bootloader\. Run the update again to complete it: tabrix-fwupdate update$||-
erase-refused-chosen-file|status:u2:0:1:7|--firmware @work/chosen.txf|7|Can't erase sector: sector locked \(7\)|Run the update again: tabrix-fwupdate update --firmware [^ ]*chosen\.txf - and if it fails again, update with the built-in firmware: tabrix-fwupdate update$||-
refused-without-data|bare-status:u2:0:1:7||7|Can't erase sector: sector locked \(7\)|||-
writes-unanswered|no-answer:u9:40:0||7|Unknown acknowledge|||-
blank-check|blank-check:u3:0:1||7|Blankcheck failed in sector 4|||-
checksum|wrong-checksum:u7:0:1||7|Checksum error in sector 4|||-
power-loss|power-loss:u2:1:1||7|Unknown acknowledge|||-
no-standby-after-restart|no-standby:u1:0:1||7|Device not in standby mode|||image
corrupt-answer-absorbed|corrupt-byte:u9:3:1||0|now (runs )?firmware 1\.07|||image
busy-absorbed|busy:u9:3:1||0|now (runs )?firmware 1\.07|||image
unread-afterwards|status:a1:3:0||0|read afterwards: the firmware it runs is not known|the Tabrix could not be read afterwards: the firmware it runs is not known\. Check it with: tabrix-fwupdate info|now (runs )?firmware|image
unread-afterwards-chosen-file|status:a1:3:0|--firmware @work/chosen.txf|0|read afterwards: the firmware it runs is not known|the Tabrix could not be read afterwards: the firmware it runs is not known|now (runs )?firmware|image
no-fault-chosen-file||--firmware @work/chosen.txf|0|now (runs )?firmware 1\.07|^Firmware update finished\. The Tabrix now runs firmware 1\.07\.$||image
CASES

[ "$failures" -eq 0 ] || { echo "$failures check(s) failed"; exit 1; }
echo "all cases passed"
