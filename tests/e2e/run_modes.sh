#!/bin/sh
# The run modes that end by themselves. /a does nothing and exits 0; /i, with no
# screen-saver file beside the program, tells the user in a message box and then
# exits 0 once it is answered.
program=$1
fail=0
for switches in "/a" "/a 123"; do
  timeout 20 "$program" $switches
  rc=$?
  [ $rc -eq 0 ] || { echo "wavelume $switches exited $rc"; fail=1; }
done

timeout 30 "$program" /i &
pid=$!
box=""
for i in $(seq 1 50); do
  box=$(xdotool search --name '^ERROR$' 2>/dev/null | head -n 1)
  [ -n "$box" ] && break
  sleep 0.2
done
if [ -z "$box" ]; then
  echo "no install error box appeared"
  fail=1
else
  sleep 0.5
  xdotool windowfocus --sync "$box" 2>/dev/null
  xdotool key Return
fi
wait $pid
rc=$?
[ $rc -eq 0 ] || { echo "wavelume /i exited $rc"; fail=1; }
exit $fail
