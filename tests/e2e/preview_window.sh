#!/bin/sh
# The preview: drawn by a child window inside the X11 window whose id the command
# line gives, following that window's size, ending with exit code 0 when it is
# destroyed. A window id that does not exist ends the run at once.
program=$1
host_tool=$(dirname "$program")/tools/make_x_window
fail=0
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The child's geometry as "WxH+X+Y", empty when there is none.
child_geometry() {
  xwininfo -children -id "$1" 2>/dev/null | awk '/^ +0x[0-9a-f]+ / { for (i = 1; i <= NF; i++) if ($i ~ /^[0-9]+x[0-9]+\+/) { print $i; exit } }'
}

mkfifo "$work/control"
"$host_tool" 320 240 < "$work/control" > "$work/id" &
host=$!
exec 3> "$work/control"
for i in $(seq 1 50); do
  [ -s "$work/id" ] && break
  sleep 0.1
done
parent=$(cat "$work/id")
[ -n "$parent" ] || { echo "the host window was not made"; exit 1; }

"$program" /p "$parent" 3>&- &
pid=$!
geometry=""
for i in $(seq 1 50); do
  geometry=$(child_geometry "$parent")
  [ -n "$geometry" ] && break
  sleep 0.1
done
[ "$geometry" = "320x240+0+0" ] || { echo "preview child is '$geometry', not 320x240+0+0"; fail=1; }

xdotool windowsize "$parent" 400 300
for i in $(seq 1 50); do
  geometry=$(child_geometry "$parent")
  [ "$geometry" = "400x300+0+0" ] && break
  sleep 0.1
done
[ "$geometry" = "400x300+0+0" ] || { echo "preview child is '$geometry' after the resize, not 400x300+0+0"; fail=1; }
kill -0 $pid 2>/dev/null || { echo "the preview ended before its window"; fail=1; }

# The host destroys its window.
exec 3>&-
wait $host
for i in $(seq 1 50); do
  kill -0 $pid 2>/dev/null || break
  sleep 0.1
done
if kill -0 $pid 2>/dev/null; then
  echo "the preview did not end with its window"
  kill $pid
  fail=1
fi
wait $pid
rc=$?
[ $rc -eq 0 ] || { echo "the preview ended with exit code $rc"; fail=1; }

# The window is gone before the preview starts.
timeout 20 "$program" /p "$parent"
rc=$?
[ $rc -eq 0 ] || { echo "a preview into a missing window exited $rc"; fail=1; }

exit $fail
