#!/bin/sh
# Runs the two-monitor driver on a display of two monitors of its own: Xorg with the dummy
# video driver and two screens side by side under Xinerama (Xvfb gives Wine one monitor
# whatever its screens), 1280 x 1024 at 0,0 and 1024 x 768 at 1280,0, in a prefix of its
# own where Wine's X11 driver reads the monitors from Xinerama (with XRandR and XVidMode on,
# Wine 8's explorer fails on this display).
# usage: two_monitors.sh SOURCE_DIR WORK_DIR WINE_RUN... DRIVER [DRIVER ARGS...]
#   (WINE_RUN: wine-run.sh with its options and the architecture; the prefix is WORK_DIR's)
set -eu
src=$1 work=$2
shift 2
. "$src/cmake/wine-env.sh"
. "$src/cmake/x-display.sh"
rm -rf "$work"
mkdir -p "$work"
work=$(cd "$work" && pwd)
Xorg=$(command -v Xorg || true)
if [ -z "$Xorg" ] || [ ! -f /usr/lib/xorg/modules/drivers/dummy_drv.so ]; then
    echo "two_monitors.sh: needs Xorg and its dummy driver (xserver-xorg-core, xserver-xorg-video-dummy)"
    exit 1
fi
conf=$work/xorg.conf
{
    for n in 0 1; do
        printf 'Section "Device"\n  Identifier "card%s"\n  Driver "dummy"\n  VideoRam 32000\nEndSection\n' "$n"
    done
    printf 'Section "Monitor"\n  Identifier "monitor0"\n  HorizSync 5.0-1000.0\n  VertRefresh 5.0-200.0\n'
    printf '  Modeline "1280x1024" 109.62 1280 1336 1472 1664 1024 1025 1028 1054\nEndSection\n'
    printf 'Section "Monitor"\n  Identifier "monitor1"\n  HorizSync 5.0-1000.0\n  VertRefresh 5.0-200.0\n'
    printf '  Modeline "1024x768" 63.50 1024 1072 1176 1328 768 771 775 798\nEndSection\n'
    for n in 0 1; do
        mode=1280x1024
        [ "$n" = 1 ] && mode=1024x768
        printf 'Section "Screen"\n  Identifier "screen%s"\n  Device "card%s"\n  Monitor "monitor%s"\n' "$n" "$n" "$n"
        printf '  DefaultDepth 24\n  SubSection "Display"\n    Depth 24\n    Modes "%s"\n    Virtual %s\n' "$mode" "$(echo $mode | tr x ' ')"
        printf '  EndSubSection\nEndSection\n'
    done
    printf 'Section "ServerLayout"\n  Identifier "layout"\n  Screen 0 "screen0" 0 0\n'
    printf '  Screen 1 "screen1" RightOf "screen0"\n  Option "Xinerama" "on"\nEndSection\n'
    printf 'Section "ServerFlags"\n  Option "AutoAddDevices" "false"\n  Option "AutoEnableDevices" "false"\nEndSection\n'
} >"$conf"

numfile=$work/display
"$Xorg" -config "$conf" -displayfd 3 -noreset -nolisten tcp -logfile "$work/Xorg.log" \
    3>"$numfile" </dev/null >/dev/null 2>&1 &
xorg=$!
if ! pw_wait_until "$xorg" 150 test -s "$numfile"; then
    echo "two_monitors.sh: Xorg did not start (see $work/Xorg.log)"
    exit 1
fi
DISPLAY=:$(tr -d '\n' <"$numfile")
export DISPLAY

# The run: wine-run.sh ... ARCH, then the prefix, then the driver.
run_args=
while [ $# -gt 0 ]; do
    case "$1" in
    win32 | win64)
        arch=$1
        run_args="$run_args $1"
        shift
        break
        ;;
    *)
        run_args="$run_args $1"
        shift
        ;;
    esac
done
pw_wine_env "$arch" "$work/prefix"
status=0
if pw_make_prefix >/dev/null 2>&1; then
    for value in UseXRandR UseXVidMode; do
        "$PW_WINE_BOOT_LOADER" reg.exe add 'HKCU\Software\Wine\X11 Driver' /v "$value" \
            /t REG_SZ /d N /f >/dev/null 2>&1 || true
    done
    "$PW_WINESERVER" -w
    # shellcheck disable=SC2086 # the runner's words
    $run_args "$WINEPREFIX" "$@" || status=$?
else
    echo "two_monitors.sh: could not make the prefix"
    status=1
fi
"$PW_WINESERVER" -k 2>/dev/null || true
"$PW_WINESERVER" -w 2>/dev/null || true
kill "$xorg" 2>/dev/null || true
wait "$xorg" 2>/dev/null || true
exit "$status"
