# What both window walkthroughs (gui-walkthrough.sh on Linux, gui-walkthrough-wine.sh under Wine)
# share: an X display of their own (Xvfb), the program's and the simulator's end, screenshots,
# failing with the step's name, and finding, waiting for and focusing windows by their titles.
# Sourced, not run. The walkthrough sets first: say (its messages), work (a scratch folder),
# shots (the screenshots' folder), step_timeout (seconds a step may take) and program_name (the
# heading of the program's log, work/app.log, when a step fails); it may define stop_more, called
# on its end before the display goes.
# Every wait is for something seen on the display (a window, a text, a change in a window's
# picture), bounded by step_timeout, and says what it saw last when it gives up: on a busy machine
# a step may take many times as long as on an idle one, and no pause stands for "done by now".

xvfb_pid=""
app_pid=""
sim_pid=""
walkthrough_started=$SECONDS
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

# The seconds since the walkthrough started, for its messages.
elapsed() { echo "$((SECONDS - walkthrough_started)) s"; }

# The visible windows, one line each: id and title.
windows_on_screen() {
    local id
    for id in $(xdotool search --onlyvisible --name "" 2>/dev/null); do
        echo "$id '$(xdotool getwindowname "$id" 2>/dev/null)'"
    done
}

shot() { scrot -o "$shots/$1.png" 2>/dev/null || say "no screenshot $1"; }
fail() {
    shot "failed"
    say "FAIL: $* (after $(elapsed))" >&2
    if [ -n "${DISPLAY:-}" ]; then
        echo "---- windows on screen ----" >&2
        windows_on_screen >&2 || true
    fi
    if [ -n "$xvfb_pid" ] && ! kill -0 "$xvfb_pid" 2>/dev/null; then
        echo "---- Xvfb has ended ----" >&2
        tail -n 10 "$work/xvfb.log" >&2
    fi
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
    local deadline=$((SECONDS + step_timeout))
    while [ ! -s "$work/display" ] && [ $SECONDS -lt $deadline ]; do
        kill -0 "$xvfb_pid" 2>/dev/null || break
        sleep 0.1
    done
    [ -s "$work/display" ] || fail "Xvfb did not start within $step_timeout s: $(tail -n 5 "$work/xvfb.log")"
    export DISPLAY=":$(head -n 1 "$work/display")"
    # Until the display answers a client.
    while ! xdotool getdisplaygeometry >/dev/null 2>&1; do
        kill -0 "$xvfb_pid" 2>/dev/null || fail "Xvfb ended before $DISPLAY answered"
        [ $SECONDS -lt $deadline ] || fail "$DISPLAY did not answer within $step_timeout s"
        sleep 0.1
    done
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
# Presses keys and waits for a new visible window they open (a menu, a dialog); prints its id.
wait_new_window_after() { # keys or a command run through xdotool, as xdotool's arguments
    local before id deadline=$((SECONDS + step_timeout))
    before=$(xdotool search --onlyvisible --name "" 2>/dev/null | sort)
    xdotool "$@"
    while [ $SECONDS -lt $deadline ]; do
        id=$(comm -13 <(echo "$before") <(xdotool search --onlyvisible --name "" 2>/dev/null | sort) | tail -n 1)
        if [ -n "$id" ]; then
            echo "$id"
            return 0
        fi
        kill -0 "$app_pid" 2>/dev/null || return 1
        sleep 0.2
    done
    return 1
}
# Waits until the text under a point of a window (the walkthrough's text_at reads it) is the
# expected one; prints the last text seen when it never is. Each try selects the text anew, after
# a pause longer than a double click's, so that the tries' clicks do not add up.
wait_text() { # window, x, y, expected text
    local deadline=$((SECONDS + step_timeout)) seen=""
    while :; do
        seen=$(text_at "$1" "$2" "$3")
        [ "$seen" = "$4" ] && return 0
        [ $SECONDS -lt $deadline ] || break
        sleep 0.6
    done
    echo "$seen"
    return 1
}
# Runs a command that prints a text until the text is not empty, within a few seconds (the
# program takes the selection or the clipboard once it has handled the keys or clicks sent to
# it); prints the text, empty when it stayed empty.
read_until_filled() { # command...
    local deadline=$((SECONDS + 5)) seen=""
    while :; do
        seen=$("$@")
        [ -n "$seen" ] && break
        [ $SECONDS -lt $deadline ] || break
        sleep 0.1
    done
    printf '%s\n' "$seen"
}
geometry() { eval "$(xdotool getwindowgeometry --shell "$1")"; }
# A part of a window as it looks now, as a checksum of its picture.
picture_of() { # window, x, y, width, height (within the window)
    local WINDOW X Y WIDTH HEIGHT SCREEN
    eval "$(xdotool getwindowgeometry --shell "$1")"
    scrot -o -a "$((X + $2)),$((Y + $3)),$4,$5" "$work/part.png" 2>/dev/null && md5sum <"$work/part.png"
}
# Waits until a part of a window looks different from its picture taken before (picture_of):
# what the keys or clicks sent since then show has been drawn.
wait_changed() { # step, what is awaited, window, x, y, width, height, the picture before
    local deadline=$((SECONDS + step_timeout))
    while [ "$(picture_of "$3" "$4" "$5" "$6" "$7")" = "$8" ]; do
        [ $SECONDS -lt $deadline ] || fail "$1: $2: that part of the window did not change within $step_timeout s"
        sleep 0.2
    done
}
# Waits until a window looks the same in two pictures taken a moment apart: it has been laid out
# and drawn.
wait_still() { # step, what is awaited, window
    local deadline=$((SECONDS + step_timeout)) last="" now WINDOW X Y WIDTH HEIGHT SCREEN
    while :; do
        eval "$(xdotool getwindowgeometry --shell "$3")"
        now=$(picture_of "$3" 0 0 "$WIDTH" "$HEIGHT")
        [ -n "$now" ] && [ "$now" = "$last" ] && return 0
        [ $SECONDS -lt $deadline ] || fail "$1: $2 was still changing after $step_timeout s"
        last=$now
        sleep 0.3
    done
}
# Gives a window the keyboard focus. xdotool's --sync waits for the focus without end, and a
# window that goes away meanwhile never gets it: the wait is bounded.
focus_window() { # step, window
    timeout "$step_timeout" xdotool windowfocus --sync "$2" 2>/dev/null || fail "$1: the window $2 did not take the focus"
}
# Waits until the program has ended by itself and checks that it ended with status 0.
wait_program_end() { # step
    local deadline=$((SECONDS + step_timeout)) status=0
    while kill -0 "$app_pid" 2>/dev/null; do
        [ $SECONDS -lt $deadline ] || fail "$1 exit: the program is still running after $step_timeout s"
        sleep 0.2
    done
    wait "$app_pid" || status=$?
    app_pid=""
    [ "$status" -eq 0 ] || fail "$1 exit: the program ended with status $status"
}
