#!/bin/sh
# The settings end-to-end runs again under a window manager (openbox), which
# frames, places and stacks the dialogs as a desktop does: the runs pass there
# too, and no screenshot of a dialog or of the interactive window is black.
# Their screenshots go to e2e-shots/openbox beside the program.
program=$1
here=$(dirname "$0")
. "$here/common.inc"
start_openbox

shots=$(dirname "$program")/e2e-shots/openbox
rm -rf "$shots"
mkdir -p "$shots"
for run in settings_first_run settings_interactive; do
  say "$run under openbox"
  WAVELUME_SHOTS=$shots sh "$here/$run.sh" "$program" || problem "$run failed under openbox"
done

# A black dialog is one whose pixels are nearly all dark: its mean lightness.
for picture in "$shots"/*.png; do
  [ -f "$picture" ] || { problem "no screenshots in $shots"; break; }
  light=$(convert "$picture" -colorspace Gray -format '%[fx:mean]' info: 2>/dev/null)
  echo "$light" | awk '{ exit !($1 > 0.2) }' || problem "$(basename "$picture") is dark under openbox (mean $light)"
done
running $manager || problem "openbox ended during the runs"
exit $fail
