#!/bin/sh
# The animator's composed frames (gifinfo --compose) against ImageMagick's coalesced ones.
# On the committed skins the two agree by design wherever ImageMagick's frame is opaque;
# where it is see-through (never drawn, or cleared by disposal 2), ours holds the background
# colour, which is the key colour that --compose reports. So each of our frames must equal
# ImageMagick's frame laid over that key colour, and a frame without key must be opaque in
# ImageMagick's as well. The same holds for animations with two-colour transparent frames.
# Then two animations made by ImageMagick show where the two differ by design.
# usage: compose_vs_imagemagick.sh ASSET_DIR WORK_DIR GIFINFO [WRAPPER...]
set -eu
assets=$1 work=$2 gifinfo=$3
shift 3
im=/usr/bin
fail=0
rm -rf "$work"
mkdir -p "$work"
# compare NAME GIF [WRAPPER...]: every composed frame of GIF against ImageMagick's coalesced
# one.
compare() {
  name=$1 gif=$2
  shift 2
  dir=$(echo "$name" | tr ' ' -)
  ours=$work/ours-$dir theirs=$work/theirs-$dir keys=$work/keys-$dir.txt
  mkdir -p "$theirs"
  if ! "$@" "$gifinfo" --compose "$ours" "$gif" >"$keys"; then
    echo "$name: gifinfo --compose failed"; fail=1; return
  fi
  "$im/convert" "$gif" -coalesce "$theirs/frame-%d.png"
  frames=$("$im/identify" -format "%n\n" "$gif" | head -n 1)
  lines=$(wc -l <"$keys")
  if [ "$lines" -ne "$frames" ]; then
    echo "$name: $lines frames composed, ImageMagick has $frames"; fail=1; return
  fi
  i=0
  while [ "$i" -lt "$frames" ]; do
    key=$(sed -n "$((i + 1))p" "$keys" | sed -n 's/.*"key": "\(#[0-9a-f]*\)".*/\1/p')
    if [ -z "$key" ]; then
      # No key colour: ImageMagick's frame is opaque everywhere and equal to ours.
      seen=$("$im/convert" "$theirs/frame-$i.png" -alpha extract -threshold 99% \
             -format "%[fx:(1-mean)*w*h]" info:)
      if [ "$seen" != 0 ]; then
        echo "$name frame $i: no key reported but $seen pixels see-through in ImageMagick's"
        fail=1
      fi
      key=black
    fi
    diff=$("$im/compare" -metric AE "$ours/frame-$i.bmp" \
           \( "$theirs/frame-$i.png" -background "$key" -alpha remove -alpha off \) \
           null: 2>&1 || true)
    if [ "$diff" != 0 ]; then
      echo "$name frame $i: $diff pixels differ from ImageMagick's over $key"; fail=1
    fi
    i=$((i + 1))
  done
  echo "$name: $frames frames compared"
}
for n in 1 2 3 4 5 6 7 8; do
  compare "skin $n" "$assets/skin$n.gif" "$@"
done
# Two-colour frames whose transparent colour is not white, over an opaque first frame:
# hand-made ones with the transparent index 0 and 1, and ImageMagick's own (its see-through
# entry is black).
python3 "$(dirname "$0")/two_colour_gifs.py" "$work"
"$im/convert" -size 8x6 xc:red \( -size 8x6 xc:none -fill blue -draw "rectangle 2,1 5,4" \) \
  -set delay 10 -loop 0 "$work/two-colour-imagemagick.gif"
for g in two-colour-key0 two-colour-key1 two-colour-imagemagick; do
  compare "$g" "$work/$g.gif" "$@"
done
pixels() { # FILE X... : the colours of pixels (X, 0)
  f=$1
  shift
  for x in "$@"; do "$im/convert" "$f" -format "%[pixel:p{$x,0}] " info:; done
}
# Restore-to-previous on a full-screen frame: a rebuild starts on that frame, so what lay
# beneath it is not replayed and the background shows; ImageMagick restores frame 0.
"$im/convert" -size 3x1 xc:red \( -size 3x1 xc:lime -set dispose previous \) \
  \( -size 1x1 xc:blue -set page 3x1+2+0 \) -set delay 10 "$work/previous.gif"
# Without a key colour the backdrop is not used: the window colour shows around frame 0;
# ImageMagick fills with the backdrop.
"$im/convert" -size 1x1 xc:red -set page 3x1+1+0 "$work/backdrop.gif"
for g in previous backdrop; do
  if ! "$@" "$gifinfo" --compose "$work/$g" "$work/$g.gif" >/dev/null; then
    echo "$g.gif: gifinfo --compose failed"; fail=1
  fi
done
set -- $(pixels "$work/previous/frame-2.bmp" 0 1 2)
window=$1
theirs=$("$im/convert" "$work/previous.gif" -coalesce -delete 0--2 -format \
         "%[pixel:p{0,0}] %[pixel:p{1,0}] %[pixel:p{2,0}]" info:)
echo "restore-to-previous, frame 2: ours $*, ImageMagick's $theirs"
if [ "$2" != "$window" ] || [ "$3" != "srgb(0,0,255)" ] || [ "$window" = "srgb(255,0,0)" ] ||
   [ "$theirs" != "srgb(255,0,0) srgb(255,0,0) srgb(0,0,255)" ]; then
  fail=1
fi
set -- $(pixels "$work/backdrop/frame-0.bmp" 0 1 2)
theirs=$("$im/convert" "$work/backdrop.gif" -coalesce -format "%[pixel:p{0,0}]" info:)
echo "backdrop without key: ours $*, ImageMagick's background $theirs"
if [ "$1" != "$window" ] || [ "$2" != "srgb(255,0,0)" ] || [ "$3" != "$window" ] ||
   [ "$theirs" != "srgb(255,0,0)" ]; then
  fail=1
fi
exit $fail
