#!/bin/sh
# The same frames on Direct3D 9 as on Linux: the frame renderer of the Windows
# build under Wine draws each stock style (and one style multisampled, as the
# saver's device is after its window's first size notification) as the Linux
# build's renderer does at the same time and size.
#
# Not byte for byte: the two C libraries' sines and cosines differ in the last
# bit, and the caption's letters come from two rasterisers (FreeType's through
# Wine's D3DX, and our own). Measured here: outside the caption no channel
# differs by more than 1/255; the caption brings the mean difference to 0.0025
# and, with both frames blurred (sigma 3 pixels), the largest to 0.125. The bounds below leave room above that and
# still fail a frame of another style or time, a picture shifted by a pixel or
# a caption moved by a few.
#
#   frames_wine.sh WAVELUME_SCR WINE_PREFIX LINUX_BUILD
program=$1
prefix=$2
linux_build=$3
. "$(dirname "$0")/wine.inc"

windows_renderer=$(dirname "$program")/tools/frame_renderer.exe
linux_renderer=$linux_build/tools/frame_renderer
[ -x "$linux_renderer" ] || {
  echo "SKIP: no Linux frame renderer at $linux_renderer (build the Linux tree there, or point WAVELUME_LINUX_BUILD at one)"
  exit 77
}
[ -f "$windows_renderer" ] || { echo "no frame renderer beside the program: $windows_renderer"; exit 1; }

# 800 x 480 shows the 4:3 built-in photograph with bars at both sides; at 12 s
# the caption is near the top, nearly opaque.
size=800x480
time=12
# Ten frames a driven second rather than the renderer's fifty: the same frame on
# both sides, at a fifth of the cost (the Windows renderer runs under Wine).
fps=10
caption_rows=50
max_mean=0.008
max_outside=0.06
max_blurred=0.2

# Per pixel the largest difference of the three channels, 0 to 1.
channel_difference() {
  $im_convert "$1" "$2" -compose difference -composite -separate -evaluate-sequence max "$3"
}
# "mean outside blurred" of two frames: the mean difference; the largest below
# the caption's rows; the largest once both are blurred.
frame_figures() {
  channel_difference "$1" "$2" "$work/difference.png"
  mean=$($im_convert "$work/difference.png" -format "%[fx:mean]" info:)
  outside=$($im_convert "$work/difference.png" -crop "${size%x*}x$((${size#*x} - caption_rows))+0+$caption_rows" +repage \
    -format "%[fx:maxima]" info:)
  $im_convert "$1" "$2" -blur 0x3 "$work/blurred.png"
  channel_difference "$work/blurred-0.png" "$work/blurred-1.png" "$work/difference.png"
  blurred=$($im_convert "$work/difference.png" -format "%[fx:maxima]" info:)
  echo "$mean $outside $blurred"
}
# True when the figures are within the bounds.
figures_close() {
  echo "$1" | awk -v m="$max_mean" -v o="$max_outside" -v b="$max_blurred" '{ exit !($1 <= m && $2 <= o && $3 <= b) }'
}

# name style [option]: the frame of both renderers, $work/linux-NAME.png and
# $work/windows-NAME.png. The Windows ones run in the background (see below).
linux_frame() {
  (cd "$work" && "$linux_renderer" --style "$2" --time $time --fps $fps --size $size $3 --out "linux-$1.png" > /dev/null) ||
    problem "the Linux renderer failed for $1"
}
windows_frame() {
  (cd "$work" && win "$windows_renderer" --style "$2" --time $time --fps $fps --size $size $3 --out "windows-$1.png" \
    > "windows-$1.out" 2>&1) || echo "$1" >> "$work/windows-failed"
}

frames="0 1 2 3 4 5 6 7 ms0"
style_of() { echo "${1#ms}"; }
option_of() { case $1 in ms*) echo --multisample ;; esac; }

say "rendering $size at $time s with both renderers"
for f in $frames; do linux_frame "$f" "$(style_of "$f")" "$(option_of "$f")"; done
# Each Wine run is mostly Wine's start: a few at a time.
running_now=0
for f in $frames; do
  windows_frame "$f" "$(style_of "$f")" "$(option_of "$f")" &
  running_now=$((running_now + 1))
  if [ $running_now -ge 3 ]; then wait; running_now=0; fi
done
wait
[ ! -f "$work/windows-failed" ] ||
  problem "the Windows renderer failed for: $(tr '\n' ' ' < "$work/windows-failed")$(tail -n 3 "$work"/windows-*.out)"

# The bounds must tell frames apart: two styles of the same renderer, and a
# frame shifted by one pixel, are far outside them.
if [ -f "$work/linux-0.png" ] && [ -f "$work/linux-1.png" ]; then
  figures=$(frame_figures "$work/linux-0.png" "$work/linux-1.png")
  ! figures_close "$figures" || problem "two styles' frames pass as the same (mean, outside, blurred: $figures)"
  $im_convert "$work/linux-0.png" -roll +1+0 "$work/shifted.png"
  figures=$(frame_figures "$work/linux-0.png" "$work/shifted.png")
  ! figures_close "$figures" || problem "a frame shifted by one pixel passes as the same ($figures)"
fi

for f in $frames; do
  [ -f "$work/linux-$f.png" ] && [ -f "$work/windows-$f.png" ] || { problem "no pair of frames for $f"; continue; }
  figures=$(frame_figures "$work/linux-$f.png" "$work/windows-$f.png")
  echo "frame $f: mean $(echo "$figures" | cut -d' ' -f1), largest outside the caption $(echo "$figures" | cut -d' ' -f2), largest blurred $(echo "$figures" | cut -d' ' -f3)"
  figures_close "$figures" ||
    problem "frame $f differs beyond the bounds (mean $max_mean, outside the caption $max_outside, blurred $max_blurred)"
done
exit $fail
