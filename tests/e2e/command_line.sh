#!/bin/sh
# The switches a Linux desktop adds to the screen-saver ones: --help and -h print
# the usage, --version the name and version; a window number that is none is
# refused; and with no display to draw on, the saver says so in one line and
# exits 1 rather than ending silently.
program=$1
. "$(dirname "$0")/common.inc"

# runs expected-code switches...: leaves the output in $work/out and $work/err.
runs() {
  expected=$1
  shift
  timeout 20 "$program" "$@" > "$work/out" 2> "$work/err"
  rc=$?
  [ $rc -eq "$expected" ] || problem "wavelume $* exited $rc, not $expected: $(cat "$work/err")"
}
lines() { wc -l < "$1" | tr -d ' '; }

for switch in --help -h; do
  runs 0 $switch
  grep -q '^Usage: wavelume' "$work/out" || problem "$switch printed no usage"
  for s in /s /c /p /i -root -window-id --version; do
    grep -q -- "$s" "$work/out" || problem "$switch does not mention $s"
  done
  [ -s "$work/err" ] && problem "$switch wrote to stderr: $(cat "$work/err")"
done

runs 0 --version
grep -qx 'Wavelume [0-9][0-9a-z.]*' "$work/out" || problem "--version printed '$(cat "$work/out")'"

runs 2 -window-id 0xnothing
[ "$(lines "$work/err")" -eq 2 ] && grep -q 'not a window number' "$work/err" ||
  problem "a bad window number gave: $(cat "$work/err")"

# No display at all, and one that does not answer.
for display in "" ":99999"; do
  for switches in "/s" "/p 12345" "-root" "-window-id 0x12"; do
    if [ -z "$display" ]; then
      env -u DISPLAY XSCREENSAVER_WINDOW= timeout 20 "$program" $switches > "$work/out" 2> "$work/err"
    else
      DISPLAY=$display timeout 20 "$program" $switches > "$work/out" 2> "$work/err"
    fi
    rc=$?
    what="wavelume $switches with DISPLAY='$display'"
    [ $rc -eq 1 ] || problem "$what exited $rc, not 1"
    [ "$(lines "$work/err")" -eq 1 ] && grep -q 'display' "$work/err" ||
      problem "$what said: $(cat "$work/err")"
  done
done
exit $fail
