#!/bin/sh
# The full-screen saver: one borderless window over the screen, which outlives
# SDL's start-up report of the pointer and its first five seconds, and ends with
# exit code 0 on a key, on a click at once, and on a quick move after five seconds.
program=$1
fail=0

# Starts the saver and waits for its window; sets $pid and $window.
start_saver() {
  "$program" /s &
  pid=$!
  window=""
  for i in $(seq 1 50); do
    window=$(xdotool search --name '^Corvane' 2>/dev/null | head -n 1)
    [ -n "$window" ] && break
    sleep 0.1
  done
  [ -n "$window" ] || { echo "no saver window appeared"; fail=1; }
}

# Waits up to five seconds for the saver to end and checks its exit code.
expect_end() {
  for i in $(seq 1 50); do
    kill -0 $pid 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 $pid 2>/dev/null; then
    echo "the saver did not end on $1"
    kill $pid
    fail=1
  fi
  wait $pid
  rc=$?
  [ $rc -eq 0 ] || { echo "the saver ended on $1 with exit code $rc"; fail=1; }
}

start_saver
if [ -n "$window" ]; then
  geometry=$(xdotool getwindowgeometry "$window")
  screen=$(xdotool getdisplaygeometry | tr ' ' 'x')
  echo "$geometry" | grep -q "Position: 0,0" || { echo "saver window not at (0, 0): $geometry"; fail=1; }
  echo "$geometry" | grep -q "Geometry: $screen" || { echo "saver window does not cover $screen: $geometry"; fail=1; }
fi
sleep 6.5
if ! kill -0 $pid 2>/dev/null; then
  echo "the saver ended by itself within 6.5 s"
  fail=1
else
  xdotool key a
  expect_end "a key"
fi

start_saver
sleep 0.5
xdotool click 1
expect_end "a click in the first second"

start_saver
sleep 6
xdotool mousemove_relative 40 30
expect_end "a quick move after five seconds"

exit $fail
