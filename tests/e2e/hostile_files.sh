#!/bin/sh
# The saver over files that are not what their names say, which no writer ever
# opens: a catalogued picture that becomes a named pipe while the saver runs,
# and a configuration file that is a named pipe. The saver refuses both as it
# refuses unreadable files, keeps going and ends on a key with exit code 0.
program=$1
. "$(dirname "$0")/saver_common.inc"

pics=$work/pics
mkdir -p "$pics"
$im_convert -size 640x480 gradient:red-blue "$pics/a.jpg"
$im_convert -size 400x300 plasma:fractal "$pics/x.jpg"

# The saver ignores input for its first five seconds: a key counts from then on.
# Whole seconds are read, so 8 on the clock is at least 7 really.
old_enough() { [ $(($(date +%s) - began)) -ge 8 ]; }

# The catalogue takes only regular files, so x.jpg is one when the catalogue is
# built (before the first picture) and a named pipe from then on; the saver comes
# round to it again each other picture, one style second apart.
settings=$work/settings
write_config "$settings" "<path>$pics/a.jpg</path><path>$pics/x.jpg</path>" 15000 first "$(style Quick 1)"
began=$(date +%s)
start_saver "$settings" "a picture that became a named pipe"
wait_for_picture 90 || problem "a picture that became a named pipe: no picture within 90 s"
rm "$pics/x.jpg"
mkfifo "$pics/x.jpg"
refused() { ! alive || grep -qF "can't open $pics/x.jpg" "$work/saver.out"; }
say "waiting for the loader to come to the named pipe (up to 90 s)"
wait_until 90 refused && alive ||
  problem "a picture that became a named pipe: the loader never got past it within 90 s"
wait_until 60 old_enough
end_by_key "a picture that became a named pipe"

# A configuration file that is a named pipe: read as no configuration at all, and
# left as it is.
pipe_settings=$work/pipe_settings
mkdir -p "$pipe_settings/Wavelume"
mkfifo "$(config_file "$pipe_settings")"
began=$(date +%s)
start_saver "$pipe_settings" "a configuration that is a named pipe"
wait_until 60 old_enough
end_by_key "a configuration that is a named pipe"
[ -p "$(config_file "$pipe_settings")" ] || problem "a configuration that is a named pipe: it was replaced"

exit $fail
