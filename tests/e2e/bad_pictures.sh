#!/bin/sh
# The saver over a catalogue full of pictures it cannot use (empty, text,
# damaged data, a header claiming 60000 x 60000, 16-bit, missing) between ones
# it can (cut short, shown as far as it goes; grey, CMYK, RGBA, palette, grey
# PNG, a folder named with spaces
# and non-ASCII letters, a folder of thousands of tiny pictures): it keeps
# showing pictures, keeps saving its resume position, its memory stays flat
# over the cross-fades, and a key ends it. Then a key in the first second, and
# one while the loader decodes a picture whose header claims 9000 x 9000.
program=$1
. "$(dirname "$0")/saver_common.inc"

pics=$work/pics
mkdir -p "$pics"
cd "$pics" || exit 1
$im_convert -size 640x480 gradient:red-blue good.jpg
: > empty.jpg
echo "not a picture" > text.jpg
head -c 3000 good.jpg > cut_short.jpg
cp good.jpg damaged.jpg
# A stretch of the entropy-coded data overwritten: bad Huffman codes.
head -c 400 /dev/zero | tr '\0' 'Z' | dd of=damaged.jpg bs=1 seek=2000 conv=notrunc 2>/dev/null
# The frame header's height and width (after the marker, length and precision).
claim() {
  cp "$1" "$3"
  offset=$(LC_ALL=C grep -obUaP "$2" "$3" | head -n 1 | cut -d: -f1)
  printf "$4" | dd of="$3" bs=1 seek=$((offset + 5)) conv=notrunc 2>/dev/null
}
claim good.jpg '\xff\xc0' huge.jpg '\352\140\352\140'
$im_convert -size 500x400 gradient:white-black -colorspace Gray grey.jpg
$im_convert -size 500x400 gradient:yellow-cyan -colorspace CMYK cmyk.jpg
$im_convert -size 300x200 gradient:green-white PNG48:deep.png
$im_convert -size 300x200 gradient:red-none PNG32:rgba.png
$im_convert -size 300x200 gradient:blue-white -colors 16 PNG8:palette.png
$im_convert -size 300x200 gradient:black-white -colorspace Gray -depth 8 PNG:grey.png
mkdir "with space ü日本"
$im_convert -size 400x300 plasma:fractal "with space ü日本/fotø 1.jpg"
# Thousands of tiny pictures: one file repeated, then split apart.
mkdir -p many/one many/two
$im_convert -size 8x8 xc:orange tiny.jpg
cp tiny.jpg repeated
for i in 1 2 3 4 5 6 7 8 9 10 11; do cat repeated repeated > doubled && mv doubled repeated; done
size=$(wc -c < tiny.jpg)
split -b "$size" -a 4 --additional-suffix=.jpg repeated many/one/p
split -b "$size" -a 4 --additional-suffix=.jpg repeated many/two/q
rm repeated
[ "$(ls many/one | wc -l)" -eq 2048 ] || problem "the tiny pictures were not made"
$im_convert -size 640x480 gradient:red-blue -interlace Plane progressive.jpg
claim progressive.jpg '\xff\xc2' claims_9000.jpg '\043\050\043\050'
cd "$work" || exit 1

sources=""
for f in empty.jpg text.jpg cut_short.jpg damaged.jpg huge.jpg missing.jpg grey.jpg deep.png cmyk.jpg rgba.png \
  palette.png grey.png "with space ü日本" many; do
  sources="$sources<path>$pics/$f</path>"
done
settings=$work/settings
write_config "$settings" "$sources" 15000 -1 "$(style Quick 1)"
xml=$(config_file "$settings")

# Blocks of a megabyte or more straight from the system and back to it when freed,
# so the resident memory follows what the saver holds rather than what the
# allocator keeps for later.
export MALLOC_MMAP_THRESHOLD_=1048576
start_saver "$settings" "bad pictures"
unset MALLOC_MMAP_THRESHOLD_
# Times count from the first picture, which a loaded machine may be slow to build.
wait_for_picture 90 || problem "bad pictures: the loading screen still shows after 90 s"
say "watching the pictures change (23 s or more)"
began=$(date +%s)
signatures=""
starts=""
rss_early=""
rss_late=""
early_positions=0
positions=0
distinct=0
next_shot=3
t=0
# Every choice of a picture saves a new resume position. The early reading of the
# memory waits for the third choice, which comes once the second picture is up
# and both scenes are built; the late one for at least 23 s and four choices
# more, so a leak per picture shows however slow the machine. Screenshots every
# 4 s; the loading screen must not come back.
while alive; do
  sleep 0.5
  t=$(($(date +%s) - began))
  position=$(start_setting "$settings")
  case " $starts " in *" $position "*) ;; *) starts="$starts $position" ;; esac
  positions=$(echo $starts | wc -w)
  if [ -z "$rss_early" ] && [ $t -ge 7 ] && [ "$positions" -ge 3 ]; then
    rss_early=$(rss_kb)
    early_positions=$positions
  fi
  if [ $t -ge $next_shot ]; then
    s=$(screen_signature)
    is_loading_screen "$s" && problem "bad pictures: the loading screen shows again $t s after the first picture"
    signatures="$signatures $s"
    next_shot=$((next_shot + 4))
  fi
  distinct=$(echo $signatures | tr ' ' '\n' | sort -u | wc -l)
  if [ -n "$rss_early" ] && [ $t -ge 23 ] && [ $((positions - early_positions)) -ge 4 ] && [ "$distinct" -ge 3 ]; then
    rss_late=$(rss_kb)
    break
  fi
  [ $t -lt 120 ] || break
done
end_by_key "bad pictures"

[ "$distinct" -ge 3 ] || problem "bad pictures: only $distinct different pictures on screen in $t s:$signatures"
[ "$positions" -ge 4 ] || problem "bad pictures: the resume position took only $positions values in $t s:$starts"
if [ -n "$rss_early" ] && [ -n "$rss_late" ]; then
  growth=$((rss_late - rss_early))
  echo "resident memory after $early_positions pictures were chosen: $rss_early kB, after $positions, $t s after the first: $rss_late kB"
  # Each picture is a 12 MB texture and more: a leak per picture shows at once.
  [ $growth -lt 40000 ] || problem "bad pictures: resident memory grew by $growth kB over the cross-fades"
else
  problem "bad pictures: no memory readings over four pictures or more ($positions positions in $t s:$starts)"
fi
tr -d '\r\n' < "$xml" | grep -q "<path>$pics/many</path></files>.*</fluids></xml>$" ||
  problem "bad pictures: the configuration file was damaged"
[ "$(left_over_temp_files "$settings")" -eq 0 ] || problem "bad pictures: temporary files left beside the configuration"

# A key in the first second.
start_saver "$settings" "first second"
sleep 0.3
end_by_key "a key in the first second"

# A key while the loader builds: the 9000 x 9000 picture takes a second or more to
# decode, from 5 s on, and 243 MB for its pixels alone. The release must see the
# build cancelled, not hang.
write_config "$settings" "<path>$pics/claims_9000.jpg</path>" 15000 first "$(style Quick 1)"
start_saver "$settings" "during a build"
# Nothing is loaded in the first five seconds: the window up, the baseline.
rss_before=$(rss_kb)
decoding() { ! alive || [ "$(rss_kb)" -gt $((rss_before + 200000)) ]; }
say "waiting for the decoding of the 9000 x 9000 picture (up to 60 s)"
wait_until 60 decoding || echo "during a build: the memory never showed the decoding; the key goes anyway"
end_by_key "a key during a build"

exit $fail
