#!/bin/sh
# The interactive window of the settings: "Enable Interactive Mode" opens it beside
# the dialog, its title counts frames per second, the mouse stirs the fluid,
# closing it gives the dialog back, and it opens again. A settings run also ends
# on SIGTERM. A screenshot goes to $WAVELUME_SHOTS (default: e2e-shots beside the
# program).
program=$1
here=$(dirname "$0")
close_window="$(dirname "$program")/tools/close_x_window"
shots=${WAVELUME_SHOTS:-$(dirname "$program")/e2e-shots}
mkdir -p "$shots"
. "$here/common.inc"
. "$here/settings_helpers"

home=$work
export HOME="$home" XDG_CONFIG_HOME="$home/config"
mkdir -p "$XDG_CONFIG_HOME/Wavelume"
# A configuration that has been used: no greeting.
printf '%s' '<xml><files></files><settings><detail>15000</detail><sort>none</sort><start>first</start>' \
  '<text>$shortname$</text><used_before>1</used_before></settings><fluids><fluid><name>Pool</name>' \
  '<imagewarp>reflective</imagewarp><border>reflect</border><diffusion>5.0</diffusion>' \
  '<viscosity>1.0</viscosity><color>highlights</color><bgcolor>0 0 0</bgcolor><time>30</time>' \
  '<gravity>0</gravity><sprites><sprite>cross</sprite></sprites></fluid></fluids></xml>' \
  > "$XDG_CONFIG_HOME/Wavelume/wavelume.xml"
cp "$XDG_CONFIG_HOME/Wavelume/wavelume.xml" "$home/before.xml"

"$program" &
pid=$!
started $pid
say "waiting for the configuration dialog (up to 60 s)"
dialog=$(wait_window '^Wavelume Screensaver Configuration$')
[ -n "$dialog" ] || { echo "no configuration dialog"; exit 1; }
settle

# Whether window $1 shows more than the black of the loading screen.
window_lit() {
  import -window "$1" -resize 32x32! "$work/window.png" 2>/dev/null &&
    convert "$work/window.png" -colorspace Gray -format '%[fx:mean]' info: | awk '{ exit !($1 > 0.05) }'
}
for round in 1 2; do
  click_at "$dialog" 249 105   # Enable Interactive Mode
  say "round $round: waiting for the interactive window (up to 60 s)"
  if ! window_of $pid '^Corvane' 60; then
    echo "round $round: no interactive window"
    fail=1
    break
  fi
  # The title counts frames once a second of the window's clock has passed.
  wait_until 60 window_exists '^Corvane 0\.5f [0-9]+fps$' ||
    problem "round $round: the title did not show the frame rate within 60 s"
  geometry=$(xwininfo -id "$window" | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w "x" h}')
  [ "$geometry" = "640x480" ] || problem "round $round: interactive window is $geometry"
  # Input does not end it: a click and a quick stroke of the mouse.
  xdotool mousemove --window "$window" 200 200 mousedown 1
  for x in 240 280 320 360 400 440; do xdotool mousemove --window "$window" $x 240; sleep 0.05; done
  xdotool mouseup 1
  xdotool key a
  sleep 0.5
  window_exists '^Corvane' || problem "round $round: input ended the interactive window"
  if [ $round -eq 1 ]; then
    # The first picture is built after five seconds of the window's clock, which
    # a loaded machine may run behind the wall clock: its showing says they passed.
    say "round 1: waiting for the picture in the interactive window (up to 90 s)"
    wait_until 90 window_lit "$window" || problem "round 1: the interactive window showed no picture within 90 s"
    xdotool mousemove --window "$window" 150 300
    for x in 200 260 320 380 440 500; do xdotool mousemove --window "$window" $x 260; sleep 0.03; done
    sleep 0.3
    import -window root -crop 1000x700+0+0 "$shots/interactive_window.png" || echo "no screenshot"
  fi
  "$close_window" "$window"
  wait_gone '^Corvane' || problem "round $round: the interactive window did not close within 60 s"
  running $pid || { problem "round $round: closing the interactive window ended the program"; break; }
  window_exists '^Wavelume Screensaver Configuration$' || problem "round $round: the dialog went too"
  settle
done

# The dialog takes input again: Escape is Cancel, which ends the run unsaved.
focus "$dialog"
xdotool key Escape
expect_end "Cancel after the interactive window" || fail=1
cmp -s "$XDG_CONFIG_HOME/Wavelume/wavelume.xml" "$home/before.xml" || problem "the file changed without OK"

# A request to end, with nothing but the dialog open.
"$program" &
pid=$!
started $pid
wait_window '^Wavelume Screensaver Configuration$' > /dev/null || problem "no dialog for SIGTERM"
kill -TERM $pid
expect_end "SIGTERM" || fail=1

exit $fail
