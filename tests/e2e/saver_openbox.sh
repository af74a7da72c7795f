#!/bin/sh
# The full-screen saver under a window manager (openbox): it takes the screen
# (full screen, which managers stack above their panels) and the keyboard, so
# the manager's Alt+F4 cannot close it, while a key of the user's still ends it.
program=$1
. "$(dirname "$0")/saver_common.inc"
start_openbox

settings=$work/settings
mkdir -p "$settings"
start_saver "$settings" "under openbox"
# The first picture comes from the fifth second on, when input ends the run too.
wait_for_picture 90 || { alive && problem "under openbox: no picture within 90 s"; }
if [ -n "$window" ]; then
  xprop -id "$window" _NET_WM_STATE 2>/dev/null | grep -q _NET_WM_STATE_FULLSCREEN ||
    problem "the saver's window is not full screen: $(xprop -id "$window" _NET_WM_STATE 2>/dev/null)"
fi
xdotool key alt+F4
# A close comes within a frame or two; two seconds of life say there was none.
if wait_until 2 ended $pid; then
  wait $pid
  problem "Alt+F4 closed the saver under openbox"
else
  end_by_key "a key under openbox"
fi
running $manager || problem "openbox ended during the run"
exit $fail
