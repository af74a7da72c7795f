#!/bin/sh
# SIGTERM ends the settings even while a message box waits for an answer (the
# first start's Welcome), with exit code 0.
program=$1
here=$(dirname "$0")
. "$here/common.inc"
. "$here/settings_helpers"

export HOME="$work" XDG_CONFIG_HOME="$work/config"
mkdir -p "$XDG_CONFIG_HOME"
"$program" &
pid=$!
started $pid
say "waiting for the Welcome box (up to 60 s)"
box=$(wait_window '^Welcome$')
[ -n "$box" ] || problem "no Welcome box on the first start"
kill -TERM $pid
finish $pid "SIGTERM with the Welcome box open" 30
exit $fail
