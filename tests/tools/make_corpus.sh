#!/bin/sh
# Writes a corpus of GIFs made by ImageMagick (an encoder that is not ours) into DIR.
set -eu
dir=$1
mkdir -p "$dir"
im=/usr/bin/convert  # an unrelated 'convert' may come first on PATH
for pic in rose logo wizard granite netscape; do
  "$im" "$pic:" "$dir/$pic.gif"
done
"$im" rose: -interlace GIF "$dir/rose-interlaced.gif"
"$im" -size 37x23 xc:white -fill red -draw "circle 18,11 18,2" -transparent white "$dir/transparent.gif"
"$im" -size 1x1 xc:black "$dir/one-pixel.gif"
"$im" -size 200x10 gradient:black-white -colors 2 "$dir/two-colours.gif"
# An animation with partial frames, several disposals and delays, looping 3 times.
"$im" -loop 3 -delay 7 -dispose none -size 40x30 xc:navy \
  -delay 12 -dispose background -page 40x30+5+4 -size 10x8 xc:gold \
  -delay 300 -dispose previous -page 40x30+20+10 -size 12x12 xc:green \
  -delay 0 -dispose none -page 40x30+0+0 -size 40x30 plasma:fractal -colors 64 \
  "$dir/animated.gif"
"$im" -delay 20 -loop 0 rose: \( rose: -rotate 90 \) \( rose: -flop \) -layers optimize \
  "$dir/rose-optimized.gif"
echo "corpus in $dir"
