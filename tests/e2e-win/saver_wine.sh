#!/bin/sh
# The Windows saver under Wine: /s covers the screen with the picture and the
# moving fluid (two screenshots a moment apart differ, neither is flat), and a
# key ends it with exit code 0 and no crash report. The two screenshots go to
# e2e-shots beside the program (saver_first.png, saver_second.png).
program=$1
prefix=$2
. "$(dirname "$0")/wine.inc"
shots=$(dirname "$program")/e2e-shots
mkdir -p "$shots"

rm -rf "$app_data/Wavelume"
win "$scr" /s > "$work/saver.out" 2>&1 &
pid=$!
started $pid
alive() { running $pid; }

shot() { import -window root "$work/$1.png" 2>/dev/null; }
drawn_or_end() { ! alive || { shot first && looks_drawn "$work/first.png"; }; }
# The first picture is built from the fifth second on.
say "waiting for the first picture (up to 120 s)"
if wait_until 120 drawn_or_end && alive; then
  moved_or_end() { ! alive || { shot second && picture_difference "$work/first.png" "$work/second.png" | awk '{ exit !($1 > 0.002) }'; }; }
  wait_until 60 moved_or_end && alive || { alive && problem "the screen did not change within 60 s of the first picture"; }
  looks_drawn "$work/second.png" || problem "the second screenshot is black or flat: $(brightness "$work/second.png")"
elif alive; then
  problem "the screen stayed black or flat for 120 s: $(brightness "$work/first.png")"
else
  problem "the saver ended before it drew: $(tail -n 5 "$work/saver.out")"
fi

if alive; then
  # Input ends the run only after its first five seconds, long past by now.
  xdotool key a
  finish $pid "a key" 60
fi
no_crash_report "the saver"
for shot in first second; do
  [ -f "$work/$shot.png" ] && cp "$work/$shot.png" "$shots/saver_$shot.png"
done
exit $fail
