#!/bin/sh
# Runs one Windows program under Wine, passing through its exit status, stdout and stderr.
#   wine-run.sh ARCH PREFIX PROGRAM [ARGS...]
# ARCH is win32 or win64; PREFIX is the build folder's private Wine prefix. Uses $DISPLAY when
# set, else the Xvfb of the ctest fixture, else one started for this run alone.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
. "$here/wine-env.sh"

if [ $# -lt 3 ]; then
    echo "usage: $0 win32|win64 PREFIX PROGRAM [ARGS...]" >&2
    exit 2
fi
pw_wine_env "$1" "$2"
shift 2

own_xvfb=
if [ -z "${DISPLAY:-}" ] && ! pw_use_shared_xvfb; then
    pw_start_xvfb
    own_xvfb=$PW_XVFB_PID
fi

# Run by hand without the fixture: make the prefix first (a 32-bit loader would make a
# 32-bit-only one).
if [ ! -f "$WINEPREFIX/system.reg" ]; then
    pw_make_prefix >&2
fi

status=0
"$PW_WINE_LOADER" "$@" || status=$?

if [ -n "$own_xvfb" ]; then
    # Wine's desktop process lives on this display: let the prefix go idle before the
    # display goes away, so the next run does not inherit a desktop on a dead display.
    "$PW_WINESERVER" -w || true
    kill "$own_xvfb" 2>/dev/null || true
    wait "$own_xvfb" 2>/dev/null || true
fi
exit "$status"
