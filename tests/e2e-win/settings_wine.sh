#!/bin/sh
# The Windows settings under Wine (wavelume.scr /c, as the display settings start
# it), on a desktop without a window manager and again under openbox:
# - the first start greets the user and writes the default document with the
#   first run's mark, byte for byte; pictures added through the system's open-file
#   dialog and then Cancel leave the file as it was;
# - the second start does not greet; the same pictures are added (two chosen at
#   once), the style chooser adds a style through "Do It Yourself Style!" (End
#   picks that last entry) and the style editor (one path checked, a new name),
#   the editor also opens on the selected style and cancels, "Enable Interactive
#   Mode" opens the interactive window, which draws and closes again, and OK
#   saves: the file is the one the Linux build saves for the same choices, byte
#   for byte, apart from the picture paths themselves.
# Screenshots of the three dialogs and of the interactive window go to
# e2e-shots beside the program (e2e-shots/openbox for the second pass); none may
# be dark. The files of the first start and of OK go there too, to be set beside
# the Linux build's.
program=$1
prefix=$2
. "$(dirname "$0")/wine.inc"
. "$e2e/settings_helpers"
close_tool=$(dirname "$program")/tools/close_window.exe
shots_root=$(dirname "$program")/e2e-shots

# Two small pictures and their Windows paths.
mkdir -p "$work/pics"
$im_convert -size 64x48 xc:red "$work/pics/a.jpg" && $im_convert -size 64x48 xc:blue "$work/pics/b.jpg" ||
  { echo "cannot make the test pictures"; exit 1; }
pics_windows=$(win winepath -w "$work/pics" | tr -d '\r\n')
case $pics_windows in [A-Za-z]:\\*) ;; *) echo "no Windows path for $work/pics: $pics_windows"; exit 1 ;; esac

# The default document as the store writes it, with the first run's mark; then
# with the two pictures and the style made in the editor.
lines() { printf '%s\r\n' "$@"; }
settings_part() {
  lines "$(printf '<settings>\t<detail>15000</detail>')" '<sort>none</sort>' '<start>-1</start>' \
    '<text>$shortname$ taken on $picdate$</text>' '<used_before>1</used_before>' '</settings>' \
    "$(printf '<fluids>\t<fluid><name>Shimmering Pool</name>')" '<imagewarp>reflective</imagewarp>' \
    '<border>reflect</border>' '<diffusion>5.000000</diffusion>' '<viscosity>1.000000</viscosity>' \
    '<color>highlights</color>' '<bgcolor>0.000000 0.000000 0.000000</bgcolor>' '<time>30</time>' \
    '<gravity>0.000000</gravity>' '<sprites><sprite>cross</sprite>' '<sprite>flock</sprite>' \
    '<sprite>bubble</sprite>' '<sprite>matrix</sprite>' '<sprite>vert_line</sprite>' \
    '<sprite>horz_line</sprite>' '<sprite>figure8</sprite>' '<sprite>explosions</sprite>' '</sprites>' \
    '</fluid>'
}
default_doc=$work/default.xml
{ lines '<xml><folders></folders>' '<files></files>'; settings_part; lines '</fluids>' '</xml>'; } > "$default_doc"
saved_doc=$work/saved.xml
{
  lines '<xml><folders></folders>' "<files><path>$pics_windows\\a.jpg</path>" "<path>$pics_windows\\b.jpg</path>" \
    '</files>'
  settings_part
  lines '<fluid><name>Mine</name>' '<imagewarp>reflective</imagewarp>' '<border>reflect</border>' \
    '<diffusion>5.000000</diffusion>' '<viscosity>1.000000</viscosity>' '<color>highlights</color>' \
    '<bgcolor>0.000000 0.000000 0.000000</bgcolor>' '<time>30</time>' '<gravity>0.000000</gravity>' \
    '<sprites><sprite>bubble</sprite>' '</sprites>' '</fluid>' '</fluids>' '</xml>'
} > "$saved_doc"

# The settings, started in the pictures' folder as from a shell there, so the
# system's open-file dialog opens on that folder (it starts in the current one).
start_settings() {
  (cd "$work/pics" && exec "$repo/scripts/wine-run" "$prefix" "$scr" /c) > "$1" 2>&1 &
  pid=$!
  started $pid
}

# The system's open-file dialog, on the pictures' folder: both names at once.
add_pictures() {
  click_at "$1" 87 64  # Add Picture
  open=$(wait_window '^Open$')
  [ -n "$open" ] || { problem "$pass: no open-file dialog"; return; }
  settle
  focus "$open"
  xdotool type --delay 20 '"a.jpg" "b.jpg"'
  xdotool key Return
  wait_gone '^Open$' || problem "$pass: the open-file dialog did not take the two names within 60 s"
  settle
}

# Whether window $1 shows something else now than the picture $2.
window_changed() {
  import -window "$1" "$work/now.png" 2>/dev/null &&
    [ "$($im_convert "$2" "$work/now.png" -compose difference -composite -colorspace Gray -format '%[fx:maxima]' info:)" != 0 ]
}

# Whether window $1 shows more than the black of the loading screen.
window_lit() {
  import -window "$1" -resize 32x32! "$work/window.png" 2>/dev/null &&
    $im_convert "$work/window.png" -colorspace Gray -format '%[fx:mean]' info: | awk '{ exit !($1 > 0.05) }'
}

settings_runs() {
  shots=$1
  rm -rf "$shots" "$app_data/Wavelume"
  mkdir -p "$shots"

  # --- First start: the greeting, the first-run save, Cancel after adding pictures.
  start_settings "$work/first.out"
  say "$pass: first start, waiting for the Welcome box (up to 120 s)"
  box=$(wait_window '^Welcome$' 120)
  if [ -z "$box" ]; then
    problem "$pass: no Welcome box on the first start"
  else
    cp "$config_file" "$shots/first_start.xml"
    cmp -s "$config_file" "$default_doc" || { problem "$pass: the first start did not write the default document:"; cat -A "$config_file"; }
    settle
    focus "$box"
    xdotool key Return
    wait_gone '^Welcome$' || problem "$pass: Return did not answer the Welcome box within 60 s"
  fi
  dialog=$(wait_window '^Wavelume Screensaver Configuration$')
  if [ -z "$dialog" ]; then
    problem "$pass: no configuration dialog on the first start"
  else
    settle
    shot "$dialog" "$shots/settings_dialog.png"
    add_pictures "$dialog"
    focus "$dialog"
    xdotool key Escape  # Cancel
  fi
  expect_end "Cancel on the first start" || fail=1
  cmp -s "$config_file" "$default_doc" || problem "$pass: Cancel changed the file"

  # --- Second start: pictures, a style of the user's own, the interactive window, OK.
  start_settings "$work/second.out"
  say "$pass: second start, waiting for the configuration dialog (up to 120 s)"
  dialog=$(wait_window '^Wavelume Screensaver Configuration$' 120)
  [ -n "$dialog" ] || { problem "$pass: no configuration dialog on the second start"; return; }
  window_exists '^Welcome$' && problem "$pass: the second start greeted again"
  settle
  add_pictures "$dialog"

  click_at "$dialog" 35 137  # Add Style
  chooser=$(wait_window '^Choose A Style To Add$')
  if [ -z "$chooser" ]; then
    problem "$pass: no style chooser"
  else
    settle
    shot "$chooser" "$shots/style_chooser.png"
    focus "$chooser"
    xdotool key End  # "Do It Yourself Style!"
    editor=$(wait_window '^Create Your Own Style!$')
    if [ -z "$editor" ]; then
      problem "$pass: End in the style chooser did not open the style editor"
    else
      settle
      shot "$editor" "$shots/style_editor.png"
      click_at "$editor" 180 25 276 185    # the first path, bubble
      click_at "$editor" 106 135 276 185   # the name field
      xdotool key End shift+Home
      # The keys and the click reach the editor in the order they were given.
      xdotool type --delay 20 "Mine"
      click_at "$editor" 135 171 276 185   # OK
      wait_gone '^Create Your Own Style!$' || problem "$pass: OK did not close the style editor within 60 s"
    fi
    wait_gone '^Choose A Style To Add$' || problem "$pass: the style chooser stayed open after the editor"
  fi
  settle
  click_at "$dialog" 87 92   # the first style
  click_at "$dialog" 87 137  # Edit Style
  editor=$(wait_window '^Create Your Own Style!$')
  if [ -z "$editor" ]; then
    problem "$pass: Edit Style opened no style editor"
  else
    settle
    focus "$editor"
    xdotool key Escape
    wait_gone '^Create Your Own Style!$' || problem "$pass: Escape did not close the style editor within 60 s"
  fi
  settle

  click_at "$dialog" 249 105  # Enable Interactive Mode
  say "$pass: waiting for the interactive window (up to 60 s)"
  window=$(wait_window '^Corvane')
  if [ -z "$window" ]; then
    problem "$pass: no interactive window"
  else
    wait_until 60 window_exists '^Corvane 0\.5f [0-9]+fps$' || problem "$pass: the title did not show the frame rate within 60 s"
    say "$pass: waiting for the picture in the interactive window (up to 90 s)"
    if wait_until 90 window_lit "$window"; then
      # A stir across the picture, shown once the window has drawn since.
      import -window "$window" "$work/before_stir.png" 2>/dev/null
      xdotool mousemove --window "$window" 150 300
      for x in 200 260 320 380 440 500; do xdotool mousemove --window "$window" $x 260; done
      wait_until 30 window_changed "$window" "$work/before_stir.png" ||
        problem "$pass: the interactive window did not change within 30 s of the stir"
      # From the screen, where the drawing is, at the window's place.
      place=$(xwininfo -id "$window" | awk '/Absolute upper-left X/ { x = $4 } /Absolute upper-left Y/ { y = $4 }
        /Width:/ { w = $2 } /Height:/ { h = $2 } END { print w "x" h "+" x "+" y }')
      import -window root -crop "$place" +repage "$shots/interactive_window.png" || echo "no screenshot"
    else
      problem "$pass: the interactive window showed no picture within 90 s"
    fi
    win "$close_tool" Corvane || problem "$pass: close_window found no interactive window"
    wait_gone '^Corvane' || problem "$pass: the interactive window did not close within 60 s"
    running $pid || problem "$pass: closing the interactive window ended the program"
    window_exists '^Wavelume Screensaver Configuration$' || problem "$pass: the dialog went with the interactive window"
    settle
  fi
  click_at "$dialog" 249 139  # OK
  expect_end "OK on the second start" || fail=1
  cp "$config_file" "$shots/saved.xml"
  cmp -s "$config_file" "$saved_doc" || {
    problem "$pass: OK saved another file than the one expected:"
    diff "$saved_doc" "$config_file" | cat -A
  }
  no_crash_report "the settings"
}

pass=desktop
settings_runs "$shots_root"
if command -v openbox > /dev/null; then
  pass=openbox
  start_openbox
  settings_runs "$shots_root/openbox"
  running $manager || problem "openbox ended during the runs"
else
  say "no openbox (scripts/install-deps installs it): the runs under it are left out"
fi

# A black or unpainted dialog is one whose pixels are nearly all dark.
for picture in "$shots_root"/*.png "$shots_root"/openbox/*.png; do
  [ -f "$picture" ] || { problem "missing screenshot $picture"; continue; }
  light=$($im_convert "$picture" -colorspace Gray -format '%[fx:mean]' info: 2>/dev/null)
  echo "$light" | awk '{ exit !($1 > 0.2) }' || problem "$picture is dark (mean $light)"
done
[ $fail -eq 0 ] && echo "screenshots in $shots_root"
exit $fail
