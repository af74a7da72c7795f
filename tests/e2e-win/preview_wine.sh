#!/bin/sh
# The Windows preview under Wine: /p <pane> puts its window inside the display
# settings' 152 x 112 pane (the preview host's), of the pane's size, draws
# nothing outside it, and ends with exit code 0 when the host goes.
#
# Wine 8 shows no Direct3D drawing in a child window on the screen: a plain
# Direct3D 9 program clearing a child window of its own to red leaves it black
# there. What the preview draws is therefore seen by the unit tests, which read
# the device's back buffer, and by the full-screen run; here it is where the
# window is and how it lives and ends.
program=$1
prefix=$2
. "$(dirname "$0")/wine.inc"
host_tool=$(dirname "$program")/tools/preview_host.exe

mkfifo "$work/control"
win "$host_tool" < "$work/control" > "$work/host.out" &
host=$!
started $host
exec 3> "$work/control"
wait_until 60 test -s "$work/host.out"
pane=$(head -n 1 "$work/host.out" | tr -d '\r\n')
[ -n "$pane" ] || { echo "the preview host made no window within 60 s"; exit 1; }

# The pane's child windows as the host lists them now, one "WxH pid" a line.
ends() { grep -c '^end' "$work/host.out"; }
ends_past() { [ "$(ends)" -gt "$1" ]; }
pane_children() {
  before=$(ends)
  echo >&3
  wait_until 30 ends_past "$before" || { echo "no answer"; return; }
  tr -d '\r' < "$work/host.out" | awk -v n="$before" '/^end/ { block++; next } block == n && /^[0-9]+x[0-9]+ /'
}
[ -z "$(pane_children)" ] || problem "the pane has children before the preview starts"

frame=$(visible_window "" '^preview host$')
[ -n "$frame" ] || { echo "the preview host's window is not on the screen"; exit 1; }
set -- $(xwininfo -id "$frame" | awk '/Absolute upper-left X/ { x = $4 } /Absolute upper-left Y/ { y = $4 } END { print x, y }')
margin_crop=10x10+$(($1 + 5))+$(($2 + 5))

# Without the control pipe's writing end: the host must see its input end. (A
# redirection on a function call would leave a saved copy of it open.)
(exec 3>&- "$repo/scripts/wine-run" "$prefix" "$scr" /p "$pane") > "$work/preview.out" 2>&1 &
pid=$!
started $pid
alive() { running $pid; }
child_or_end() { ! alive || pane_children | grep -q '^152x112 '; }
say "waiting for the preview's window in the pane (up to 60 s)"
if wait_until 60 child_or_end && alive; then
  [ "$(pane_children | wc -l)" -eq 1 ] || problem "the pane has more than the preview's window: $(pane_children)"
  # Nothing of the preview outside the pane, no window of its own elsewhere on
  # the screen: its windows are all made by the time its child is in the pane.
  import -window root "$work/shot.png" 2>/dev/null
  $im_convert "$work/shot.png" -crop "$margin_crop" +repage -format '%[fx:int(255*mean.r)] %[fx:int(255*mean.g)] %[fx:int(255*mean.b)]' info: |
    awk '{ exit !($1 == 48 && $2 == 80 && $3 == 128) }' || problem "the preview drew over the host's margin"
  [ -z "$(visible_windows "$pid" '.' | while read -r w; do xwininfo -id "$w" | grep -q 'Width: 1$' || echo "$w"; done)" ] ||
    problem "the preview showed a window of its own outside the pane"
  alive || problem "the preview ended by itself: $(tail -n 5 "$work/preview.out")"
else
  problem "no 152x112 window of the preview in the pane within 60 s, or it ended: $(pane_children) $(tail -n 5 "$work/preview.out")"
fi

# The host destroys its windows.
exec 3>&-
finish $host "the end of its input (the preview host)" 60
finish $pid "the destruction of its pane" 60
no_crash_report "the preview"
exit $fail
