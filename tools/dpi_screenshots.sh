#!/usr/bin/env bash
# The tree at 100 %, 150 % and 200 % display scaling, side by side in one picture: real
# screenshots of first runs under Wine, whose display scale is the prefix's LogPixels
# (HKCU\Control Panel\Desktop, read when a program starts; 96, 144 and 192 here).
#   tools/dpi_screenshots.sh OUT.png [SKIN]
# SKIN (1..8, default 1) is stored before each run. Uses tools/screenshot.sh with a data
# folder of its own (build/dpi-screenshots), so neither your tree's settings nor its
# prefix are touched; the single screenshots stay there.
set -eu -o pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
say() { echo "dpi_screenshots.sh: $*" >&2; }
if [ $# -lt 1 ] || [ $# -gt 2 ]; then
    say "usage: tools/dpi_screenshots.sh OUT.png [SKIN]"
    exit 2
fi
out=$1
skin=${2:-1}
if ! [[ $skin =~ ^[1-8]$ ]]; then
    say "SKIN is 1 to 8, not '$skin'"
    exit 2
fi
case "$out" in
/*) ;;
*) out=$PWD/$out ;;
esac

data=$root/build/dpi-screenshots
mkdir -p "$data"
. "$root/cmake/wine-env.sh"
. "$root/cmake/x-display.sh"
pw_wine_env win32 "$data/pinewhisk/screenshot-wineprefix"
if [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "== making the Wine prefix $WINEPREFIX (first run only)"
    pw_start_xvfb
    pw_make_prefix
    kill "$PW_XVFB_PID" 2>/dev/null || true
    unset DISPLAY
fi

reg() { "$PW_WINE_BOOT_LOADER" reg.exe "$@" >/dev/null 2>&1; }

labels=()
shots=()
for dpi in 96 144 192; do
    echo "== $dpi dpi"
    reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f
    # A first run each time: the tree stands at the bottom-right by its scaled size.
    reg delete 'HKCU\Software\Pinewhisk' /f || true
    reg add 'HKCU\Software\Pinewhisk' /v Skin /t REG_DWORD /d "$skin" /f
    "$PW_WINESERVER" -w
    XDG_DATA_HOME=$data "$root/tools/screenshot.sh" "$data/screen-$dpi.png" 4
    shots+=("$data/screen-$dpi.png")
    # (%% is a plain % in ImageMagick's labels.)
    labels+=("$((dpi * 100 / 96)) %% ($dpi dpi)")
done
reg delete 'HKCU\Control Panel\Desktop' /v LogPixels /f || true
"$PW_WINESERVER" -w

# The same bottom-right corner of each screen, as large as the tree at 200 % needs.
read -r width height < <(identify -format '%w %h\n' "${shots[0]}")
# The skin's size at 96 dpi, from the program's own table (one {width, height} per skin).
read -r w h < <(grep -o '{[0-9]*, [0-9]*}' "$root/app/SkinSizes.h" | sed -n "${skin}p" | tr -d '{},')
cw=$((w * 2 + 5 + 16))
ch=$((h * 2 + 16))
args=()
for i in 0 1 2; do
    /usr/bin/convert "${shots[$i]}" -crop "${cw}x${ch}+$((width - cw))+$((height - ch))" +repage \
        "$data/corner-$i.png"
    args+=(-label "${labels[$i]}" "$data/corner-$i.png")
done
font=()
dejavu=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf
[ -f "$dejavu" ] && font=(-font "$dejavu")
montage "${args[@]}" -tile 3x1 -geometry +12+8 -background '#202428' -fill '#e8e8e8' \
    "${font[@]}" -pointsize 15 -depth 8 "$out"
echo "== saved $out"
