#!/bin/sh
# gifplay on the screen, as a skin author sees it, against gifinfo --compose:
#  1. paused, opaque, at the corner: the window shows frame 0's composed picture exactly;
#  2. playing, centred, transparent: the title moves on, the picture on the screen is the
#     composed frame the title names wherever that is not the key colour, and the key colour
#     itself never reaches the screen (the chequer shows through instead).
# usage: gifplay_screenshot.sh SOURCE_DIR WORK_DIR GIFINFO GIFPLAY ARCH PREFIX [EXIT_STATUS_EXE]
# EXIT_STATUS_EXE (pw_exit_status.exe) makes gifinfo's status the one Windows gives it.
set -eu
src=$1 work=$2 gifinfo=$3 gifplay=$4 arch=$5 prefix=$6 status_exe=${7:-}
. "$src/cmake/wine-env.sh"
. "$src/cmake/x-display.sh"
pw_wine_env "$arch" "$prefix"
own_xvfb=
if [ -z "${DISPLAY:-}" ] && ! pw_use_shared_xvfb "$(pw_xvfb_file)"; then
  pw_start_xvfb
  own_xvfb=$PW_XVFB_PID
fi
run="$src/cmake/wine-run.sh ${status_exe:+--exit-status=$status_exe} $arch $prefix"
im=/usr/bin
rm -rf "$work"
mkdir -p "$work"
player=
fail=0

# The player is the loader itself, started here: it ends by being killed, so its status
# says nothing and no runner stands between it and the kill.
stop_player() {
  if [ -n "$player" ]; then
    kill "$player" 2>/dev/null || true
    wait "$player" 2>/dev/null || true
    player=
  fi
}
finish() {
  stop_player
  if [ -n "$own_xvfb" ]; then
    "$PW_WINESERVER" -w || true
    kill "$own_xvfb" 2>/dev/null || true
  fi
}
trap finish EXIT

# The title of gifplay's window for a file, once it is there.
title_of() {
  xwininfo -root -tree 2>/dev/null | sed -n "s/.*\"\($1 - frame [^\"]*\)\".*/\1/p" | head -n 1
}
has_window() { [ -n "$(title_of "$1")" ]; }
wait_for_window() {
  if ! pw_wait_until "$player" 300 has_window "$1"; then
    echo "gifplay: no window for $1 after 30 s"; exit 1
  fi
}
frame_in_title() {
  echo "$1" | sed -n 's/.* - frame \([0-9]*\)\/.*/\1/p'
}

# ---- 1. paused, opaque, at the corner ----
skin=skin8
$run "$gifinfo" --compose "$work/$skin" "$src/assets/$skin.gif" >/dev/null
"$PW_WINE_LOADER" "$gifplay" --paused --corner --opaque --at 40,40 "$src/assets/$skin.gif" &
player=$!
wait_for_window "$skin.gif"
size=$("$im/identify" -format "%wx%h" "$work/$skin/frame-0.bmp")
# The picture reaches the screen a moment after the window: looked at until it is frame 0's
# or five seconds have passed.
paused_shows_frame0() {
  import -window root "$work/paused.png"
  "$im/convert" "$work/paused.png" -crop "$size+40+40" +repage "$work/paused-picture.png"
  diff=$("$im/compare" -metric AE "$work/paused-picture.png" "$work/$skin/frame-0.bmp" null: 2>&1 || true)
  [ "$diff" = 0 ]
}
pw_wait_until "$player" 50 paused_shows_frame0 || true
title=$(title_of "$skin.gif")
stop_player
echo "paused: '$title'; $diff pixels differ from the composed frame 0 ($size)"
[ "$diff" = 0 ] || fail=1
case "$title" in
*"frame 1/10"*"Corner, Opaque, Loop - paused") ;;
*) echo "paused: unexpected title"; fail=1 ;;
esac

# ---- 2. playing, centred, transparent ----
skin=skin7 # 217 x 281, 400 ms a frame: still long enough to catch one between two looks
$run "$gifinfo" --compose "$work/$skin" "$src/assets/$skin.gif" >"$work/$skin.keys"
key=$(sed -n '1s/.*"key": "\(#[0-9a-f]*\)".*/\1/p' "$work/$skin.keys")
"$PW_WINE_LOADER" "$gifplay" --at 40,40 "$src/assets/$skin.gif" &
player=$!
wait_for_window "$skin.gif"
# Fixed pauses here, not waits: the title names a new frame a moment before its picture is on
# the screen, and nothing but the pixels, which are what is judged, tells when it is. A look
# half a frame or more after a change sees the picture settled.
sleep 1
first=$(frame_in_title "$(title_of "$skin.gif")")
checked=0
tries=0
# The client is 400 x 329 (the picture and a 24-pixel margin): the picture sits at 91, 24.
while [ "$checked" -lt 2 ] && [ "$tries" -lt 60 ]; do
  tries=$((tries + 1))
  before=$(frame_in_title "$(title_of "$skin.gif")")
  import -window root "$work/playing.png"
  after=$(frame_in_title "$(title_of "$skin.gif")")
  [ -n "$before" ] && [ "$before" = "$after" ] || continue
  n=$((before - 1))
  "$im/convert" "$work/playing.png" -crop 217x281+131+64 +repage "$work/shown-$checked.png"
  # Our picture with its key colour see-through, laid over what the screen shows: where the
  # tree is, nothing may change.
  "$im/convert" "$work/shown-$checked.png" \( "$work/$skin/frame-$n.bmp" -transparent "$key" \) \
    -composite "$work/expected-$checked.png"
  diff=$("$im/compare" -metric AE "$work/shown-$checked.png" "$work/expected-$checked.png" null: 2>&1 || true)
  keyed=$("$im/convert" "$work/shown-$checked.png" -fill white +opaque "$key" -fill black \
          -opaque "$key" -format "%[fx:(1-mean)*w*h]" info:)
  echo "playing: frame $before shown; $diff pixels differ inside the tree, $keyed of key colour"
  [ "$diff" = 0 ] && [ "$keyed" = 0 ] || fail=1
  checked=$((checked + 1))
  sleep 0.9
done
last=$(frame_in_title "$(title_of "$skin.gif")")
stop_player
if [ "$checked" -lt 2 ]; then
  echo "playing: could not catch a steady frame"; fail=1
fi
if [ "$first" = "$last" ]; then
  echo "playing: the title stayed on frame $first"; fail=1
fi
exit $fail
