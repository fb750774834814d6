#!/bin/sh
# ImageMagick, a reader that is not ours, on the committed icon: the five sizes in
# order, and in each picture a fir the right way up and in the right colours: hard-edged
# alpha, see-through corners, centred, nearly as tall as the picture, a warm gold star
# on its top row, the brown trunk on its bottom row, and mostly green between.
# usage: imagemagick_icon.sh ICON
set -eu
ico=$1
im=/usr/bin
fail=0
pixels=$(mktemp)
trap 'rm -f "$pixels"' EXIT

if ! got=$("$im/identify" -format "%wx%h " "$ico" 2>&1); then
  echo "identify cannot read the icon: $got"
  exit 1
fi
if [ "$got" != "16x16 24x24 32x32 48x48 256x256 " ]; then
  echo "identify lists '$got'"
  exit 1
fi

i=0
for size in 16 24 32 48 256; do
  if ! "$im/convert" "${ico}[$i]" -depth 8 "txt:$pixels"; then
    echo "icon $size: ImageMagick cannot read it"
    fail=1
    i=$((i + 1))
    continue
  fi
  verdict=$(awk -v size="$size" '
    /^[0-9]+,[0-9]+: \(/ {
      split($1, xy, /[,:]/)
      x = xy[1] + 0; y = xy[2] + 0
      v = $2; gsub(/[()]/, "", v); split(v, c, ",")
      r = c[1] + 0; g = c[2] + 0; b = c[3] + 0; a = c[4] + 0
      if (a != 0 && a != 255) soft++
      if (a == 0) {
        if ((x == 0 || x == size - 1) && (y == 0 || y == size - 1)) clear++
        next
      }
      n++
      if (g > r && g > b) green++
      if (n == 1 || x < x0) x0 = x
      if (n == 1 || x > x1) x1 = x
      if (n == 1 || y < y0) { y0 = y; tr = tg = tb = tn = 0 }
      if (y == y0) { tr += r; tg += g; tb += b; tn++ }
      if (n == 1 || y > y1) { y1 = y; br = bg = bb = bn = 0 }
      if (y == y1) { br += r; bg += g; bb += b; bn++ }
    }
    END {
      if (n == 0) { print "nothing opaque"; exit }
      tr /= tn; tg /= tn; tb /= tn; br /= bn; bg /= bn; bb /= bn
      bad = ""
      if (soft) bad = bad " " soft " pixels half see-through;"
      if (clear != 4) bad = bad " corners not see-through;"
      if (n * 5 < size * size) bad = bad " only " n " pixels opaque;"
      if (x0 + x1 - (size - 1) > 2 || (size - 1) - (x0 + x1) > 2) bad = bad " not centred (" x0 ".." x1 ");"
      if ((y1 - y0 + 1) * 4 < size * 3) bad = bad " rows " y0 ".." y1 " only;"
      if (!(tr > tg && tg > tb && tr - tb >= 80)) bad = bad " top row not gold (" int(tr) "," int(tg) "," int(tb) ");"
      if (!(br > bg && bg > bb && br - bb < 80)) bad = bad " bottom row not bark (" int(br) "," int(bg) "," int(bb) ");"
      if (green * 10 < n * 6) bad = bad " only " green " of " n " opaque pixels green;"
      print (bad == "" ? "ok" : "FAIL:" bad)
    }' "$pixels")
  echo "icon $size: $verdict"
  [ "$verdict" = ok ] || fail=1
  i=$((i + 1))
done
exit $fail
