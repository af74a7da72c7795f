#!/bin/sh
# Two monitors side by side on an X server of its own (the dummy video driver, two
# outputs placed by xrandr): the full-screen saver covers the primary one, and one
# extra window, painted, covers exactly the second. Skips (77) where such a server
# cannot run.
program=$1
skip() { echo "SKIP: $*"; exit 77; }

[ "$(id -u)" -eq 0 ] || skip "the dummy-driver X server needs root"
command -v Xorg >/dev/null || skip "no Xorg"
command -v xrandr >/dev/null || skip "no xrandr"
ls /usr/lib/xorg/modules/drivers/dummy_drv.so >/dev/null 2>&1 || skip "no dummy video driver"

work=$(mktemp -d)
server=""
cleanup() {
  [ -n "$server" ] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

number=""
for n in $(seq 50 99); do
  if [ ! -e "/tmp/.X$n-lock" ] && [ ! -e "/tmp/.X11-unix/X$n" ]; then
    number=$n
    break
  fi
done
[ -n "$number" ] || skip "no free display number"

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

Xorg ":$number" -config "$work/xorg.conf" -logfile "$work/xorg.log" -noreset -nolisten tcp \
  -novtswitch -sharevts > "$work/xorg.out" 2>&1 &
server=$!
DISPLAY=":$number"
export DISPLAY
ready=""
for i in $(seq 1 100); do
  kill -0 "$server" 2>/dev/null || break
  xrandr -q >/dev/null 2>&1 && { ready=1; break; }
  sleep 0.1
done
if [ -z "$ready" ]; then
  tail -n 5 "$work/xorg.out"
  skip "the dummy-driver X server did not start"
fi

xrandr --addmode DUMMY1 800x600 &&
  xrandr --output DUMMY0 --mode 1024x768 --pos 0x0 --output DUMMY1 --mode 800x600 --pos 1024x0 ||
  skip "xrandr cannot place two outputs"
# A full query makes the server report the new layout to every client.
xrandr -q | grep -q "^DUMMY1 connected 800x600+1024+0" || skip "the second output did not come up"

fail=0
"$program" /s &
pid=$!
windows=""
for i in $(seq 1 50); do
  windows=$(xdotool search --name '^Corvane' 2>/dev/null | wc -l)
  [ "$windows" -ge 2 ] && break
  sleep 0.1
done
sleep 0.5
main=0
extra=0
for w in $(xdotool search --name '^Corvane' 2>/dev/null); do
  geometry=$(xdotool getwindowgeometry "$w" | tr -d '\n')
  case "$geometry" in
    *"Position: 0,0 "*"Geometry: 1024x768"*) main=$((main + 1)) ;;
    *"Position: 1024,0 "*"Geometry: 800x600"*) extra=$((extra + 1)) ;;
    *) echo "unexpected window: $geometry"; fail=1 ;;
  esac
done
[ $main -eq 1 ] || { echo "$main saver windows over the primary monitor, not 1"; fail=1; }
[ $extra -eq 1 ] || { echo "$extra extra windows over the second monitor, not 1"; fail=1; }

# The extra window shows the window-frame colour, not what lay beneath.
pixel=$(import -display ":$number" -window root -crop 1x1+1400+300 txt:- 2>/dev/null | tail -n 1)
echo "$pixel" | grep -q "#646464" || { echo "second monitor shows $pixel"; fail=1; }

xdotool key a
for i in $(seq 1 50); do
  kill -0 $pid 2>/dev/null || break
  sleep 0.1
done
if kill -0 $pid 2>/dev/null; then
  echo "the saver did not end on a key"
  kill $pid
  fail=1
fi
wait $pid
rc=$?
[ $rc -eq 0 ] || { echo "the saver exited $rc"; fail=1; }
exit $fail
