#!/bin/sh
# The saver draws. Run under the X server of `make test`: once the first picture
# is up the screen is neither black nor of one colour, and during the caption's
# visible half-minute its white letters, with the black shadow two pixels below
# and right of them, appear in the caption band at the top. Then the headless
# frame renderer's frames of three stock styles show the looks of their styles.
program=$1
. "$(dirname "$0")/saver_common.inc"
renderer=$(dirname "$program")/tools/frame_renderer

# "mean standard-deviation" of the picture's brightness, 0 to 1.
brightness() {
  $im_convert "$1" -colorspace Gray -format "%[fx:mean] %[fx:standard_deviation]" info:
}

# True when the shot is neither black nor of one colour.
looks_drawn() {
  brightness "$1" | awk '{ exit !($1 > 0.05 && $2 > 0.03) }'
}

# Counts, in the rectangle WxH+X+Y, the white pixels whose neighbour two pixels
# right and down is much darker: the caption's letters over their shadow.
shadowed_white() {
  $im_convert "$1" -crop "$2" +repage -colorspace Gray -depth 8 txt:- | awk -F'[,:() ]+' '
    NR > 1 { v[$1 "," $2] = $4; if ($1 > w) w = $1; if ($2 > h) h = $2 }
    END {
      n = 0
      for (y = 0; y + 2 <= h; y++) for (x = 0; x + 2 <= w; x++)
        if (v[x "," y] >= 225 && v[(x + 2) "," (y + 2)] + 60 < v[x "," y]) n++
      print n
    }'
}

# --- The saver under the X server -------------------------------------------
# A configuration folder of its own: the default document, nothing of the user's.
mkdir -p "$work/config"
start_saver "$work/config" "the saver"
# A screenshot of the whole screen in shot.png; true when it shows a picture.
shot_is_drawn() { import -window root "$work/shot.png" 2>/dev/null && looks_drawn "$work/shot.png"; }
drawn_or_end() { ! alive || shot_is_drawn; }
captioned_or_end() {
  ! alive || { shot_is_drawn && [ "$(shadowed_white "$work/shot.png" 600x30+15+13)" -gt 40 ]; }
}
# The first picture is loaded from the fifth second on; the caption is at more
# than half strength at the top from 7.5 s to 22.5 s of each minute of the saver's
# clock, which a loaded machine may run behind the wall clock.
sleep 6
say "waiting for the first picture (up to 90 s)"
if wait_until 90 drawn_or_end && alive; then
  say "waiting for the caption at the top (up to 70 s)"
  wait_until 70 captioned_or_end && alive ||
    { alive && problem "no caption letters in the caption band within 70 s of the first picture"; }
elif alive; then
  problem "the screen stayed black or uniform for 90 s: $(brightness "$work/shot.png")"
fi
end_by_key "the saver"

# --- Frames of the headless renderer -----------------------------------------
render() {
  "$renderer" --style "$1" --time 9 --size 320x240 --out "$work/style$1.png" >/dev/null ||
    { problem "the frame renderer failed for style $1"; rendered=0; }
}
# The mean saturation of a frame, 0 to 1.
saturation() {
  $im_convert "$1" -colorspace HSL -channel G -separate -format "%[fx:mean]" info:
}
if [ -x "$renderer" ]; then
  rendered=1
  render 0 # Shimmering Pool: the photograph under highlights
  render 2 # Colourfull Fountain: tinted by the dye's hue
  render 3 # Smooth Bedding: satin halves the picture and adds light
  render 6 # Slideshow: the photograph as it is (its first cross-fade starts at 10 s)
  if [ $rendered -eq 1 ]; then
    for s in 0 2 3 6; do
      looks_drawn "$work/style$s.png" || { echo "style $s: black or uniform"; fail=1; }
    done
    pool=$(brightness "$work/style0.png" | cut -d' ' -f1)
    show=$(brightness "$work/style6.png" | cut -d' ' -f1)
    satin=$(brightness "$work/style3.png" | cut -d' ' -f1)
    awk -v a="$pool" -v b="$show" 'BEGIN { d = a - b; exit !(d < 0.03 && d > -0.03) }' ||
      { echo "highlights on calm dye should barely change the picture: $pool against $show"; fail=1; }
    awk -v a="$satin" -v b="$show" 'BEGIN { exit !(a < b * 0.9) }' ||
      { echo "satin should darken the picture: $satin against $show"; fail=1; }
    awk -v a="$(saturation "$work/style2.png")" -v b="$(saturation "$work/style6.png")" 'BEGIN { exit !(a > b + 0.1) }' ||
      { echo "the fountain's hues should be more saturated than the photograph"; fail=1; }
  fi
else
  echo "no frame renderer at $renderer"
  fail=1
fi

exit $fail
