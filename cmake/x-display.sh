# shellcheck shell=sh
# Sourced where a script needs a display: waits, a private Xvfb, windows on the screen.
# POSIX sh; the caller has `set -eu`.

# pw_wait_until PID TENTHS COMMAND...: runs COMMAND every tenth of a second until it
# succeeds (status 0), the process PID has ended (1; an empty PID watches none) or TENTHS
# tenths of a second have passed (2).
pw_wait_until() {
    wait_pid=$1 wait_left=$2
    shift 2
    until "$@"; do
        if [ -n "$wait_pid" ] && ! kill -0 "$wait_pid" 2>/dev/null; then
            return 1
        fi
        if [ "$wait_left" -le 0 ]; then
            return 2
        fi
        wait_left=$((wait_left - 1))
        sleep 0.1
    done
}

# pw_window_shown: true when some top-level window of $DISPLAY is on the screen.
pw_window_shown() {
    for id in $(xwininfo -root -children 2>/dev/null | sed -n 's/^ *\(0x[0-9a-f]*\) .*/\1/p'); do
        if xwininfo -id "$id" 2>/dev/null | grep -q 'Map State: IsViewable'; then
            return 0
        fi
    done
    return 1
}

# pw_wait_for_window PID SECONDS: waits until a window is on the screen (0), the process
# PID has ended first (1) or SECONDS have passed (2).
pw_wait_for_window() {
    pw_wait_until "$1" $(($2 * 10)) pw_window_shown
}

# pw_start_xvfb: starts a private Xvfb, exports DISPLAY and sets PW_XVFB_PID.
pw_start_xvfb() {
    if ! command -v Xvfb >/dev/null 2>&1; then
        echo "display: none set, and no Xvfb (Debian: apt-get install xvfb)" >&2
        exit 2
    fi
    numfile=$(mktemp)
    # -displayfd lets the server pick a free display number and tells us once it is ready.
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$numfile" \
        </dev/null >/dev/null 2>&1 &
    PW_XVFB_PID=$!
    if ! pw_wait_until "$PW_XVFB_PID" 100 test -s "$numfile"; then
        rm -f "$numfile"
        echo "display: Xvfb did not start" >&2
        exit 2
    fi
    DISPLAY=:$(tr -d '\n' <"$numfile")
    export DISPLAY
    rm -f "$numfile"
}

# pw_use_shared_xvfb FILE: uses the Xvfb that FILE records ("PID DISPLAY") when it is still
# up; fails otherwise.
pw_use_shared_xvfb() {
    [ -s "$1" ] || return 1
    read -r pid disp <"$1" || return 1
    kill -0 "$pid" 2>/dev/null || return 1
    DISPLAY=$disp
    export DISPLAY
}
