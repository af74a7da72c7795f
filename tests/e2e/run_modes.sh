#!/bin/sh
# The run modes that end by themselves. /a does nothing and exits 0; /i, when it
# cannot make Wavelume the screen saver (here ~/.xscreensaver is a folder), tells
# the user in a message box and then exits 0 once it is answered.
program=$1
. "$(dirname "$0")/common.inc"

for switches in "/a" "/a 123"; do
  "$program" $switches &
  pid=$!
  started $pid
  finish $pid "$switches" 60
done

mkdir -p "$work/home/.xscreensaver"
HOME=$work/home "$program" /i > "$work/install.out" 2>&1 &
pid=$!
started $pid
if ! window_of $pid '^ERROR$' 60; then
  if ended $pid; then problem "/i ended without an error box: $(cat "$work/install.out")"
  else problem "no install error box showed within 60 s"; fi
else
  # Return answers the box once it has the focus; it goes again should the box
  # not have taken the first.
  answered() {
    ended $pid && return 0
    timeout 10 xdotool windowfocus --sync "$window" 2>/dev/null
    xdotool key Return
    wait_until 5 ended $pid
  }
  wait_until 60 answered || problem "Return did not answer the install error box within 60 s"
fi
finish $pid "/i" 30

exit $fail
