# What both window walkthroughs (gui-walkthrough.sh on Linux, gui-walkthrough-wine.sh under Wine)
# share: an X display of their own (Xvfb), the program's and the simulator's end, screenshots,
# failing with the step's name, and finding, waiting for and focusing windows by their titles.
# Sourced, not run. The walkthrough sets first: say (its messages), work (a scratch folder),
# shots (the screenshots' folder), step_timeout (seconds a step may take) and program_name (the
# heading of the program's log, work/app.log, when a step fails); it may define stop_more, called
# on its end before the display goes.

xvfb_pid=""
app_pid=""
sim_pid=""
cleanup() {
    [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
    [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null || true
    if declare -F stop_more >/dev/null; then stop_more; fi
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
        echo "---- $program_name ----" >&2
        tail -n 20 "$work/app.log" >&2
    fi
    say "screenshots in $shots" >&2
    exit 1
}

# Starts Xvfb, which picks a free display and writes its number, and exports DISPLAY.
start_display() {
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
    xvfb_pid=$!
    for _ in $(seq 100); do
        [ -s "$work/display" ] && break
        sleep 0.1
    done
    [ -s "$work/display" ] || fail "Xvfb did not start"
    export DISPLAY=":$(head -n 1 "$work/display")"
}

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
# Waits until no visible window has this title.
wait_no_window() {
    local deadline=$((SECONDS + step_timeout))
    while [ $SECONDS -lt $deadline ]; do
        [ -z "$(window_named "$1")" ] && return 0
        sleep 0.2
    done
    return 1
}
# Waits until the text under a point of a window (the walkthrough's text_at reads it) is the
# expected one; prints the last text seen when it never is.
wait_text() { # window, x, y, expected text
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
# Gives a window the keyboard focus. xdotool's --sync waits for the focus without end, and a
# window that goes away meanwhile never gets it: the wait is bounded.
focus_window() { # step, window
    timeout "$step_timeout" xdotool windowfocus --sync "$2" 2>/dev/null || fail "$1: the window $2 did not take the focus"
}
