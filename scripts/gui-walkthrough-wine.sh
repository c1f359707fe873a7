#!/usr/bin/env bash
# Drives tabrix-updater.exe (the Windows build) under Wine in a real X server (Xvfb) as a person
# would, in three runs:
#  1. --simulate: the window shows table 12345 with firmware 1.05; with the hidden Custom FW option
#     a file is chosen in the system's file dialog (Wine's), which has gone when the first
#     confirmation appears, and Escape cancels that. Then the built-in image: the Update button is clicked,
#     the three confirmations are read and answered with clicks on OK, the progress bar moves, the
#     success box is read and closed with the Enter key, the window shows firmware 1.07, and
#     File > Exit (Alt+F, X) ends the program with status 0.
#  2. A table served by the host's tabrix-sim over TCP (--sim-connect tcp:PORT) is pulled out in
#     the middle of its update (the server ends): the failure box appears; the server started
#     again plugs the table back in, and the window shows it again.
#  3. Without a table: a device arrival sent to the program's hidden notification window (as
#     the system sends it, by tests/windows/tools/SendDeviceChange.cpp) reaches the controller,
#     which reads the table at that path: with no driver behind it, its error box appears; the
#     removal that follows is taken quietly.
# Texts are read as a Windows user would copy them: Ctrl+C in a message box copies its texts,
# a triple click and Ctrl+C a label's; Wine hands the Windows clipboard to X (xclip). Windows by
# their titles (xdotool). A screenshot of every step goes to <build>/gui-walkthrough-wine/. A step
# may take TABRIX_GUI_STEP_TIMEOUT seconds (120: Wine on a loaded machine is slow to start and to
# draw); every message says how long the walkthrough has taken so far.
#   ./scripts/gui-walkthrough-wine.sh BUILD_DIR HOST_TABRIX_SIM
# BUILD_DIR is a Windows build with the window (TABRIX_WITH_QT); HOST_TABRIX_SIM the host's
# tabrix-sim. Runs in the Wine prefix $WINEPREFIX (default BUILD_DIR/wineprefix-display).
# Exit status: 0 passed, 1 failed, 77 skipped (a tool missing).
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:?usage: $0 BUILD_DIR HOST_TABRIX_SIM}")
simulator=$(realpath "${2:?usage: $0 BUILD_DIR HOST_TABRIX_SIM}")
shots="$build/gui-walkthrough-wine"
step_timeout=${TABRIX_GUI_STEP_TIMEOUT:-120}
export WINEPREFIX=${WINEPREFIX:-$build/wineprefix-display}
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

say() { echo "gui-walkthrough-wine: [$(elapsed)] $*"; }
for tool in Xvfb xdotool scrot xclip wine wineserver; do
    if ! command -v "$tool" >/dev/null; then
        say "skipped: $tool is not installed (scripts/setup.sh installs it)"
        exit 77
    fi
done
program="$build/desktop/tabrix-updater.exe"
sender="$build/tests/windows/tabrix-send-device-change.exe"
for file in "$program" "$sender" "$simulator"; do
    [ -f "$file" ] || { say "FAIL: $file is missing" >&2; exit 1; }
done
rm -rf "$shots"
mkdir -p "$shots"
work=$(mktemp -d "${TMPDIR:-/tmp}/tabrix-gui-wine.XXXXXX")
program_name=tabrix-updater.exe
# The prefix's Wine server and its programs end with the walkthrough.
stop_more() { wineserver -k 2>/dev/null || true; }
# shellcheck source=walkthrough-display.sh
. scripts/walkthrough-display.sh

start_display
cmake/wine-display.sh prepare

# What Ctrl+C copies to the clipboard, without the line ends' carriage returns, once the program
# has put it there (the clipboard is emptied before; empty when the program put nothing there).
clipboard() { timeout 5 xclip -o -selection clipboard 2>/dev/null | tr -d '\r' || true; }
copied() {
    # xclip stays behind to own the emptied clipboard until the program takes it: its output
    # goes elsewhere, or the caller's $(...) would wait for it.
    printf '' | xclip -selection clipboard -i >/dev/null 2>&1
    xdotool key ctrl+c
    read_until_filled clipboard
}
# A label's text: selected with a triple click, then copied (Ctrl+C reaches the program after the
# clicks).
text_at() {
    xdotool mousemove --window "$1" "$2" "$3" click --repeat 3 --delay 60 1
    copied
}
# A message box's copy: its title, text, informative text and buttons, each between lines of
# dashes. Prints the part asked for (2 the text, 3 the informative text or the buttons).
box_part() { # box, part
    focus_window "box" "$1"
    copied | awk -v want="$2" '/^-+$/ { part++; next } part == want { print }'
}
# Waits until a part of a box's copy is the expected text (or, with no expected text, until it
# says anything); prints the part last copied when it never is.
wait_box_part() { # box, part, expected text or ""
    local deadline=$((SECONDS + step_timeout)) seen=""
    while :; do
        seen=$(box_part "$1" "$2")
        if [ -n "$3" ]; then [ "$seen" = "$3" ] && break; else [ -n "$seen" ] && break; fi
        [ $SECONDS -lt $deadline ] || { echo "$seen"; return 1; }
        sleep 0.5
    done
    echo "$seen"
}

# Message boxes carry the application's name as their title; OK and Cancel are centred at their
# bottom, OK left of the middle.
box_title=Pyxo2FWUpdater
answer_box() { # step, expected text, expected informative text (or ""), previous box, ok|enter
    local step=$1 box seen
    box=$(wait_window "$box_title" "$4") || fail "$step: no message box appeared"
    seen=$(wait_box_part "$box" 2 "$2") || fail "$step: the box says '$seen', not '$2'"
    shot "$step"
    if [ -n "$3" ]; then
        seen=$(wait_box_part "$box" 3 "$3") || fail "$step: the box explains '$seen', not '$3'"
    fi
    case $5 in
    ok)
        geometry "$box"
        xdotool mousemove --window "$box" $((WIDTH / 2 - 42)) $((HEIGHT - 30)) click 1 ;;
    enter)
        xdotool key Return ;;
    esac
    last_box=$box
}

# An error box, which must say something, read into error_text and closed with Return.
close_error_box() { # step (the screenshot's name), what went wrong when no box appears
    local box
    box=$(wait_window "$box_title") || fail "$1: $2"
    error_text=$(wait_box_part "$box" 2 "") || fail "$1: the box is empty"
    shot "$1"
    focus_window "$1" "$box"
    xdotool key Return
    wait_no_window "$box_title" || fail "$1: Return did not close the box"
}

# Starts the program with these arguments; its output goes to app.log.
start_program() {
    wine "$program" "$@" >"$work/app.log" 2>&1 &
    app_pid=$!
    window=$(wait_window "$title") || fail "window: no window titled '$title'"
    # Where the labels' values are: 215 pixels left of the right edge, 79 and 55 above the bottom
    # (Wine draws the frame itself); the Update button at the bottom right.
    geometry "$window"
    label_x=$((WIDTH - 215))
    serial_y=$((HEIGHT - 79))
    version_y=$((HEIGHT - 55))
}
press_update() {
    geometry "$window"
    xdotool mousemove --window "$window" $((WIDTH - 51)) $((HEIGHT - 27)) click 1
}
# Ends the program from its File menu (X once the menu is on screen); it must end by itself with
# status 0.
exit_program() { # step
    focus_window "$1" "$window"
    wait_new_window_after key alt+f >/dev/null || fail "$1 exit: Alt+F opened no menu"
    xdotool key x
    wait_program_end "$1"
}
# Waits, once the last confirmation has gone, until the progress bar moves (the window's bottom
# row left of the Quit and Update buttons) or the update has already ended with its next box.
wait_progress() { # step
    wait_no_window "$box_title" || fail "$1 progress: the last confirmation stayed on screen"
    geometry "$window"
    local x=100 y=$((HEIGHT - 40)) width=$((WIDTH - 285)) height=26 before deadline=$((SECONDS + step_timeout))
    before=$(picture_of "$window" $x $y $width $height)
    while [ "$(picture_of "$window" $x $y $width $height)" = "$before" ] && [ -z "$(window_named "$box_title")" ]; do
        [ $SECONDS -lt $deadline ] || fail "$1 progress: the progress bar did not move within $step_timeout s"
        sleep 0.2
    done
}
# The three confirmations of an update, each answered with OK.
confirm_update() { # step
    last_box=""
    answer_box "$1-close-applications" "Close any Vela application" \
        "Please close all applications that use the Tabrix instrument." "$last_box" ok
    answer_box "$1-confirm-update" "Do you want to update this Tabrix?" \
        "Follow the on screen instructions carefully." "$last_box" ok
    answer_box "$1-keep-connected" "Do not disconnect the instrument or power down your computer during the update procedure as failure to complete the procedure may render the instrument unusable" "" "$last_box" ok
}

say "display $DISPLAY; prefix $WINEPREFIX; screenshots in $shots"
title="Tabrix Firmware Updater 1.07"

# ---- 1: a whole update of the simulated table ----
start_program --simulate --sim-speed 0.2
seen=$(wait_text "$window" $label_x $serial_y "12345") || fail "1 table shown: serial number '$seen', not 12345"
seen=$(wait_text "$window" $label_x $version_y "1.05") || fail "1 table shown: version '$seen', not 1.05"
shot "1-table-shown"
say "1 the window shows table 12345 with firmware 1.05"

# The system's file dialog: Shift+Alt+click on the picture shows the Custom FW check box below
# it once the window has laid it out; ticked, Update opens the dialog, whose file name is typed
# (its edit field takes no Ctrl+A) once the dialog has stopped changing (Wine lays it out after
# showing it); the dialog has gone when the first confirmation appears, and Escape cancels that.
cp src/resources/FW_Tx.txf "$work/FW_TX_107.txf"
before=$(picture_of "$window" 5 153 150 24)
xdotool mousemove --window "$window" 50 90 keydown shift keydown alt click 1 keyup alt keyup shift
wait_changed 1a "Shift+Alt+click on the picture showed no Custom FW check box" "$window" 5 153 150 24 "$before"
xdotool mousemove --window "$window" 19 165 click 1
shot "1a-custom-option"
geometry "$window"
dialog=$(wait_new_window_after mousemove --window "$window" $((WIDTH - 51)) $((HEIGHT - 27)) click 1) ||
    fail "1a: no file dialog"
wait_still 1a "the file dialog" "$dialog"
shot "1a-file-dialog"
geometry "$dialog"
xdotool mousemove --window "$dialog" $((WIDTH - 350)) $((HEIGHT - 45)) click 1
xdotool key End shift+Home Delete
xdotool type --delay 20 "Z:${work//\//\\}\\FW_TX_107.txf"
xdotool key Return
box=$(wait_window "$box_title") || fail "1a: no confirmation after the file was chosen"
xdotool search --onlyvisible --name "" 2>/dev/null | grep -qx "$dialog" && fail "1a: the file dialog is still on screen"
seen=$(wait_box_part "$box" 2 "Close any Vela application") || fail "1a: the box says '$seen'"
shot "1a-first-confirmation"
focus_window 1a "$box"
xdotool key Escape
wait_no_window "$box_title" || fail "1a: Escape did not close the confirmation"
# The option off again; the click reaches the window before the Update button's.
xdotool mousemove --window "$window" 19 165 click 1
say "1a the system's file dialog: the chosen file leads to the first confirmation, Escape cancels it"

press_update
confirm_update 1
wait_progress 1
shot "1-progress"
answer_box "1-success" "Update successful" "" "$last_box" enter
seen=$(wait_text "$window" $label_x $version_y "1.07") || fail "1 new version: the window shows '$seen', not 1.07"
shot "1-new-version"
say "1 three confirmations, progress, the success box, firmware 1.07"
exit_program 1
say "1 File > Exit ends the program with status 0"

# ---- 2: a table over TCP pulled out in the middle of its update ----
# Starts tabrix-sim on a free port (the same one when restarting) and waits until it serves; one
# that ends at once (its port taken) is started again, on another port unless restarting.
start_simulator() {
    local attempt=0 deadline=$((SECONDS + step_timeout))
    while [ $SECONDS -lt $deadline ]; do
        attempt=$((attempt + 1))
        [ -n "${port:-}" ] || port=$((20000 + ($$ * 7 + attempt * 131) % 20000))
        "$simulator" --tcp "127.0.0.1:$port" --speed 0.3 >"$work/sim.log" 2>&1 &
        sim_pid=$!
        while [ $SECONDS -lt $deadline ]; do
            grep -q "serving a table" "$work/sim.log" && return 0
            kill -0 "$sim_pid" 2>/dev/null || break
            sleep 0.1
        done
        kill "$sim_pid" 2>/dev/null || true
        wait "$sim_pid" 2>/dev/null || true
        sim_pid=""
        [ "${restarting:-}" = 1 ] || port=""
        sleep 0.5
    done
    fail "2: tabrix-sim did not start serving within $step_timeout s (port ${port:-none}): $(tail -n 5 "$work/sim.log")"
}
start_simulator
start_program --sim-connect "tcp:$port"
seen=$(wait_text "$window" $label_x $serial_y "12345") || fail "2 table over TCP: serial number '$seen', not 12345"
shot "2-table-shown"
press_update
confirm_update 2
wait_progress 2
shot "2-progress"
kill "$sim_pid"
wait "$sim_pid" 2>/dev/null || true
sim_pid=""
close_error_box "2-failure" "no failure box after the table was pulled out"
say "2 pulled out during the update: '$error_text'"
restarting=1 start_simulator
seen=$(wait_text "$window" $label_x $serial_y "12345") || fail "2 plugged back: serial number '$seen', not 12345"
shot "2-plugged-back"
say "2 the server back: the window shows table 12345 again"
exit_program 2
kill "$sim_pid" 2>/dev/null || true
wait "$sim_pid" 2>/dev/null || true
sim_pid=""

# ---- 3: plug-and-play through the hidden notification window ----
start_program
seen=$(wait_text "$window" $label_x $serial_y "-") || fail "3 no table: serial number '$seen', not -"
shot "3-no-table"
path='\\?\usb#vid_7ab1&pid_f1a5#5&1a2b3c4d&0&1#{27a9ef68-c158-491f-aea6-5704e66ffa68}'
wine "$sender" arrival "$path" >"$work/sender.log" 2>&1 || fail "3 arrival: no notification window was found ($(cat "$work/sender.log"))"
close_error_box "3-arrival" "the controller did not read the table that arrived"
say "3 the arrival reached the controller, which could not open the table: '$error_text'"
wine "$sender" removal "$path" >"$work/sender.log" 2>&1 || fail "3 removal: no notification window was found"
seen=$(wait_text "$window" $label_x $serial_y "-") || fail "3 removal: serial number '$seen', not -"
shot "3-removal"
exit_program 3
say "passed in $(elapsed) (screenshots in $shots)"
