#!/bin/sh
# wine_run.sh LOG PROGRAM ARGS...: runs one of the build's Windows programs
# under Wine while the build runs, with Wine's environment from the caller.
# What it and Wine print goes to LOG, and so does the Wine server it may
# start, which outlives it: nothing of them holds the build's output open.
# The log is shown when the program fails.
set -u
log=$1
shift
wine "$@" </dev/null >"$log" 2>&1
status=$?
if [ "$status" -ne 0 ]; then
  cat "$log" >&2
fi
exit "$status"
