#!/usr/bin/env bash
# Runs Pinewhisk on this Debian 12 machine: installs what is missing (as test.sh does),
# builds the 32-bit pinewhisk.exe and starts it under Wine on your display ($DISPLAY).
#   ./run.sh [ARGS...]
#       ARGS go on to the program; exits with the program's status.
#   ./run.sh --screenshot FILE.png [SECONDS [ARGS...]]
#       tools/screenshot.sh: the program on a private screen, saved to FILE.png. Needs no
#       display.
# The Wine prefix is Pinewhisk's own and is kept between runs, so its settings stay:
# ${XDG_DATA_HOME:-~/.local/share}/pinewhisk/wineprefix. PW_RUN_TARGET and PW_RUN_EXE pick
# another program of the win32 build (see cmake/program.sh).
set -eu -o pipefail

root=$(cd "$(dirname "$0")" && pwd)
say() { echo "run.sh: $*" >&2; }

if [ "${1:-}" = --screenshot ]; then
    shift
    exec "$root/tools/screenshot.sh" "$@"
fi
if [ -z "${DISPLAY:-}" ]; then
    say "there is no display (DISPLAY is not set), so the tree has nowhere to stand."
    say "Run this on a desktop, or see it on a private screen with"
    say "  ./run.sh --screenshot FILE.png"
    say "which runs it for a few seconds and saves what the screen shows."
    exit 1
fi

. "$root/cmake/program.sh"
pw_build_program run.sh
if ! xdpyinfo >/dev/null 2>&1; then
    say "cannot open the display '$DISPLAY'; ./run.sh --screenshot FILE.png needs none"
    exit 1
fi
. "$root/cmake/wine-env.sh"
pw_wine_env win32 "$PW_DATA/wineprefix"
if [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "== making the Wine prefix $WINEPREFIX (first run only)"
    pw_make_prefix desktop
fi
exec "${PW_RUN_WINE[@]}" win32 "$WINEPREFIX" "$PW_PROGRAM" "$@"
