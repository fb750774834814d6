#!/bin/sh
# Runs one Windows program under Wine, passing through its exit status, stdout and stderr.
#   wine-run.sh [--exit-status=EXE] ARCH PREFIX PROGRAM [ARGS...]
# ARCH is win32 or win64; PREFIX is the build folder's private Wine prefix. Uses $DISPLAY when
# set, else the Xvfb of the ctest fixture, else one started for this run alone.
# With --exit-status (the build's pw_exit_status.exe) the status is the exit code Windows
# gives the program, read inside Wine: the loader's own Unix status can be a SIGKILL from the
# wineserver that races the program's exit on a loaded machine (137 for a program that
# returned 0). Without it, the loader's status is passed on as it is.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
. "$here/wine-env.sh"
. "$here/x-display.sh"

status_exe=
case "${1:-}" in
--exit-status=*)
    status_exe=${1#--exit-status=}
    shift
    ;;
esac
if [ $# -lt 3 ]; then
    echo "usage: $0 [--exit-status=EXE] win32|win64 PREFIX PROGRAM [ARGS...]" >&2
    exit 2
fi
pw_wine_env "$1" "$2"
shift 2
if [ -n "$status_exe" ] && [ ! -f "$status_exe" ]; then
    echo "wine-run.sh: no $status_exe (build it first); using the loader's status" >&2
    status_exe=
fi

own_xvfb=
if [ -z "${DISPLAY:-}" ] && ! pw_use_shared_xvfb "$(pw_xvfb_file)"; then
    pw_start_xvfb
    own_xvfb=$PW_XVFB_PID
fi

# Run by hand without the fixture: make the prefix first (a 32-bit loader would make a
# 32-bit-only one).
if [ ! -f "$WINEPREFIX/system.reg" ]; then
    pw_make_prefix >&2
fi

status=0
if [ -n "$status_exe" ]; then
    status_file=$(mktemp)
    program=$1
    shift
    PW_EXIT_STATUS_FILE=$(pw_windows_path "$status_file") \
        "$PW_WINE_LOADER" "$status_exe" "$(pw_windows_path "$program")" "$@" || status=$?
    code=
    read -r code <"$status_file" || true
    rm -f "$status_file"
    case "$code" in
    '' | *[!0-9]*)
        # No code written: the runner itself did not finish; its own status stands.
        [ "$status" -ne 0 ] || status=1
        echo "wine-run.sh: no exit code from $program (runner status $status)" >&2
        ;;
    *)
        # As Wine maps a Windows exit code to a Unix status: the low byte, or 1 when that
        # is 0 but the code is not.
        status=$((code % 256))
        if [ "$status" -eq 0 ] && [ "$code" -ne 0 ]; then status=1; fi
        ;;
    esac
else
    "$PW_WINE_LOADER" "$@" || status=$?
fi

if [ -n "$own_xvfb" ]; then
    # Wine's desktop process lives on this display: let the prefix go idle before the
    # display goes away, so the next run does not inherit a desktop on a dead display.
    "$PW_WINESERVER" -w || true
    kill "$own_xvfb" 2>/dev/null || true
    wait "$own_xvfb" 2>/dev/null || true
fi
exit "$status"
