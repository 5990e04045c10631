#!/bin/sh
# Runs one command in a tmux pane for the end-to-end tests and records what the
# screen cannot show: the terminal's settings before and after the run and the
# command's exit status. The pane then stays open without writing anything, so
# the test can still read the final screen and the cursor.
# Usage: pane_wrapper.sh FOLDER COMMAND [ARGUMENTS...]
folder=$1
shift
stty -g >"$folder/stty_before"
"$@"
status=$?
stty -g >"$folder/stty_after"
# Written last and renamed into place: once "status" exists, everything is there.
echo "$status" >"$folder/status.tmp"
mv "$folder/status.tmp" "$folder/status"
# Bounded, in case the test that owns the pane dies without stopping the server.
exec sleep 600
