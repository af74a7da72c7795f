#!/bin/sh
# Wavelume as XScreenSaver's saver. First as a hack in a host window made here:
# it draws the picture into that window, takes no notice of keys and the pointer
# (the host watches those), and ends at once, cleanly, on SIGTERM, also while a
# picture loads, and quietly when the host takes its window away. Then under the real daemon: after /i in a fresh home,
# `xscreensaver-command -activate` shows the photo and `-deactivate` ends it.
# The daemon will not start hacks as root: as root the script runs that half
# again as nobody (--daemon program folder).
daemon_only=""
if [ "$1" = --daemon ]; then
  daemon_only=$3
  shift
fi
program=$1
# As the program knows itself, so that its own /i and the host name it alike.
program=$(readlink -f "$program")
. "$(dirname "$0")/common.inc"
shots=$(dirname "$program")/e2e-shots
# What the halves share: the configuration, its copy, the start mark.
base=${daemon_only:-$work}
config_home=$base/config

im_convert=convert
[ -x /usr/bin/convert ] && im_convert=/usr/bin/convert

# Standard deviation of a window's (or the screen's) pixels: 0 for a flat one.
spread() {
  import -window "$1" -resize 64x64! "$work/spread.png" 2>/dev/null || { echo 0; return; }
  $im_convert "$work/spread.png" -colorspace Gray -format '%[fx:standard_deviation]' info:
}
shows_picture() { [ "$(spread "$1" | awk '{ print ($1 > 0.05) }')" = 1 ]; }

no_new_report() {
  for folder in "$(dirname "$program")" "${XDG_STATE_HOME:-$HOME/.local/state}/Wavelume" "$1"; do
    [ -f "$folder/error.htm" ] && [ "$folder/error.htm" -nt "$base/start-mark" ] &&
      problem "$2 wrote a crash report: $folder/error.htm"
  done
  # The saver keeps its place in the list there and writes its own line breaks.
  tr -d '\r\n\t' < "$config_home/Wavelume/wavelume.xml" | sed 's|<start>[0-9]*</start>|<start></start>|' > "$work/now.xml"
  tr -d '\r\n\t' < "$base/config.xml" | sed 's|<start>[0-9]*</start>|<start></start>|' > "$work/then.xml"
  cmp -s "$work/now.xml" "$work/then.xml" ||
    problem "$2 damaged the configuration: $(diff "$work/then.xml" "$work/now.xml")"
}

# A SIGTERM, then the hack must be gone soon with exit code 0.
terminate() {
  kill -TERM "$1"
  before=$(date +%s%N)
  finish "$1" "SIGTERM $2" 10 && say "$2: ended $(( ($(date +%s%N) - before) / 1000000 )) ms after SIGTERM"
}

# ---------------------------------------------------------------------------
# Under the real daemon

daemon_part() {
  export HOME="$1" XDG_CONFIG_HOME="$config_home"
  "$program" /i > "$work/install.out" 2>&1 || problem "/i failed: $(cat "$work/install.out")"
  grep -q -- "$program -root" "$HOME/.xscreensaver" ||
    problem "/i did not make wavelume the saver: $(cat "$work/install.out" "$HOME/.xscreensaver")"

  say "starting the XScreenSaver daemon"
  xscreensaver -no-splash > "$work/daemon.log" 2>&1 &
  daemon=$!
  started $daemon
  wait_until 30 xscreensaver-command -time > /dev/null 2>&1 || problem "the daemon did not answer"
  xscreensaver-command -activate > /dev/null 2>&1 || problem "the daemon refused to activate"

  say "waiting for the daemon's saver and its picture (up to 60 s)"
  wait_until 30 pgrep -f "^$program -*-root" > /dev/null || problem "the daemon did not start wavelume"
  saver=$(pgrep -f "^$program -*-root" | head -n 1)
  wait_until 60 shows_picture root || problem "no picture on the screen within 60 s of -activate"
  import -window root "$base/daemon.png" 2>/dev/null

  xscreensaver-command -deactivate > /dev/null 2>&1 || problem "the daemon refused to deactivate"
  before=$(date +%s%N)
  if [ -n "$saver" ]; then
    if wait_until 10 sh -c "! kill -0 $saver 2>/dev/null"; then
      say "the saver was gone $(( ($(date +%s%N) - before) / 1000000 )) ms after -deactivate"
    else
      problem "the saver did not end within 10 s of -deactivate"
    fi
  fi
  no_new_report "$HOME/.local/state/Wavelume" "the daemon's saver"
  kill "$daemon" 2>/dev/null
  wait "$daemon" 2>/dev/null
}

if [ -n "$daemon_only" ]; then
  daemon_part "$base/home"
  exit $fail
fi

# A configuration with a large picture, so a load takes a while; kept to compare.
mkdir -p "$config_home/Wavelume"
$im_convert -size 3000x2000 plasma:fractal -quality 92 "$work/big.jpg" 2>/dev/null ||
  problem "cannot make the test picture"
printf '<xml><folders></folders><files><path>%s</path></files><settings>\t<detail>2</detail>\t<sort>none</sort>\t<start>0</start>\t<text>$shortname$</text></settings><fluids></fluids></xml>' \
  "$work/big.jpg" > "$config_home/Wavelume/wavelume.xml"
cp "$config_home/Wavelume/wavelume.xml" "$work/config.xml"
touch "$work/start-mark"

# ---------------------------------------------------------------------------
# In a host window of our own

mkfifo "$work/control"
"$(dirname "$program")/tools/make_x_window" 640 480 < "$work/control" > "$work/id" &
started $!
exec 3> "$work/control"
wait_until 20 test -s "$work/id" || problem "the host window was not made"
host=$(cat "$work/id")
host_hex=$(printf '0x%x' "$host")

say "as a hack in window $host_hex: waiting for the picture (up to 60 s)"
XDG_CONFIG_HOME=$config_home XSCREENSAVER_WINDOW=$host_hex "$program" -root 3>&- &
hack=$!
started $hack
wait_until 60 shows_picture "$host" || problem "no picture in the host's window within 60 s"
mkdir -p "$shots" && import -window "$host" "$shots/xscreensaver_hack.png" 2>/dev/null

# The host makes its window larger: the picture and the caption follow.
xdotool windowsize "$host" 1000 700
right_part_shows() {
  import -window "$host" -crop 200x500+780+100 +repage -resize 32x32! "$work/right.png" 2>/dev/null || return 1
  [ "$($im_convert "$work/right.png" -colorspace Gray -format '%[fx:standard_deviation]' info: | awk '{ print ($1 > 0.05) }')" = 1 ]
}
wait_until 30 right_part_shows || problem "the picture did not spread over the host's larger window within 30 s"
import -window "$host" "$shots/xscreensaver_hack_resized.png" 2>/dev/null

# Keys, clicks and a long move: the host's business, not the hack's.
xdotool mousemove 10 10 mousemove 600 400 click 1 key a 2>/dev/null
! wait_until 2 ended $hack || problem "the hack ended on input"
terminate $hack "the hack"
no_new_report "$work" "the hack"

# SIGTERM while the loader decodes: the first picture is built from 5 s on.
say "SIGTERM during the first picture's load"
XDG_CONFIG_HOME=$config_home "$program" -window-id "$host" 3>&- &
hack=$!
started $hack
sleep 5.2
terminate $hack "the hack while loading"
no_new_report "$work" "the hack while loading"

# The host takes its window away: the hack ends quietly with it.
XDG_CONFIG_HOME=$config_home "$program" -window-id "$host" 3>&- &
hack=$!
started $hack
has_child() { xwininfo -children -id "$host" 2>/dev/null | grep -q '^ *1 child'; }
wait_until 30 has_child || problem "the hack made no window inside the host's"
exec 3>&-
finish $hack "the host's window going away" 10
no_new_report "$work" "the hack whose window went"

if ! command -v xscreensaver > /dev/null; then
  problem "xscreensaver is not installed (scripts/install-deps installs it)"
elif [ "$(id -u)" -ne 0 ]; then
  mkdir "$work/home"
  daemon_part "$work/home"
elif runuser -u nobody -- test -x "$program"; then
  # nobody must reach the program, the X server's cookie and the shared folder.
  cp "$XAUTHORITY" "$work/auth"
  mkdir "$work/home"
  chown -R nobody "$work"
  runuser -u nobody -- env PATH="$PATH" DISPLAY="$DISPLAY" XAUTHORITY="$work/auth" \
    sh "$0" --daemon "$program" "$work" || fail=1
else
  say "SKIP the daemon half: the user nobody cannot run $program"
fi
[ -f "$work/daemon.png" ] && cp "$work/daemon.png" "$shots/xscreensaver_daemon.png" 2>/dev/null
exit $fail
