#!/usr/bin/env bash
# Installs the build into a prefix, moves the tree elsewhere, and embeds the
# plug-ins from there as a user's program would: a host built as C with
# pkg-config and as C++ with the CMake package loads both plug-ins from the
# plug-in folder and plays a song and a sound from an archive appended to its
# own executable, on the simulated platform. Checks the tree's layout and
# RUNPATHs, the headers against the plug-ins' symbols, every call's result,
# the MIDI the song sent, and that each plug-in starts only its own output.
# Both places hold a space in their names, as a prefix may.
set -euo pipefail
build=$1 work=$2 source=$3 song=$4 cc=$5 cxx=$6 flags=$7 plugin_dir=$8 man_pages=$9

fail() { echo "FAIL: $*" >&2; exit 1; }
rm -rf "$work"
mkdir -p "$work"
cd "$work"

cmake --install "$build" --prefix "$work/first place" > install.log 2>&1 \
  || fail "install: $(cat install.log)"
mv "first place" "moved tree"
tree=$work/moved\ tree

# ---- the tree ----
for tool in sonvel pelvar dpmx plughost; do
  [ -x "$tree/bin/$tool" ] || fail "no bin/$tool"
done
pc=$(find "$tree" -name sonvel_pelvar.pc)
[ -n "$pc" ] || fail "no sonvel_pelvar.pc"
export PKG_CONFIG_PATH=${pc%/*}
# pkg-config writes paths as shell words: a space comes as '\ '.
eval plugins="$(pkg-config --variable=plugindir sonvel_pelvar)"
eval libdir="$(pkg-config --variable=libdir sonvel_pelvar)"
[ "$(realpath "$plugins")" = "$tree/$plugin_dir" ] || fail "plugindir $plugins"
[ -z "$(find "$tree" -name 'libplatform*')" ] || fail "a generic libplatform was installed"
# Outputs are read whole before grep -q looks: under pipefail, a grep that
# stops at its first match leaves the writer a broken pipe, and the test a
# failure that is not there.
grep -q 'SONAME.*\[libsonvel_pelvar_platform\.so\.1\]' <<<"$(readelf -d "$libdir/libsonvel_pelvar_platform.so.1")" \
  || fail "platform library SONAME"
for elf in "$tree"/bin/* "$libdir"/libsonvel_pelvar_platform.so.1 "$plugins"/*.so; do
  dynamic=$(readelf -d "$elf")
  ! grep -q '(RPATH)' <<<"$dynamic" || fail "$elf has an RPATH"
  if grep -q 'NEEDED.*libsonvel_pelvar_platform' <<<"$dynamic"; then
    grep -q 'RUNPATH.*\[\$ORIGIN[^:]*\]' <<<"$dynamic" || fail "$elf: $(grep RUNPATH <<<"$dynamic")"
  fi
done
for plugin in SONVEL PELVAR; do
  grep -q 'NEEDED.*\[libsonvel_pelvar_platform\.so\.1\]' <<<"$(readelf -d "$plugins/$plugin.so")" \
    || fail "$plugin.so does not need the versioned platform library"
done
grep -q "=> $tree/.*libsonvel_pelvar_platform" <<<"$(ldd "$tree/bin/sonvel")" \
  || fail "bin/sonvel does not find the moved tree's platform library: $(ldd "$tree/bin/sonvel")"
stale=$(grep -rIl "$work/first place" "$tree" || true)
[ -z "$stale" ] || fail "files name the tree's first place: $stale"

# ---- the man pages: the tool's, and one a command its --help lists, each its own ----
if [ "$man_pages" = yes ]; then
  man=$tree/share/man/man1
  for tool in sonvel pelvar dpmx plughost; do
    pages=$tool
    commands=$("$tree/bin/$tool" --help | sed -n "s/^  $tool \([a-z][a-z-]*\).*/\1/p")
    for command in $commands; do pages="$pages $tool-$command"; done
    for page in $pages; do
      [ -f "$man/$page.1" ] || fail "no man page $page.1"
      title=$(grep '^\.TH ' "$man/$page.1")
      [[ $title == ".TH ${page^^} \"1\""* ]] || fail "$page.1 is titled $title"
      grep -q "^$page \\\\- " "$man/$page.1" || fail "$page.1 is not named $page"
    done
  done
  [ -f "$man/sonvel-devices.1" ] && [ -f "$man/pelvar-devices.1" ] || fail "no page for devices"
fi

# ---- a host built with pkg-config, in C; its run path comes from --libs ----
eval '"$cc"' -std=c11 -Wall -Wextra -Wpedantic -Werror "$flags" \
  "$(pkg-config --cflags sonvel_pelvar)" '"$source/embed_host.c"' -o embed_host \
  "$(pkg-config --libs sonvel_pelvar)" -ldl 2> cc.log || fail "C host: $(cat cc.log)"

# ---- the same host built with the CMake package, in C++ ----
cmake -S "$source/consumer" -B consumer -G Ninja -DCMAKE_PREFIX_PATH="$tree" \
  -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" \
  -DHOST_SOURCE="$source/embed_host.c" > consumer.log 2>&1 || fail "consumer: $(cat consumer.log)"
cmake --build consumer >> consumer.log 2>&1 || fail "consumer build: $(cat consumer.log)"
{
  echo "$tree/include"
  echo "$tree/$plugin_dir"
  echo "$tree/$plugin_dir/SONVEL.so"
} > package_dirs.expected
diff package_dirs.expected consumer/package_dirs.txt > /dev/null \
  || fail "the CMake package gave $(cat consumer/package_dirs.txt)"

# ---- the headers name exactly what the plug-ins export ----
nm -D --defined-only "$plugins/SONVEL.so" "$plugins/PELVAR.so" | awk '$2 == "T" {print $3}' \
  | sort > exported.txt
./embed_host --symbols | sort > named.txt
diff exported.txt named.txt > symbols.diff || fail "headers and exports differ: $(cat symbols.diff)"
[ "$(wc -l < named.txt)" -eq 26 ] || fail "$(wc -l < named.txt) symbols named"

# ---- the host plays from an archive appended to its own executable ----
cp "$song" tiny.mid
# 0.1 s of 16-bit mono silence at 22050 Hz.
{
  printf 'RIFF\x5e\x11\x00\x00WAVEfmt \x10\x00\x00\x00\x01\x00\x01\x00'
  printf '\x22\x56\x00\x00\x44\xac\x00\x00\x02\x00\x10\x00data\x3a\x11\x00\x00'
  head -c 4410 /dev/zero
} > blip.wav
cp embed_host game
locator=$("$tree/bin/dpmx" pack --append-to game tiny.mid blip.wav)
rm tiny.mid blip.wav
mkdir -p out

run() {
  local name=$1 audio=$2 midi=$3 host=$4
  shift 4
  env -u PLATFORM_SOUNDFONT PLATFORM_BACKEND=sim PLATFORM_MIDI="$midi" PLATFORM_SOUND=mixer \
    PLATFORM_AUDIO="wav:out/$audio.wav" "$host" "$plugins" "$locator" "$@" > "$name.out" \
    2> "$name.err" || fail "$name exited with $?: $(cat "$name.err")"
}
# The controller lines of the resets are left out: the MIDI tests cover them.
calls() { grep -v ' short b[0-9a-f] ' "$1.out"; }

cat > both.expected <<'TEXT'
_SonvelInit@16 = -100
_SonvelLoad@16 song 1 = 0
_SonvelLoad@16 absent.mid 2 = -7
_SonvelPlay@16 9 = -10
0 reset
50 sysex f0 7e 7f 09 01 f7
75 sysex f0 43 10 4c 00 00 7e 00 f7
100 sysex f0 41 10 42 12 40 00 7f 00 41 f7
_SonvelPlay@16 1 = 0
_SonvelIsPlaying@16 = 0
playing: type 4, value 1
wait 300
135 short 90 3c 40
_SonvelPause@16 1 = 0
_SonvelIsPlaying@16 = 0
playing: type 4, value 2
wait 1000
_SonvelPause@16 -1 = 0
wait 1000
1635 short 80 3c 00
_SonvelIsPlaying@16 = 0
playing: type 4, value 0
_SonvelExit@16 = 0
_SonvelExit@16 = -15
_timer@16 = -2625
_ds_init@16 window 0 0 = 0
_ds_load@16 sound 3 = -4454
_ds_getf@16 3 = -22050
_ds_play@16 3 0 = 0
_ds_stat@16 3 = -1
wait 150
_ds_stat@16 3 = 0
_ds_loop@16 3 0 = 0
_ds_stat@16 3 = -5
wait 150
_ds_stat@16 3 = -5
_ds_bye@16 = 0
_ds_stat@16 3 = 0
_ds_rel@16 3 3 = 0
_ds_getf@16 3 = 0
_timer@16 = -2925
timer moved 300 ms
TEXT

run both both log ./game tiny.mid blip.wav
calls both | diff both.expected - > both.diff || fail "the C host's calls: $(cat both.diff)"
run both_cxx both_cxx log consumer/embed_host_cxx tiny.mid blip.wav
diff both.out both_cxx.out > both_cxx.diff || fail "C++ host differs: $(cat both_cxx.diff)"
[ -s out/both-effects.wav ] || fail "the mixer wrote no sound for the effects"

# Music alone never starts the mixer; effects alone never start the synth.
run music music log ./game tiny.mid -
[ ! -e out/music-effects.wav ] || fail "a music-only host started the mixer"
! grep -q mixer music.err || fail "a music-only host started the mixer: $(cat music.err)"
run effects effects synth ./game - blip.wav
[ ! -e out/effects.wav ] || fail "an effects-only host started the synth"
[ -s out/effects-effects.wav ] || fail "an effects-only host wrote no sound"

# The installed host stand-in finds the plug-ins in the moved tree by itself.
printf 'call _SonvelInit@16\nexpect -100\ncall _ds_init@16\nexpect 0\n' > script.txt
"$tree/bin/plughost" --backend sim --midi null --sound sim --audio null script.txt > plughost.out \
  2>&1 || fail "installed plughost: $(cat plughost.out)"
echo "install tree host passed"
