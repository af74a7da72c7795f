#!/bin/sh
# The settings with an empty configuration folder: the first start greets the user
# and writes the default document with "used_before" set, byte for byte; Cancel
# after a change leaves the file as it was. The second start does not greet; the
# style chooser adds a style, the style editor opens and cancels, and OK saves.
# Screenshots of the three dialogs go to $WAVELUME_SHOTS (default: e2e-shots
# beside the program).
program=$1
here=$(dirname "$0")
shots=${WAVELUME_SHOTS:-$(dirname "$program")/e2e-shots}
mkdir -p "$shots"
. "$here/common.inc"
. "$here/settings_helpers"

home=$work
export HOME="$home" XDG_CONFIG_HOME="$home/config"
mkdir -p "$XDG_CONFIG_HOME"
file="$XDG_CONFIG_HOME/Wavelume/wavelume.xml"

# The default document as the store writes it, with the first run's mark.
expected="$home/expected.xml"
printf '%s\r\n' '<xml><folders></folders>' '<files></files>' \
  "$(printf '<settings>\t<detail>15000</detail>')" '<sort>none</sort>' '<start>-1</start>' \
  '<text>$shortname$ taken on $picdate$</text>' '<used_before>1</used_before>' '</settings>' \
  "$(printf '<fluids>\t<fluid><name>Shimmering Pool</name>')" '<imagewarp>reflective</imagewarp>' \
  '<border>reflect</border>' '<diffusion>5.000000</diffusion>' '<viscosity>1.000000</viscosity>' \
  '<color>highlights</color>' '<bgcolor>0.000000 0.000000 0.000000</bgcolor>' '<time>30</time>' \
  '<gravity>0.000000</gravity>' '<sprites><sprite>cross</sprite>' '<sprite>flock</sprite>' \
  '<sprite>bubble</sprite>' '<sprite>matrix</sprite>' '<sprite>vert_line</sprite>' \
  '<sprite>horz_line</sprite>' '<sprite>figure8</sprite>' '<sprite>explosions</sprite>' '</sprites>' \
  '</fluid>' '</fluids>' '</xml>' > "$expected"

# --- First start: the greeting, the first-run save, Cancel after a change.
"$program" &
pid=$!
started $pid
say "first start: waiting for the Welcome box (up to 60 s)"
box=$(wait_window '^Welcome$')
if [ -z "$box" ]; then
  problem "no Welcome box on the first start"
else
  cmp -s "$file" "$expected" || { problem "the first start did not write the default document:"; cat -A "$file"; }
  settle
  focus "$box"
  xdotool key Return
  wait_gone '^Welcome$' || problem "Return did not answer the Welcome box within 60 s"
fi
dialog=$(wait_window '^Wavelume Screensaver Configuration$')
if [ -z "$dialog" ]; then
  problem "no configuration dialog"
else
  settle
  shot "$dialog" "$shots/settings_dialog.png"
  click_at "$dialog" 276 59   # the caption field
  xdotool type --delay 20 "changed"
  sleep 0.3
  xdotool key Escape          # Cancel
fi
expect_end "Cancel on the first start" || fail=1
cmp -s "$file" "$expected" || problem "Cancel changed the file"

# --- Second start: no greeting; Add Style, Edit Style with Cancel, then OK.
"$program" &
pid=$!
started $pid
say "second start: waiting for the configuration dialog (up to 60 s)"
dialog=$(wait_window '^Wavelume Screensaver Configuration$')
window_exists '^Welcome$' && problem "the second start greeted again"
if [ -n "$dialog" ]; then
  settle
  click_at "$dialog" 35 137   # Add Style
  chooser=$(wait_window '^Choose A Style To Add$')
  if [ -z "$chooser" ]; then
    problem "no style chooser"
  else
    settle
    shot "$chooser" "$shots/style_chooser.png"
    click_at "$chooser" 93 12 186 89  # its first entry, "Shimmering Pool"
    wait_gone '^Choose A Style To Add$' || problem "a click did not end the chooser within 60 s"
  fi
  settle
  click_at "$dialog" 87 92    # the first style
  click_at "$dialog" 87 137   # Edit Style
  editor=$(wait_window '^Create Your Own Style!$')
  if [ -z "$editor" ]; then
    problem "no style editor"
  else
    settle
    shot "$editor" "$shots/style_editor.png"
    focus "$editor"
    xdotool key Escape
    wait_gone '^Create Your Own Style!$' || problem "Escape did not close the style editor within 60 s"
  fi
  settle
  click_at "$dialog" 249 139  # OK
else
  problem "no configuration dialog on the second start"
fi
expect_end "OK on the second start" || fail=1
styles=$(grep -c '<name>Shimmering Pool</name>' "$file")
[ "$styles" = 2 ] || problem "OK did not save the added style ($styles styles named Shimmering Pool)"
grep -q '<used_before>1</used_before>' "$file" || problem "the saved file lost used_before"

[ $fail -eq 0 ] && echo "screenshots in $shots"
exit $fail
