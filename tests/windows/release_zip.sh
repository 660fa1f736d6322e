#!/bin/sh
# release_zip.sh CMAKE SOURCE WINDOWS_BUILD DIR EXPORT...
# Makes the release zip of this build, unzips it into a fresh folder whose
# path has spaces, and there, under Wine with nothing on the path but the
# system's, runs what the zip holds: the sums, the guide (every EXPORT named),
# the demo script through plughost.exe beside the shipped DLLs, and the tools
# on the demo's data. plughost.exe given a test build of a plug-in, which
# needs the platform DLL the zip has not, says so in one line.
set -eu
cmake=$1 source=$2 build=$3 dir=$4
shift 4
fail() {
  echo "release_zip.sh: $*" >&2
  exit 1
}
rm -rf "$dir"
mkdir -p "$dir/out" "$dir/a game folder"
"$cmake" -DWINDOWS_BUILD="$build" -DSOURCE="$source" -DOUT="$dir/out" \
  -P "$source/cmake/release_zip.cmake"
cd "$dir/a game folder"
"$cmake" -E tar xf "$dir"/out/sonvel-pelvar-*-win32.zip
cd sonvel-pelvar-*-win32
ls
sha256sum -c SHA256SUMS
for export in "$@"; do
  grep -q "^$export (" GUIDE.txt ||
    fail "GUIDE.txt does not describe $export"
done
if grep -q "@VERSION@" GUIDE.txt; then fail "GUIDE.txt has no version"; fi

unset WINEPATH
wine plughost.exe --set locator=demo.bin,512 demo.script >plughost.out 2>plughost.err ||
  fail "the demo script failed: $(cat plughost.out plughost.err)"
grep -q '^_SonvelLoad@16 0 "song.mid" 1 \$locator = 0$' plughost.out ||
  fail "the song did not load from the archive: $(cat plughost.out)"
grep -q '^_timer@16 = ' plughost.out || fail "the script did not run to its end"

wine sonvel.exe dump song.mid -a demo.bin,512 >dump.out || fail "sonvel.exe dump failed"
grep -q '^header format=1 ' dump.out || fail "sonvel.exe dump printed $(head -3 dump.out)"
wine pelvar.exe load blip.wav -a demo.bin,512 >load.out || fail "pelvar.exe load failed"
wine dpmx.exe list demo.bin,512 >list.out || fail "dpmx.exe list failed"
grep -q 'whoosh.wav' list.out || fail "dpmx.exe list printed $(cat list.out)"

if wine plughost.exe --sonvel "$build/lib/SONVEL.dll" demo.script >/dev/null 2>missing.err; then
  fail "a test build of SONVEL.dll loaded without its platform DLL"
fi
[ "$(grep -c . missing.err)" -eq 1 ] || fail "more than one line: $(cat missing.err)"
grep -q 'it needs sonvel_pelvar_platform.dll' missing.err || fail "$(cat missing.err)"
echo "release_zip.sh: the zip's programs ran with nothing beside them"
