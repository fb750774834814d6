#!/usr/bin/env bash
# Runs Pinewhisk on this Debian 12 machine: installs what is missing (as test.sh does),
# builds the 32-bit pinewhisk.exe and starts it under Wine.
#   ./run.sh [ARGS...]
#       on your display ($DISPLAY), with ARGS passed on; exits with the program's status.
#   ./run.sh --screenshot FILE.png [SECONDS [ARGS...]]
#       on a private Xvfb screen (1280x1024) for SECONDS (default 4) once its window shows,
#       then saves the whole screen to FILE.png and closes the program. Needs no display.
# The Wine prefix is Pinewhisk's own and is kept between runs, so its settings stay:
# ${XDG_DATA_HOME:-~/.local/share}/pinewhisk/wineprefix. Screenshots use a prefix of their
# own beside it (screenshot-wineprefix), so they never meet a tree on your desktop.
#   PW_RUN_TARGET  the win32 preset's CMake target to build (default pinewhisk)
#   PW_RUN_EXE     the program to start, relative to the repository or absolute
#                  (default build/win32/app/pinewhisk.exe)
set -eu -o pipefail

root=$(cd "$(dirname "$0")" && pwd)
target=${PW_RUN_TARGET:-pinewhisk}
exe=${PW_RUN_EXE:-build/win32/app/pinewhisk.exe}
case "$exe" in
/*) ;;
*) exe=$root/$exe ;;
esac
data=${XDG_DATA_HOME:-${HOME:?}/.local/share}/pinewhisk

say() { echo "run.sh: $*" >&2; }

shot=
seconds=4
if [ "${1:-}" = --screenshot ]; then
    if [ $# -lt 2 ] || [ -z "$2" ]; then
        say "usage: ./run.sh --screenshot FILE.png [SECONDS [ARGS...]]"
        exit 2
    fi
    shot=$2
    shift 2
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
elif [ -z "${DISPLAY:-}" ]; then
    say "there is no display (DISPLAY is not set), so the tree has nowhere to stand."
    say "Run this on a desktop, or see it on a private screen with"
    say "  ./run.sh --screenshot FILE.png"
    say "which runs it for a few seconds and saves what the screen shows."
    exit 1
fi

if ! bash "$root/cmake/install-packages.sh"; then
    say "could not install the packages this project needs"
    exit 1
fi

echo "== building $target (win32)"
if ! (cd "$root" && cmake --preset win32 && cmake --build --preset win32 --target "$target" pw_exit_status); then
    say "the build of $target failed"
    exit 1
fi
if [ ! -f "$exe" ]; then
    say "the build of $target made no $exe"
    exit 1
fi

. "$root/cmake/wine-env.sh"
. "$root/cmake/x-display.sh"
# The program's status as Windows gives it (see cmake/wine-run.sh).
run_wine=("$root/cmake/wine-run.sh" "--exit-status=$root/build/win32/pw_exit_status.exe")

if [ -z "$shot" ]; then
    if ! xdpyinfo >/dev/null 2>&1; then
        say "cannot open the display '$DISPLAY'; ./run.sh --screenshot FILE.png needs none"
        exit 1
    fi
    pw_wine_env win32 "$data/wineprefix"
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
        echo "== making the Wine prefix $WINEPREFIX (first run only)"
        pw_make_prefix desktop
    fi
    exec "${run_wine[@]}" win32 "$WINEPREFIX" "$exe" "$@"
fi

# ---- --screenshot ----
mkdir -p "$data"
exec 9>"$data/screenshot.lock"
if ! flock -n 9; then
    echo "== waiting for another run.sh --screenshot to finish"
    flock 9
fi
pw_wine_env win32 "$data/screenshot-wineprefix"
pw_start_xvfb
xvfb=$PW_XVFB_PID
program=
forced=0
image=$(basename "$exe")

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
"${run_wine[@]}" win32 "$WINEPREFIX" "$exe" "$@" &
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
