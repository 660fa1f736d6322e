#!/usr/bin/env bash
# The README's host, built from an installed tree exactly as the README shows:
# its C source and its commands are read from the README's install section and
# run as written, with a home folder whose name holds a space (so ~/.local, the
# prefix, does too); the host's output must be the README's. The CMake lines
# shown there build the same host, which must print the same.
set -euo pipefail
readme=$1 build=$2 work=$3

fail() { echo "FAIL: $*" >&2; exit 1; }
rm -rf "$work"
mkdir -p "$work/repository" "$work/a home"
export HOME="$work/a home"
cd "$work/repository"
ln -s "$build" build

section=$(awk '/^## Install and embed/ {inside = 1; next} /^## / {inside = 0} inside' "$readme")
# The nth fenced block of the section whose fence reads `kind`.
block() {
  awk -v kind="$1" -v wanted="$2" '
    /^```/ && !inside { inside = 1; n += ($0 == "```" kind); taking = ($0 == "```" kind && n == wanted); next }
    /^```/ && inside { inside = 0; taking = 0; next }
    taking' <<<"$section"
}
block c 1 > host.c
[ -s host.c ] || fail "no C host in the README's install section"
transcript=$(block "" 2)
commands=$(grep '^\$ ' <<<"$transcript" | sed 's/^\$ //')
expected=$(grep -v '^\$ ' <<<"$transcript")
[ -n "$commands" ] && [ -n "$expected" ] || fail "no commands and output after the host"

# Every command but the last prepares; the last one's output is the README's.
last=$(tail -n 1 <<<"$commands")
{
  echo "set -euo pipefail"
  head -n -1 <<<"$commands"
  echo "exec > run.out 2> run.err"
  echo "$last"
} > commands.sh
bash commands.sh > prepare.log 2>&1 || fail "the README's commands: $(cat prepare.log run.err 2>/dev/null)"
diff <(grep -v '^mixer: ' <<<"$expected") run.out > out.diff || fail "stdout differs: $(cat out.diff)"
diff <(grep '^mixer: ' <<<"$expected") run.err > err.diff || fail "stderr differs: $(cat err.diff)"
for file in out/host.wav out/host-effects.wav; do
  [ "$(head -c 4 "$file")" = RIFF ] && [ "$(stat -c %s "$file")" -gt 100000 ] \
    || fail "$file holds no sound"
done

# The same host through the CMake package, in a folder whose name holds a space.
mkdir "cmake host"
{
  echo "cmake_minimum_required(VERSION 3.25)"
  echo "project(host C)"
  block cmake 1
} > "cmake host/CMakeLists.txt"
cp host.c "cmake host/"
cmake -S "cmake host" -B "cmake host/build" -G Ninja "-DCMAKE_PREFIX_PATH=$HOME/.local" \
  > cmake.log 2>&1 || fail "cmake: $(cat cmake.log)"
cmake --build "cmake host/build" >> cmake.log 2>&1 || fail "cmake build: $(cat cmake.log)"
rm -rf out
sed "s|\./host |\"cmake host/build/host\" |" <<<"$last" > cmake_run.sh
{
  echo "set -euo pipefail"
  grep -E '^(export|eval plugins)' <<<"$commands"
  echo "exec > cmake_run.out 2> cmake_run.err"
  cat cmake_run.sh
} > cmake_commands.sh
bash cmake_commands.sh || fail "the CMake host: $(cat cmake_run.err)"
diff run.out cmake_run.out > cmake.diff || fail "the CMake host differs: $(cat cmake.diff)"
echo "README host passed"
