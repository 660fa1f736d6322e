#!/bin/sh
# wine_session.sh start|stop: the Wine server that the Windows tests share.
# WINEPREFIX and the rest of Wine's environment come from the caller.
# Everything the server and the prefix's services print goes to a log beside
# the prefix: they outlive this script, and must not hold its output open.
set -eu
log="$WINEPREFIX.log"
case "$1" in
start)
  mkdir -p "$WINEPREFIX"
  # A server left running for this prefix serves as well.
  wineserver -p </dev/null >>"$log" 2>&1 || true
  # The first start in a new prefix makes it.
  wine wineboot --init </dev/null >>"$log" 2>&1
  # A winmm.dll beside a program is taken over the system's, as Windows takes
  # it: that is how the tests' own MIDI device (tests/windows/midi_device/)
  # is put in. Only the folders that tests make hold one.
  wine reg add 'HKCU\Software\Wine\DllOverrides' /v winmm /d native,builtin /f \
    </dev/null >>"$log" 2>&1
  ;;
stop)
  wineserver -k </dev/null >>"$log" 2>&1 || true
  ;;
esac
