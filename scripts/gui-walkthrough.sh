#!/usr/bin/env bash
# Drives the desktop updater in a real X server (Xvfb) as a person would: tabrix-updater
# --simulate --sim-speed 0 shows the simulated table, the Update button is clicked, the three
# confirmations are read and answered with clicks on Ok, the success box is read and closed with
# the Enter key, the window shows the new version, and File > Exit (Alt+F, X) ends the program.
# Everything is checked from outside the program: windows by their titles (xdotool), texts by
# selecting them with triple clicks and reading the X selection (xclip). A screenshot of every
# step goes to <build>/gui-walkthrough/. Fails, naming the step, when a step does not appear.
#   ./scripts/gui-walkthrough.sh [BUILD_DIR]     (default build/test; builds tabrix-updater there)
# Exit status: 0 passed, 1 failed, 77 skipped (Xvfb, xdotool, scrot or xclip missing).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/test}
shots="$build/gui-walkthrough"
step_timeout=${TABRIX_GUI_STEP_TIMEOUT:-30}

say() { echo "gui-walkthrough: $*"; }
for tool in Xvfb xdotool scrot xclip; do
    if ! command -v "$tool" >/dev/null; then
        say "skipped: $tool is not installed (scripts/setup.sh installs it)"
        exit 77
    fi
done
if [ ! -x "$build/desktop/tabrix-updater" ]; then
    cmake --build "$build" --target tabrix-updater >/dev/null
fi
program=$(realpath "$build/desktop/tabrix-updater")
rm -rf "$shots"
mkdir -p "$shots"
work=$(mktemp -d "${TMPDIR:-/tmp}/tabrix-gui.XXXXXX")

xvfb_pid=""
app_pid=""
cleanup() {
    [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    [ -n "$app_pid" ] && wait "$app_pid" 2>/dev/null || true
    [ -n "$xvfb_pid" ] && wait "$xvfb_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

shot() { scrot -o "$shots/$1.png" 2>/dev/null || say "no screenshot $1"; }
fail() {
    shot "failed"
    say "FAIL: $*" >&2
    if [ -s "$work/app.log" ]; then
        echo "---- tabrix-updater ----" >&2
        tail -n 20 "$work/app.log" >&2
    fi
    say "screenshots in $shots" >&2
    exit 1
}

# Xvfb picks a free display and writes its number.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do
    [ -s "$work/display" ] && break
    sleep 0.1
done
[ -s "$work/display" ] || fail "Xvfb did not start"
export DISPLAY=":$(head -n 1 "$work/display")"

# The visible window with exactly this title (the newest when several).
window_named() {
    local id
    for id in $(xdotool search --onlyvisible --name "" 2>/dev/null); do
        [ "$(xdotool getwindowname "$id" 2>/dev/null)" = "$1" ] && echo "$id"
    done | tail -n 1
}
# Waits for a visible window with this title that is not the one given as second argument.
wait_window() {
    local deadline=$((SECONDS + step_timeout)) id
    while [ $SECONDS -lt $deadline ]; do
        id=$(window_named "$1")
        if [ -n "$id" ] && [ "$id" != "${2:-}" ]; then
            echo "$id"
            return 0
        fi
        kill -0 "$app_pid" 2>/dev/null || return 1
        sleep 0.2
    done
    return 1
}
# The text under a point of a window, selected with a triple click and read from the selection.
text_at() {
    printf '' | xclip -selection primary -i
    xdotool mousemove --window "$1" "$2" "$3" click --repeat 3 --delay 60 1
    sleep 0.3
    xclip -o -selection primary 2>/dev/null || true
}
# Waits until the text under the point is the expected one.
wait_text() {
    local deadline=$((SECONDS + step_timeout)) seen=""
    while [ $SECONDS -lt $deadline ]; do
        seen=$(text_at "$1" "$2" "$3")
        [ "$seen" = "$4" ] && return 0
        sleep 0.3
    done
    echo "$seen"
    return 1
}
geometry() { eval "$(xdotool getwindowgeometry --shell "$1")"; }

# A message box's title is the application name; its text starts at x 94, y 18 (past its icon),
# its informative text below, and its Ok and Cancel buttons sit at its bottom right.
box_title=Pyxo2FWUpdater
answer_box() { # step, expected text, expected informative text, previous box, how to press Ok
    local step=$1 text=$2 informative=$3 previous=$4 how=$5 box seen
    box=$(wait_window "$box_title" "$previous") || fail "$step: no message box appeared"
    sleep 0.3
    shot "$step"
    seen=$(text_at "$box" 120 18)
    [ "$seen" = "$text" ] || fail "$step: the box says '$seen', not '$text'"
    if [ -n "$informative" ]; then
        geometry "$box"
        seen=$(text_at "$box" 120 $((HEIGHT - 60)))
        [ "$seen" = "$informative" ] || fail "$step: the box explains '$seen', not '$informative'"
    fi
    geometry "$box"
    case $how in
    click) xdotool mousemove --window "$box" $((WIDTH - 137)) $((HEIGHT - 23)) click 1 ;;
    enter) # Ok is the default button.
        xdotool windowfocus --sync "$box"
        xdotool key Return ;;
    esac
    last_box=$box
}

say "display $DISPLAY; screenshots in $shots"
# Leak checks of a sanitizer build would report the X libraries' own allocations at exit.
ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 QT_QPA_PLATFORM=xcb \
    "$program" --simulate --sim-speed 0 >"$work/app.log" 2>&1 &
app_pid=$!

title="Tabrix Firmware Updater 1.07"
window=$(wait_window "$title") || fail "1 window: no window titled '$title'"
# The labels' positions in the window's layout: the values column, 65 and 45 pixels above the bottom.
geometry "$window"
label_x=$((WIDTH - 200))
serial_y=$((HEIGHT - 65))
version_y=$((HEIGHT - 45))
seen=$(wait_text "$window" $label_x $serial_y "12345") || fail "1 table shown: serial number '$seen', not 12345"
seen=$(wait_text "$window" $label_x $version_y "1.05") || fail "1 table shown: version '$seen', not 1.05"
shot "1-table-shown"
say "1 the window shows table 12345 with firmware 1.05"

# The Update button: the bottom-right corner of the window.
xdotool mousemove --window "$window" $((WIDTH - 50)) $((HEIGHT - 21)) click 1
last_box=""
answer_box "2-close-applications" "Close any Vela application" \
    "Please close all applications that use the Tabrix instrument." "$last_box" click
answer_box "3-confirm-update" "Do you want to update this Tabrix?" \
    "Follow the on screen instructions carefully." "$last_box" click
answer_box "4-keep-connected" \
    "Do not disconnect the instrument or power down your computer during the update procedure as failure to complete the procedure may render the instrument unusable" \
    "" "$last_box" click
say "2-4 three confirmations answered with Ok"
answer_box "5-success" "Update successful" "" "$last_box" enter
say "5 the success box"

seen=$(wait_text "$window" $label_x $version_y "1.07") || fail "6 new version: the window shows '$seen', not 1.07"
seen=$(text_at "$window" $label_x $serial_y)
[ "$seen" = "12345" ] || fail "6 new version: serial number '$seen', not 12345"
shot "6-new-version"
say "6 the window shows firmware 1.07"

# File > Exit from the keyboard; the program must end by itself.
xdotool windowfocus --sync "$window"
xdotool key alt+f
sleep 0.5
xdotool key x
for _ in $(seq $((step_timeout * 5))); do
    kill -0 "$app_pid" 2>/dev/null || break
    sleep 0.2
done
if kill -0 "$app_pid" 2>/dev/null; then
    fail "7 exit: the program is still running"
fi
status=0
wait "$app_pid" || status=$?
app_pid=""
[ "$status" -eq 0 ] || fail "7 exit: the program ended with status $status"
say "passed (screenshots in $shots)"
