#!/bin/sh
# The preview: drawn by a child window inside the X11 window whose id the command
# line gives, following that window's size, ending with exit code 0 when it is
# destroyed. A window id that does not exist ends the run at once.
program=$1
host_tool=$(dirname "$program")/tools/make_x_window
. "$(dirname "$0")/common.inc"

# The child's geometry as "WxH+X+Y", empty when there is none.
child_geometry() {
  xwininfo -children -id "$1" 2>/dev/null | awk '/^ +0x[0-9a-f]+ / { for (i = 1; i <= NF; i++) if ($i ~ /^[0-9]+x[0-9]+\+/) { print $i; exit } }'
}
# Whether the child has the geometry $2; keeps the last one seen in $geometry.
child_is() {
  geometry=$(child_geometry "$1")
  [ "$geometry" = "$2" ]
}

mkfifo "$work/control"
"$host_tool" 320 240 < "$work/control" > "$work/id" &
host=$!
started $host
exec 3> "$work/control"
wait_until 30 test -s "$work/id"
parent=$(cat "$work/id")
[ -n "$parent" ] || { echo "the host window was not made within 30 s"; exit 1; }

"$program" /p "$parent" 3>&- &
pid=$!
started $pid
wait_until 60 child_is "$parent" "320x240+0+0" ||
  problem "within 60 s the preview child is '$geometry', not 320x240+0+0"

xdotool windowsize "$parent" 400 300
wait_until 60 child_is "$parent" "400x300+0+0" ||
  problem "within 60 s of the resize the preview child is '$geometry', not 400x300+0+0"
running $pid || problem "the preview ended before its window"

# The host destroys its window.
exec 3>&-
wait $host
finish $pid "the destruction of its window" 60

# The window is gone before the preview starts.
"$program" /p "$parent" &
pid=$!
started $pid
finish $pid "a window that does not exist" 60

exit $fail
