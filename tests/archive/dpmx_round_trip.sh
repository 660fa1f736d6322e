#!/usr/bin/env bash
# dpmx packs, lists and extracts, appends to a file, and refuses bad archives
# with a message and a non-zero exit.
set -euo pipefail
dpmx=$1
# A Windows dpmx (run under Wine) meets no FIFOs on its own system.
system=${2:-linux}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

fail() { echo "FAIL: $*" >&2; exit 1; }

printf 'MThd song bytes' > Song.MID
head -c 70000 /dev/urandom > shot.wav
printf 'executable' > host.exe

[ "$("$dpmx" pack out.dpmx Song.MID shot.wav)" = "out.dpmx,0" ] || fail "pack locator"
listing=$("$dpmx" list out.dpmx)
[ "$listing" = $'song.mid 0 15\nshot.wav 15 70000' ] || fail "list: $listing"
"$dpmx" cat out.dpmx SONG.mid | cmp -s - Song.MID || fail "cat song"
"$dpmx" cat out.dpmx,0 shot.wav | cmp -s - shot.wav || fail "cat shot"

locator=$("$dpmx" pack --append-to host.exe shot.wav)
[ "$locator" = "host.exe,10" ] || fail "append locator: $locator"
"$dpmx" cat "$locator" shot.wav | cmp -s - shot.wav || fail "cat appended"
[ "$(head -c 10 host.exe)" = "executable" ] || fail "append kept the file's bytes"

expect_refusal() {
  local what=$1
  shift
  # A refusal never waits: a run that hangs is cut off and fails for want of a message.
  if timeout 20 "$dpmx" "$@" > out.txt 2> err.txt; then fail "$what: accepted"; fi
  grep -q '^dpmx' err.txt || fail "$what: no dpmx message: $(cat err.txt)"
}
head -c 100 out.dpmx > cut.dpmx
head -c 60 out.dpmx > cutdir.dpmx
expect_refusal "cut data" cat cut.dpmx shot.wav
[ ! -s out.txt ] || fail "cut data: bytes were written"
expect_refusal "cut directory" list cutdir.dpmx
expect_refusal "not an archive" list host.exe
expect_refusal "missing entry" cat out.dpmx absent.wav
expect_refusal "missing file" list absent.dpmx
grep -q "cannot open 'absent.dpmx': No such file or directory" err.txt || fail "missing file: $(cat err.txt)"
# A locator path the plug-ins refuse, 64 characters, is refused here too.
long_dir=$(printf 'd%.0s' $(seq 1 57))
mkdir "$long_dir"
cp out.dpmx "$long_dir/a.dpmx"
expect_refusal "64-character path" list "$long_dir/a.dpmx,0"
grep -q 'has 64 characters, and the plug-ins take at most 63' err.txt || fail "long path: $(cat err.txt)"
expect_refusal "negative start" list out.dpmx,-4
odd_files=(folder.dpmx)
mkdir folder.dpmx
if [ "$system" = linux ]; then
  mkfifo pipe.dpmx
  odd_files+=(pipe.dpmx)
fi
for odd in "${odd_files[@]}"; do
  expect_refusal "$odd" list "$odd"
  grep -q "cannot open '$odd'" err.txt || fail "$odd: $(cat err.txt)"
  expect_refusal "$odd" cat "$odd,0" shot.wav
  grep -q "cannot open '$odd'" err.txt || fail "$odd: $(cat err.txt)"
done
touch abcdefghijklmnopqrstuvwx
expect_refusal "long name" pack long.dpmx abcdefghijklmnopqrstuvwx
grep -q 'at most 23' err.txt || fail "long name message: $(cat err.txt)"
expect_refusal "names equal but for case" pack twice.dpmx Song.MID "$work/../$(basename "$work")/Song.MID"
expect_refusal "append to missing" pack --append-to absent.exe shot.wav
"$dpmx" pack --help | grep -q -- '--append-to' || fail "pack --help"
echo "dpmx round trip passed"
