#!/bin/sh
# The saver over configuration files it cannot use, or only in part, and
# stopped by signals while it saves its resume position. Each run ends with
# exit code 0 on a key (or by the signal); a file the saver has no business
# rewriting comes out byte for byte as it went in, and one it saves stays whole.
program=$1
. "$(dirname "$0")/saver_common.inc"

pics=$work/pics
mkdir -p "$pics"
$im_convert -size 640x480 gradient:red-blue "$pics/a.jpg"
$im_convert -size 500x400 gradient:white-black -colorspace Gray "$pics/b.jpg"
$im_convert -size 400x300 plasma:fractal "$pics/c.jpg"
sources="<path>$pics/a.jpg</path><path>$pics/b.jpg</path><path>$pics/c.jpg</path>"
settings=$work/settings
xml=$(config_file "$settings")
mkdir -p "$settings/Wavelume"

# Runs the saver on the file as it is for $2 seconds, checks that some picture
# shows when $3 is "picture", ends it with a key and compares the file. The saver
# reads its configuration before it makes its window.
run_unchanged() {
  cp "$xml" "$work/before.xml"
  start_saver "$settings" "$1"
  sleep "$2"
  if [ "$3" = picture ]; then
    wait_for_picture 90 || problem "$1: no picture within $2 + 90 s"
  fi
  end_by_key "$1"
  cmp -s "$xml" "$work/before.xml" || problem "$1: the configuration file was changed"
  [ "$(left_over_temp_files "$settings")" -eq 0 ] || problem "$1: temporary files left beside the configuration"
}

# Files that are no configuration: the built-in settings apply, the file stays.
printf 'garbage <<<>>> &&& <xml' > "$xml"
run_unchanged "garbage" 1
: > "$xml"
run_unchanged "an empty file" 1
printf '<xml></xml>' > "$xml"
run_unchanged "a bare root" 1
head -c 10485760 /dev/zero | tr '\0' 'g' > "$xml"
run_unchanged "10 MB of garbage" 1

# More nodes than the document holds (thousands of pictures listed one by one):
# read in part (so without the styles at its end, and with a negative detail),
# shown, and never saved over, though its start setting asks for the resume
# position.
{
  printf '<xml><settings><detail>-5</detail><sort>none</sort><start>-1</start></settings><files>%s' "$sources"
  i=0
  while [ $i -lt 12000 ]; do
    printf '<path>%s/missing%d.jpg</path>' "$pics" $i
    i=$((i + 1))
  done
  printf '</files><fluids>%s</fluids></xml>' "$(style Last 1)"
} > "$xml"
run_unchanged "a file too large to read whole" 7 picture

# Styles with numbers the fluid cannot use, unknown keywords, a negative time and
# a detail far above the largest grid; "first" keeps the file as it is.
bad_numbers=$(style "Bad numbers" 0 "<diffusion>nan</diffusion><viscosity>inf</viscosity><gravity>1e38</gravity><bgcolor>nan 0 -1e30</bgcolor>")
unknown=$(style Unknown -5 "<imagewarp>wobbly</imagewarp><border>bouncy</border><color>plaid</color><sprites><sprite>dragon</sprite></sprites>")
huge=$(style Huge 0 "<diffusion>1e30</diffusion><viscosity>-1e30</viscosity><gravity>100</gravity>")
write_config "$settings" "$sources" 999999999 first "$bad_numbers$unknown$huge"
cp "$xml" "$work/before.xml"
start_saver "$settings" "bad styles"
wait_for_picture 90 || problem "bad styles: no picture within 90 s"
# Time 0 keeps the pictures coming: the screen must keep showing one.
after=0
for t in 4 6; do
  sleep $t
  after=$((after + t))
  alive || break
  is_loading_screen "$(screen_signature)" && problem "bad styles: no picture $after s after the first"
done
end_by_key "bad styles"
cmp -s "$xml" "$work/before.xml" || problem "bad styles: the configuration file was changed"

# Stopped by a signal around the first resume-position saves (the first picture
# is chosen from 5 s on, the next right after it; time 0 keeps them coming): the
# file is the old one or a new one, whole. SIGTERM asks the saver to quit, which
# it does as on a key.
saved_a_position() { ! alive || start_setting "$settings" | grep -qE '^[0-9]+$'; }
for signal in TERM KILL; do
  write_config "$settings" "$sources" 15000 -1 "$(style Quick 0)"
  start_saver "$settings" "SIG$signal"
  say "SIG$signal: waiting for the first resume-position save (up to 90 s)"
  wait_until 90 saved_a_position && alive || problem "SIG$signal: no resume position saved within 90 s"
  kill -$signal $pid
  if ! wait_until 60 ended $pid; then
    problem "SIG$signal: the saver did not end within 60 s"
    kill -9 $pid
  fi
  wait $pid 2>/dev/null
  rc=$?
  case $signal/$rc in
    TERM/0 | KILL/137) ;;
    *) problem "SIG$signal: the saver ended with exit code $rc" ;;
  esac
  tr -d '\r\n' < "$xml" | grep -q "^<xml><folders></folders><files>$sources</files>.*<name>Quick</name>.*</fluids></xml>$" ||
    problem "SIG$signal: the configuration file is damaged: $(head -c 300 "$xml")"
  start_setting "$settings" | grep -qE '^-?[0-9]+$' || problem "SIG$signal: the start setting is no number"
done

exit $fail
