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
# skin frames width height delay keyed
for row in "1 8 89 162 10 1" "2 5 150 200 20 0" "3 8 180 200 10 0" "4 20 150 200 0 1" \
           "5 50 190 225 7 1" "6 7 342 211 20 0" "7 16 217 281 40 1" "8 10 320 240 4 1"; do
  set -- $row
  n=$1 frames=$2 w=$3 h=$4 delay=$5 keyed=$6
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
