#!/bin/sh
# The ctest fixture around the Windows tests of one build folder.
#   wine-prefix.sh ARCH PREFIX setup     fresh prefix (and an Xvfb when there is no DISPLAY)
#   wine-prefix.sh ARCH PREFIX cleanup   shuts the prefix's wineserver (and that Xvfb) down
set -eu
here=$(cd "$(dirname "$0")" && pwd)
. "$here/wine-env.sh"
. "$here/x-display.sh"

if [ $# -ne 3 ]; then
    echo "usage: $0 win32|win64 PREFIX setup|cleanup" >&2
    exit 2
fi
pw_wine_env "$1" "$2"
xvfb_file=$(pw_xvfb_file)

stop_shared_xvfb() {
    if [ -s "$xvfb_file" ] && read -r pid _ <"$xvfb_file"; then
        kill "$pid" 2>/dev/null || true
    fi
    rm -f "$xvfb_file"
}

case "$3" in
setup)
    if [ -d "$WINEPREFIX" ]; then
        "$PW_WINESERVER" -k 2>/dev/null || true
    fi
    stop_shared_xvfb
    if [ -z "${DISPLAY:-}" ]; then
        # One display for every test of this run; the cleanup step stops it.
        pw_start_xvfb
        echo "$PW_XVFB_PID $DISPLAY" >"$xvfb_file"
    fi
    pw_make_prefix
    echo "Wine prefix ready: $WINEPREFIX (display $DISPLAY)"
    ;;
cleanup)
    if [ -d "$WINEPREFIX" ]; then
        "$PW_WINESERVER" -k 2>/dev/null || true
        "$PW_WINESERVER" -w 2>/dev/null || true
    fi
    stop_shared_xvfb
    ;;
*)
    echo "wine-prefix.sh: unknown step '$3'" >&2
    exit 2
    ;;
esac
