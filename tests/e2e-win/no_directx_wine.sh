#!/bin/sh
# Without Direct3D (Wine told to give none) the full-screen saver offers the
# DirectX runtime in its "Need New DirectX" box, and on No ends through the crash
# guard: a non-zero exit and a crash report of the C++ exception, nothing hung.
program=$1
prefix=$2
. "$(dirname "$0")/wine.inc"

# The tests run one at a time here, so the prefix's setting is this script's
# until it puts it back.
direct3d_key='HKCU\Software\Wine\Direct3D'
restore() { win reg delete "$direct3d_key" /v renderer /f > /dev/null 2>&1; }
trap 'restore; cleanup' EXIT
win reg add "$direct3d_key" /v renderer /t REG_SZ /d no3d /f > /dev/null 2>&1 ||
  { echo "cannot turn Wine's Direct3D off"; exit 1; }

win "$scr" /s > "$work/saver.out" 2>&1 &
pid=$!
started $pid
say "waiting for the box (up to 60 s)"
# The program's windows carry Wine's own process number, not this script's.
box_or_end() { window=$(visible_window "" '^Need New DirectX$'); [ -n "$window" ] || ended $pid; }
if wait_until 60 box_or_end && [ -n "$window" ]; then
  # The Yes/No box's No.
  xdotool windowfocus --sync "$window" 2>/dev/null
  xdotool key --window "$window" n
  if wait_until 60 ended $pid; then
    wait $pid
    rc=$?
    [ $rc -ne 0 ] || problem "the saver ended with exit code 0 after the box"
    [ -f "$work/error.htm" ] || problem "no crash report after the box"
    grep -q 'C++ exception' "$work/error.htm" 2>/dev/null || problem "the crash report is not of the C++ exception"
  else
    problem "the saver did not end within 60 s of No"
  fi
else
  problem "no \"Need New DirectX\" box within 60 s: $(tail -n 5 "$work/saver.out")"
fi
exit $fail
