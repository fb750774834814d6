#!/usr/bin/env bash
# A screenshot of Pinewhisk on a machine without a screen: builds the 32-bit pinewhisk.exe (as
# run.sh does), runs it under Wine on a private Xvfb screen (1280x1024) for SECONDS (default
# 4) once its window shows, saves the whole screen to FILE.png and closes the program.
#   tools/screenshot.sh FILE.png [SECONDS [ARGS...]]     (also: ./run.sh --screenshot ...)
# ARGS go on to the program. It runs in a Wine prefix of its own beside run.sh's,
# ${XDG_DATA_HOME:-~/.local/share}/pinewhisk/screenshot-wineprefix, kept between runs, so it
# never meets a tree on your desktop. PW_RUN_TARGET and PW_RUN_EXE pick another program of
# the win32 build (see cmake/program.sh).
set -eu -o pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
say() { echo "screenshot.sh: $*" >&2; }

if [ $# -lt 1 ] || [ -z "$1" ]; then
    say "usage: tools/screenshot.sh FILE.png [SECONDS [ARGS...]]"
    exit 2
fi
shot=$1
seconds=4
shift
if [ $# -gt 0 ]; then
    if ! [[ $1 =~ ^[0-9]+$ ]] || [ "$1" -lt 1 ]; then
        say "SECONDS is a whole number of seconds, at least 1, not '$1'"
        exit 2
    fi
    seconds=$1
    shift
fi
# The program's own arguments stay relative to where we were started; the picture too.
case "$shot" in
/*) ;;
*) shot=$PWD/$shot ;;
esac
if [ ! -d "$(dirname "$shot")" ]; then
    say "there is no folder $(dirname "$shot") for the screenshot"
    exit 2
fi

. "$root/cmake/program.sh"
pw_build_program screenshot.sh
. "$root/cmake/wine-env.sh"
. "$root/cmake/x-display.sh"

mkdir -p "$PW_DATA"
exec 9>"$PW_DATA/screenshot.lock"
if ! flock -n 9; then
    echo "== waiting for another screenshot to finish"
    flock 9
fi
pw_wine_env win32 "$PW_DATA/screenshot-wineprefix"
pw_start_xvfb
xvfb=$PW_XVFB_PID
program=
forced=0
image=$(basename "$PW_PROGRAM")

running() { [ -n "$program" ] && kill -0 "$program" 2>/dev/null; }

# running_for N: true while the program is still up after N more seconds.
running_for() {
    local tenths=$(($1 * 10))
    while [ "$tenths" -gt 0 ] && running; do
        sleep 0.1
        tenths=$((tenths - 1))
    done
    running
}

# The program's status once it has ended; closes it first if it has not. WM_CLOSE to
# its windows first (taskkill without /f), then a forced end, and only then the whole
# (private) prefix.
close_program() {
    local status=0
    [ -n "$program" ] || return 0
    if running; then
        echo "== closing $image"
        "$PW_WINE_LOADER" taskkill.exe /im "$image" >/dev/null 2>&1 || true
        if running_for 10; then
            say "$image did not close on WM_CLOSE within 10 s; ending it"
            forced=1
            "$PW_WINE_LOADER" taskkill.exe /f /im "$image" >/dev/null 2>&1 || true
            if running_for 5; then
                "$PW_WINESERVER" -k 2>/dev/null || true
            fi
        fi
    fi
    wait "$program" || status=$?
    program=
    return "$status"
}

finish() {
    close_program >/dev/null 2>&1 || true
    # Wine's desktop process lives on this screen: let the prefix go idle before it goes.
    "$PW_WINESERVER" -w 2>/dev/null || true
    kill "$xvfb" 2>/dev/null || true
    wait "$xvfb" 2>/dev/null || true
}
trap finish EXIT
trap 'exit 130' INT TERM

if [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "== making the Wine prefix $WINEPREFIX (first run only)"
    pw_make_prefix
fi

echo "== starting $image on display $DISPLAY"
"${PW_RUN_WINE[@]}" win32 "$WINEPREFIX" "$PW_PROGRAM" "$@" &
program=$!
shown=0
pw_wait_for_window "$program" 60 || shown=$?
if [ "$shown" -eq 1 ]; then
    status=0
    wait "$program" || status=$?
    program=
    say "$image ended (status $status) before it showed a window"
    exit 1
elif [ "$shown" -ne 0 ]; then
    say "$image showed no window within 60 s"
    exit 1
fi
if ! running_for "$seconds"; then
    status=0
    close_program || status=$?
    say "$image ended (status $status) before the screenshot"
    exit 1
fi

if ! import -display "$DISPLAY" -window root "png:$shot"; then
    say "could not save the screen to $shot"
    exit 1
fi
echo "== saved the screen to $shot"

status=0
close_program || status=$?
if [ "$forced" -ne 0 ]; then
    exit 1
fi
if [ "$status" -ne 0 ]; then
    say "$image closed with status $status"
fi
exit "$status"
