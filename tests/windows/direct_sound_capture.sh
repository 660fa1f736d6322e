#!/bin/sh
# direct_sound_capture.sh TESTS PLUGHOST PELVAR_DLL SONVEL_DLL DIR
# PELVAR.dll on Wine's DirectSound, heard through an ALSA configuration of the
# test's own: TESTS (the end-to-end test program, through its Wine wrapper)
# writes the files, plughost runs the script with ALSA pointed at them, and
# TESTS judges the capture.
set -eu
tests=$1 plughost=$2 pelvar=$3 sonvel=$4 dir=$5
rm -rf "$dir"
mkdir -p "$dir"
export E2E_CAPTURE_DIR="$dir"
"$tests" --gtest_filter=DirectSoundCapture.WritesTheRunsFiles
ALSA_CONFIG_PATH="$dir/alsa.conf" \
  "$plughost" --pelvar "$pelvar" --sonvel "$sonvel" -C "$dir" "$dir/effects.script" >"$dir/plughost.out"
"$tests" --gtest_filter=DirectSoundCapture.PlayPanVolumeFrequencyAndLoopAreHeard
