#!/usr/bin/env bash
# The README's host, built from an installed tree exactly as the README shows:
# its C source and its commands are read from the README's install section and
# run as written, in a folder that holds what the repository's does (so a file
# the README makes there cannot take a name the repository has), with a home
# folder whose name holds a space (so ~/.local, the prefix, does too); the
# host's output must be the README's. The CMake project and commands shown
# there build the same host, which must print the same.
set -euo pipefail
readme=$1 build=$2 work=$3

fail() { echo "FAIL: $*" >&2; exit 1; }
rm -rf "$work"
mkdir -p "$work/repository" "$work/a home"
export HOME="$work/a home"
cd "$work/repository"
ln -s "$build" build
# What a clone holds (its folders as folders, its files linked), not what a
# build or a run made there.
source_dir=$(cd "$(dirname "$readme")" && pwd)
for entry in "$source_dir"/*; do
  case $(basename "$entry") in
    build | build-* | out) ;;
    *) cp -rs "$entry" . ;;
  esac
done

section=$(awk '/^## Install and embed/ {inside = 1; next} /^## / {inside = 0} inside' "$readme")
# The nth fenced block of the section whose fence reads `kind`.
block() {
  awk -v kind="$1" -v wanted="$2" '
    /^```/ && !inside { inside = 1; n += ($0 == "```" kind); taking = ($0 == "```" kind && n == wanted); next }
    /^```/ && inside { inside = 0; taking = 0; next }
    taking' <<<"$section"
}
block c 1 > myhost.c
[ -s myhost.c ] || fail "no C host (myhost.c) in the README's install section"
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

# The same host through the CMake package, as the README builds and runs it.
cmake_commands=$(block "" 3 | grep '^\$ ' | sed 's/^\$ //')
[ -n "$cmake_commands" ] || fail "no CMake commands after the CMake project"
mkdir -p myhost-cmake
block cmake 1 > myhost-cmake/CMakeLists.txt
rm -rf out
{
  echo "set -euo pipefail"
  grep -E '^(export|eval plugins)' <<<"$commands"
  head -n -1 <<<"$cmake_commands"
  echo "exec > cmake_run.out 2> cmake_run.err"
  tail -n 1 <<<"$cmake_commands"
} > cmake_commands.sh
bash cmake_commands.sh > cmake.log 2>&1 || fail "the CMake host: $(cat cmake.log cmake_run.err 2>/dev/null)"
diff run.out cmake_run.out > cmake.diff || fail "the CMake host differs: $(cat cmake.diff)"
echo "README host passed"
