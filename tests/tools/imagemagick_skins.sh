#!/bin/sh
# ImageMagick, a decoder and compositor that is not ours, on the committed skins:
# frame counts, screen sizes, delays, and that every coalesced frame is opaque exactly
# where the mask is black (for the keyed skins; the others are opaque throughout).
# usage: imagemagick_skins.sh ASSET_DIR WORK_DIR
set -eu
assets=$1 work=$2
mkdir -p "$work"
im=/usr/bin
fail=0
# The screen sizes are the program's own (one {width, height} per skin in its table).
sizes=$(grep -o '{[0-9]*, [0-9]*}' "$(dirname "$0")/../../app/SkinSizes.h" | tr -d '{},')
# skin frames delay keyed
for row in "1 8 10 1" "2 5 20 0" "3 8 10 0" "4 20 0 1" "5 50 7 1" "6 7 20 0" "7 16 40 1" "8 10 4 1"; do
  set -- $row
  n=$1 frames=$2 delay=$3 keyed=$4
  set -- $(echo "$sizes" | sed -n "${n}p")
  w=$1 h=$2
  gif=$assets/skin$n.gif
  got=$("$im/identify" -format "%n %W %H %T\n" "$gif" | head -n 1)
  if [ "$got" != "$frames $w $h $delay" ]; then
    echo "skin $n: identify says '$got', want '$frames $w $h $delay'"; fail=1
  fi
  "$im/convert" "$assets/mask$n.bmp" -negate -alpha off -colorspace gray "$work/want$n.png"
  i=0
  while [ "$i" -lt "$frames" ]; do
    "$im/convert" "$gif[0-$i]" -coalesce -delete 0--2 -alpha extract "$work/alpha$n.png"
    if [ "$keyed" = 1 ]; then
      diff=$("$im/compare" -metric AE "$work/alpha$n.png" "$work/want$n.png" null: 2>&1 || true)
    else
      diff=$("$im/convert" "$work/alpha$n.png" -threshold 99% -format "%[fx:(1-mean)*w*h]" info:)
    fi
    if [ "$diff" != 0 ]; then
      echo "skin $n frame $i: $diff pixels differ from the outline"; fail=1
    fi
    i=$((i + 1))
  done
  echo "skin $n: $frames frames checked"
done
exit $fail
