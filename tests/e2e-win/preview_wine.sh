#!/bin/sh
# The Windows preview under Wine: /p <pane> draws inside the display settings'
# 152 x 112 pane (the preview host's) and nowhere else, and ends with exit code
# 0 when the host goes.
program=$1
prefix=$2
. "$(dirname "$0")/wine.inc"
host_tool=$(dirname "$program")/tools/preview_host.exe

mkfifo "$work/control"
win "$host_tool" < "$work/control" > "$work/id" &
host=$!
started $host
exec 3> "$work/control"
wait_until 60 test -s "$work/id"
pane=$(tr -d '\r\n' < "$work/id")
[ -n "$pane" ] || { echo "the preview host made no window within 60 s"; exit 1; }
# The host's window on the screen: its pane is 20 pixels in from the client corner.
frame=$(visible_window "" '^preview host$')
[ -n "$frame" ] || { echo "the preview host's window is not on the screen"; exit 1; }
geometry=$(xwininfo -id "$frame" | awk '/Absolute upper-left X/ { x = $4 } /Absolute upper-left Y/ { y = $4 } END { print x, y }')
set -- $geometry
pane_crop=152x112+$(($1 + 20))+$(($2 + 20))
margin_crop=10x10+$(($1 + 5))+$(($2 + 5))

win "$scr" /p "$pane" 3>&- > "$work/preview.out" 2>&1 &
pid=$!
started $pid
alive() { running $pid; }
pane_drawn_or_end() {
  ! alive || { import -window root "$work/shot.png" 2>/dev/null &&
    $im_convert "$work/shot.png" -crop "$pane_crop" +repage "$work/pane.png" && looks_drawn "$work/pane.png"; }
}
say "waiting for the preview's picture (up to 120 s)"
wait_until 120 pane_drawn_or_end && alive ||
  problem "the pane stayed black or flat for 120 s, or the preview ended: $(tail -n 5 "$work/preview.out")"
# The host's own blue margin around the pane is untouched.
$im_convert "$work/shot.png" -crop "$margin_crop" +repage -format '%[fx:int(255*mean.r)] %[fx:int(255*mean.g)] %[fx:int(255*mean.b)]' info: |
  awk '{ exit !($1 == 48 && $2 == 80 && $3 == 128) }' || problem "the preview drew outside its pane"

# The host destroys its windows.
exec 3>&-
finish $host "the end of its input (the preview host)" 60
finish $pid "the destruction of its pane" 60
no_crash_report "the preview"
exit $fail
