#!/bin/sh
# Two monitors side by side on an X server of its own (the dummy video driver, two
# outputs placed by xrandr): the full-screen saver covers the primary one, and one
# extra window, painted, covers exactly the second, with the primary on the left
# at (0, 0) and on the right of the second. Skips (77) where such a server cannot
# run.
program=$1
skip() { echo "SKIP: $*"; exit 77; }

[ "$(id -u)" -eq 0 ] || skip "the dummy-driver X server needs root"
command -v Xorg >/dev/null || skip "no Xorg"
command -v xrandr >/dev/null || skip "no xrandr"
ls /usr/lib/xorg/modules/drivers/dummy_drv.so >/dev/null 2>&1 || skip "no dummy video driver"

. "$(dirname "$0")/common.inc"

# The server is asked to end, so that it takes its lock file and socket along.
server=""
stop_server() {
  [ -n "$server" ] || return 0
  kill "$server" 2>/dev/null
  wait_until 30 ended "$server" || kill -9 "$server" 2>/dev/null
  wait "$server" 2>/dev/null
  server=""
}
trap 'stop_server; cleanup' EXIT

cat > "$work/xorg.conf" <<'EOF'
Section "Device"
  Identifier "dummy"
  Driver "dummy"
  VideoRam 256000
EndSection
Section "Monitor"
  Identifier "monitor"
  HorizSync 5.0-1000.0
  VertRefresh 5.0-200.0
EndSection
Section "Screen"
  Identifier "screen"
  Device "dummy"
  Monitor "monitor"
  DefaultDepth 24
  SubSection "Display"
    Depth 24
    Virtual 2048 1024
  EndSubSection
EndSection
Section "ServerFlags"
  Option "AutoAddDevices" "false"
  Option "DontVTSwitch" "true"
EndSection
EOF

# The server takes a free display number itself and writes it to the file on its
# descriptor 3 once it takes connections: no other server started at the same
# moment can take the same one. Tried again a few times should it not come up.
server_up() { ended "$server" || grep -q '^[0-9][0-9]*$' "$work/display"; }
number=""
for attempt in 1 2 3; do
  : > "$work/display"
  Xorg -displayfd 3 -config "$work/xorg.conf" -logfile "$work/xorg.log" -noreset -nolisten tcp \
    -novtswitch -sharevts 3> "$work/display" > "$work/xorg.out" 2>&1 &
  server=$!
  if wait_until 60 server_up && running "$server"; then
    number=$(head -n 1 "$work/display")
    DISPLAY=":$number"
    export DISPLAY
    wait_until 30 eval 'xrandr -q > /dev/null 2>&1' && break
  fi
  echo "the dummy-driver X server did not come up (attempt $attempt):"
  tail -n 5 "$work/xorg.out"
  stop_server
  number=""
  sleep 1
done
[ -n "$number" ] || skip "the dummy-driver X server did not start"

xrandr --addmode DUMMY1 800x600 || skip "xrandr cannot give the second output a mode"

# place primary-position second-position: DUMMY0 (1024 x 768) is the primary
# monitor, DUMMY1 (800 x 600) the second.
place() {
  xrandr --output DUMMY0 --mode 1024x768 --pos "$1" --primary --output DUMMY1 --mode 800x600 --pos "$2" ||
    skip "xrandr cannot place two outputs"
  # A full query makes the server report the new layout to every client.
  xrandr -q | grep -q "^DUMMY1 connected 800x600+$(echo "$2" | tr x +)" || skip "the second output did not come up"
}

# layout what primary-position second-position: the saver's one window over the
# primary monitor, one extra window, painted, over the second, and a key ends it.
layout() {
  what=$1
  main_at="Position: $(echo "$2" | tr x ,) "
  extra_at="Position: $(echo "$3" | tr x ,) "
  "$program" /s &
  pid=$!
  started $pid
  # Counts the saver's windows over the primary monitor ($main) and over the
  # second ($extra), and keeps the geometry of any other in $others; true when
  # there are one and one and no other.
  count_windows() {
    main=0
    extra=0
    others=""
    for w in $(visible_windows $pid '^Corvane'); do
      geometry=$(xdotool getwindowgeometry "$w" 2>/dev/null | tr -d '\n')
      case "$geometry" in
        *"$main_at"*"Geometry: 1024x768"*) main=$((main + 1)) ;;
        *"$extra_at"*"Geometry: 800x600"*) extra=$((extra + 1)) ;;
        *) others="$others [$geometry]" ;;
      esac
    done
    [ $main -eq 1 ] && [ $extra -eq 1 ] && [ -z "$others" ]
  }
  layout_or_end() { ended $pid || count_windows; }
  say "$what: waiting for the saver's windows on display :$number (up to 60 s)"
  wait_until 60 layout_or_end
  running $pid || problem "$what: the saver ended before its windows showed"

  # The extra window shows the window-frame colour, not what lay beneath.
  x=$(( $(echo "$3" | cut -dx -f1) + 400 ))
  second_pixel() { import -window root -crop 1x1+$x+300 txt:- 2>/dev/null | tail -n 1; }
  frame_coloured() { ended $pid || second_pixel | grep -q "#646464"; }
  wait_until 30 frame_coloured || problem "$what: second monitor shows $(second_pixel) after 30 s"

  # Still so once the saver runs.
  count_windows
  [ $main -eq 1 ] || problem "$what: $main saver windows over the primary monitor, not 1"
  [ $extra -eq 1 ] || problem "$what: $extra extra windows over the second monitor, not 1"
  [ -z "$others" ] || problem "$what: unexpected windows:$others"

  if running $pid; then
    xdotool key a
    finish $pid "a key" 60
  else
    wait $pid
    problem "$what: the saver ended by itself with exit code $?"
  fi
}

place 0x0 1024x0
layout "the primary on the left" 0x0 1024x0
# An X11 desktop may put its primary monitor anywhere, not only at (0, 0).
place 800x0 0x0
layout "the primary on the right" 800x0 0x0
exit $fail
