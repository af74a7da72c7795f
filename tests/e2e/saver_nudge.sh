#!/bin/sh
# A nudge is not a move: with the pointer resting where the saver's window
# appears, a one-pixel move after the first five seconds leaves the saver running
# (the window's first report of the pointer tells it where the pointer rests);
# sixty pixels end it.
program=$1
. "$(dirname "$0")/saver_common.inc"

settings=$work/settings
mkdir -p "$settings"

xdotool mousemove 300 300
start_saver "$settings" "a nudge"
# The first picture is built once the five seconds are over, so its showing says
# they are, however slow the machine.
wait_for_picture 90 || { alive && problem "a nudge: no picture within 90 s"; }
xdotool mousemove_relative 1 0
# An end on a move comes within a frame or two; two seconds of life say there was none.
if wait_until 2 ended $pid; then
  wait $pid
  problem "a one-pixel nudge ended the saver"
else
  xdotool mousemove_relative 60 0
  finish $pid "a sixty-pixel move" 60
fi
exit $fail
