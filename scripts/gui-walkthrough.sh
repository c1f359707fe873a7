#!/usr/bin/env bash
# Drives the desktop updater in a real X server (Xvfb) as a person would, in four runs:
#  1. tabrix-updater --simulate --sim-speed 0 shows the simulated table; with the hidden Custom FW
#     option a file too large is chosen: the file dialog has gone when its refusal appears, and
#     Return closes that box; a good file is chosen: the dialog has gone before the first
#     confirmation, and Escape cancels it. Then the built-in image: the Update button is clicked,
#     the three confirmations are read and answered with clicks on Ok, the success box is read and
#     closed with the Enter key, the window shows the new version, and File > Exit (Alt+F, X) ends
#     the program with status 0, the sanitizers' leak check included.
#  2. The same update under LANG=de_DE.UTF-8: every box in German, Datei > Beenden (Alt+D, B).
#  3. A table served by tabrix-sim (--sim-connect): ending the server pulls the table out of the
#     window, starting it again plugs it back in.
# Everything is checked from outside the program: windows by their titles (xdotool), texts by
# selecting them with triple clicks and reading the X selection (xclip). A screenshot of every
# step goes to <build>/gui-walkthrough/. Fails, naming the step and what it saw last, when a step
# does not appear within TABRIX_GUI_STEP_TIMEOUT seconds (60; a loaded machine takes many times
# as long as an idle one); every message says how long the walkthrough has taken so far.
#   ./scripts/gui-walkthrough.sh [BUILD_DIR]     (default build/test; builds tabrix-updater there)
# Exit status: 0 passed, 1 failed, 77 skipped (Xvfb, xdotool, scrot or xclip missing).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/test}
shots="$build/gui-walkthrough"
step_timeout=${TABRIX_GUI_STEP_TIMEOUT:-60}

say() { echo "gui-walkthrough: [$(elapsed)] $*"; }
for tool in Xvfb xdotool scrot xclip; do
    if ! command -v "$tool" >/dev/null; then
        say "skipped: $tool is not installed (scripts/setup.sh installs it)"
        exit 77
    fi
done
if [ ! -x "$build/desktop/tabrix-updater" ] || [ ! -x "$build/sim/tabrix-sim" ]; then
    cmake --build "$build" --target tabrix-updater tabrix-sim >/dev/null
fi
program=$(realpath "$build/desktop/tabrix-updater")
simulator=$(realpath "$build/sim/tabrix-sim")
rm -rf "$shots"
mkdir -p "$shots"
work=$(mktemp -d "${TMPDIR:-/tmp}/tabrix-gui.XXXXXX")
program_name=tabrix-updater
# shellcheck source=walkthrough-display.sh
. scripts/walkthrough-display.sh

start_display

# The text under a point of a window, selected with a triple click and read from the selection
# once the program has taken it (emptied before; empty when the program did not take it).
selection() { xclip -o -selection primary 2>/dev/null || true; }
text_at() {
    # xclip stays in the background to serve the selection: with its output left open it would
    # hold the caller's command substitution until another program takes the selection.
    printf '' | xclip -selection primary -i >/dev/null 2>&1
    xdotool mousemove --window "$1" "$2" "$3" click --repeat 3 --delay 60 1
    read_until_filled selection
}

# A message box's title is the application name; its text starts at x 94, y 18 (past its icon),
# its informative text below, and its Ok and Cancel buttons sit at its bottom right.
box_title=Pyxo2FWUpdater
# A message box with that title that is not the previous one. The file dialog's completer list
# carries the application's name as its title too, and on a busy machine it may still be on
# screen when the box comes: a box is at least 100 pixels high, the list one row.
wait_box() { # previous box
    local deadline=$((SECONDS + step_timeout)) id HEIGHT
    while [ $SECONDS -lt $deadline ]; do
        for id in $(xdotool search --onlyvisible --name "" 2>/dev/null); do
            [ "$(xdotool getwindowname "$id" 2>/dev/null)" = "$box_title" ] || continue
            [ "$id" = "${1:-}" ] && continue
            HEIGHT=$(xdotool getwindowgeometry --shell "$id" 2>/dev/null | sed -n 's/^HEIGHT=//p')
            if [ -n "$HEIGHT" ] && [ "$HEIGHT" -ge 100 ]; then
                echo "$id"
                return 0
            fi
        done
        kill -0 "$app_pid" 2>/dev/null || return 1
        sleep 0.2
    done
    return 1
}
answer_box() { # step, expected text, expected informative text, previous box, how to press Ok
    local step=$1 text=$2 informative=$3 previous=$4 how=$5 box seen
    box=$(wait_box "$previous") || fail "$step: no message box appeared"
    seen=$(wait_text "$box" 120 18 "$text") || fail "$step: the box says '$seen', not '$text'"
    shot "$step"
    if [ -n "$informative" ]; then
        geometry "$box"
        seen=$(wait_text "$box" 120 $((HEIGHT - 60)) "$informative") ||
            fail "$step: the box explains '$seen', not '$informative'"
    fi
    geometry "$box"
    case $how in
    click) xdotool mousemove --window "$box" $((WIDTH - 137)) $((HEIGHT - 23)) click 1 ;;
    enter) # Ok is the default button.
        focus_window "$step" "$box"
        xdotool key Return ;;
    esac
    last_box=$box
}

# Starts the program with the environment and arguments given; its output goes to app.log.
start_program() {
    # The sanitizers' leak check stays on: the program's own leaks fail the walkthrough.
    local tries=0
    while :; do
        env ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 QT_QPA_PLATFORM=xcb "$@" "$program" \
            $program_arguments >"$work/app.log" 2>&1 &
        app_pid=$!
        window=$(wait_window "$title") && break
        # Seen rarely on a loaded machine: the display answered xdotool but refused the program's
        # first connection. That start is made again, a few times; any other end fails at once.
        tries=$((tries + 1))
        if [ $tries -lt 3 ] && ! kill -0 "$app_pid" 2>/dev/null && grep -q "could not connect to display" "$work/app.log"; then
            wait "$app_pid" 2>/dev/null || true
            say "the program could not connect to $DISPLAY; starting it again"
            continue
        fi
        fail "window: no window titled '$title'"
    done
    # The labels' positions in the window's layout: the values column, 65 and 45 pixels above the bottom.
    geometry "$window"
    label_x=$((WIDTH - 200))
    serial_y=$((HEIGHT - 65))
    version_y=$((HEIGHT - 45))
}

# Ends the program from its File menu with these two keys, the second once the menu is on screen;
# it must end by itself with status 0.
exit_program() { # step, menu key, entry key
    focus_window "$1" "$window"
    wait_new_window_after key "$2" >/dev/null || fail "$1 exit: $2 opened no menu"
    xdotool key "$3"
    wait_program_end "$1"
}

# The whole update of the shown table with the built-in image, in the language of these texts.
update_with_builtin_image() { # step, the four box texts, the first two boxes' informative texts
    local step=$1
    # The Update button: the bottom-right corner of the window.
    xdotool mousemove --window "$window" $((WIDTH - 50)) $((HEIGHT - 21)) click 1
    last_box=""
    answer_box "$step-close-applications" "$2" "$6" "$last_box" click
    answer_box "$step-confirm-update" "$3" "$7" "$last_box" click
    answer_box "$step-keep-connected" "$4" "" "$last_box" click
    answer_box "$step-success" "$5" "" "$last_box" enter
    seen=$(wait_text "$window" $label_x $version_y "1.07") || fail "$step new version: the window shows '$seen', not 1.07"
    seen=$(wait_text "$window" $label_x $serial_y "12345") || fail "$step new version: serial number '$seen', not 12345"
    shot "$step-new-version"
}

# Chooses a file through the custom firmware's file dialog: Update, then the path typed into the
# dialog's file name and Return. A new dialog each time: the last one may still be going away.
last_dialog=""
choose_custom_file() { # step, path
    xdotool mousemove --window "$window" $((WIDTH - 50)) $((HEIGHT - 21)) click 1
    local dialog
    dialog=$(wait_window "$dialog_title" "$last_dialog") || fail "$1: no file dialog titled '$dialog_title'"
    last_dialog=$dialog
    # The keys go to the dialog after everything sent to the program before them: it takes them
    # once it has laid itself out.
    focus_window "$1" "$dialog"
    xdotool key ctrl+a
    xdotool type --delay 20 "$2"
    shot "$1-file-dialog"
    xdotool key Return
}

say "display $DISPLAY; screenshots in $shots"
title="Tabrix Firmware Updater 1.07"
dialog_title="Open"
english_texts=("Close any Vela application" "Do you want to update this Tabrix?"
    "Do not disconnect the instrument or power down your computer during the update procedure as failure to complete the procedure may render the instrument unusable"
    "Update successful"
    "Please close all applications that use the Tabrix instrument." "Follow the on screen instructions carefully.")

# ---- 1: English, the custom firmware's dialog and keyboard, then the built-in image ----
program_arguments="--simulate --sim-speed 0"
start_program LANG=C.UTF-8 LC_ALL= LANGUAGE=
seen=$(wait_text "$window" $label_x $serial_y "12345") || fail "1 table shown: serial number '$seen', not 12345"
seen=$(wait_text "$window" $label_x $version_y "1.05") || fail "1 table shown: version '$seen', not 1.05"
shot "1-table-shown"
say "1 the window shows table 12345 with firmware 1.05"

# Shift+Alt+click on the picture (top left) shows the Custom FW check box below it; a click ticks
# it once it is there (a click sent before the window has laid the box out misses it). The clicks
# after that reach the window after this one: no wait for the tick.
check_box_y=$((22 + 96 + 22))
before=$(picture_of "$window" 10 $((check_box_y - 12)) 150 24)
xdotool mousemove --window "$window" 40 60 keydown shift keydown alt click 1 keyup alt keyup shift
wait_changed 1 "Shift+Alt+click on the picture showed no Custom FW check box" "$window" 10 $((check_box_y - 12)) 150 24 "$before"
xdotool mousemove --window "$window" 30 $check_box_y click 1
shot "1-custom-option"
head -c $((2 * 1024 * 1024)) /dev/zero | tr '\0' ':' >"$work/huge.txf"
cp src/resources/FW_Tx.txf "$work/FW_TX_107.txf"
choose_custom_file "1a" "$work/huge.txf"
box=$(wait_box) || fail "1a: no refusal of the file too large"
[ -z "$(window_named "$dialog_title")" ] || fail "1a: the file dialog is still on screen behind the refusal"
seen=$(wait_text "$box" 120 18 "Firmware update failed") || fail "1a: the refusal says '$seen'"
shot "1a-too-large"
focus_window 1a "$box"
xdotool key Return
wait_no_window "$box_title" || fail "1a: Return did not close the refusal"
say "1a a file too large: the dialog has gone, Return closes the refusal"

choose_custom_file "1b" "$work/FW_TX_107.txf"
box=$(wait_box) || fail "1b: no confirmation after the file was chosen"
[ -z "$(window_named "$dialog_title")" ] || fail "1b: the file dialog is still on screen behind the confirmation"
seen=$(wait_text "$box" 120 18 "${english_texts[0]}") || fail "1b: the box says '$seen'"
shot "1b-first-confirmation"
focus_window 1b "$box"
xdotool key Escape
wait_no_window "$box_title" || fail "1b: Escape did not close the confirmation"
# Cancelled, the update asks nothing more: the next box is the first confirmation of the update
# that 1c starts (answer_box reads its text), not the second of this one.
say "1b a good file: the dialog has gone before the first box, and Escape cancels it"

# The option off again (the click reaches the window before the Update button's): the built-in image.
xdotool mousemove --window "$window" 30 $check_box_y click 1
update_with_builtin_image 1c "${english_texts[@]}"
say "1c the built-in image: three confirmations, the success box, firmware 1.07"
exit_program 1d alt+f x
say "1d File > Exit ends the program with status 0"

# ---- 2: German ----
start_program LANG=de_DE.UTF-8 LC_ALL= LANGUAGE=
seen=$(wait_text "$window" $label_x $serial_y "12345") || fail "2 table shown: serial number '$seen', not 12345"
update_with_builtin_image 2 "Alle Vela-Anwendungen schließen" "Möchten Sie diesen Tabrix aktualisieren?" \
    "Trennen Sie das Instrument während der Aktualisierung nicht und schalten Sie den Computer nicht aus, denn eine nicht abgeschlossene Aktualisierung kann das Instrument unbrauchbar machen" \
    "Aktualisierung erfolgreich" \
    "Bitte schließen Sie alle Anwendungen, die das Tabrix-Instrument verwenden." \
    "Befolgen Sie die Anweisungen auf dem Bildschirm sorgfältig."
say "2 in German: every box of the update, firmware 1.07"
exit_program 2 alt+d b
say "2 Datei > Beenden ends the program"

# ---- 3: a table served by tabrix-sim, its server ended and started again ----
socket="$work/tabrix-sim.sock"
start_simulator() {
    "$simulator" --unix "$socket" --speed 0 >>"$work/sim.log" 2>&1 &
    sim_pid=$!
}
start_simulator
program_arguments="--sim-connect unix:$socket"
start_program LANG=C.UTF-8 LC_ALL= LANGUAGE=
seen=$(wait_text "$window" $label_x $serial_y "12345") || fail "3 remote table shown: serial number '$seen'"
shot "3-remote-table"
kill "$sim_pid"
wait "$sim_pid" 2>/dev/null || true
sim_pid=""
seen=$(wait_text "$window" $label_x $serial_y "-") || fail "3 server ended: the window still shows '$seen'"
seen=$(wait_text "$window" $label_x $version_y "-") || fail "3 server ended: version '$seen', not -"
shot "3-server-ended"
say "3 the server ended: the table has left the window"
start_simulator
seen=$(wait_text "$window" $label_x $serial_y "12345") || fail "3 server back: serial number '$seen', not 12345"
seen=$(wait_text "$window" $label_x $version_y "1.05") || fail "3 server back: version '$seen', not 1.05"
shot "3-server-back"
say "3 the server is back: so is the table"
exit_program 3 alt+f x
say "passed in $(elapsed) (screenshots in $shots)"
