#!/bin/sh
# The full-screen saver: one borderless window over the screen, which outlives
# SDL's start-up report of the pointer and its first five seconds, and ends with
# exit code 0 on a key, on a click at once, and on a quick move after five seconds.
program=$1
. "$(dirname "$0")/saver_common.inc"

# An empty settings folder: the default document, with the built-in picture.
settings=$work/settings
mkdir -p "$settings"

start_saver "$settings" "the first run"
if [ -n "$window" ]; then
  geometry=$(xdotool getwindowgeometry "$window")
  screen=$(xdotool getdisplaygeometry | tr ' ' 'x')
  echo "$geometry" | grep -q "Position: 0,0" || problem "saver window not at (0, 0): $geometry"
  echo "$geometry" | grep -q "Geometry: $screen" || problem "saver window does not cover $screen: $geometry"
fi
# The saver's five seconds run on its own clock, which starts with its first frame
# and may fall behind the wall clock on a loaded machine; the first picture is
# only built once they are over, so its showing says they are.
sleep 6.5
wait_for_picture 90 || { alive && problem "the first run: no picture within 90 s"; }
end_by_key "the first run, after five seconds"

start_saver "$settings" "a click"
sleep 0.5
xdotool click 1
finish $pid "a click in the first second" 60

# The pointer where a move of it is one.
xdotool mousemove 300 300
start_saver "$settings" "a move"
sleep 6
wait_for_picture 90 || { alive && problem "a move: no picture within 90 s"; }
xdotool mousemove_relative 40 30
finish $pid "a quick move after five seconds" 60

exit $fail
