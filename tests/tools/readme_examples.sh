#!/usr/bin/env bash
# Runs every example of the README's tool section as written (each line of its
# code blocks that starts with "$ "), from a folder where `build` is this
# build and `examples` the repository's; each must exit 0. The script syntax
# example of its host-script section runs too, in the demo's folder, and every
# expect in it must hold.
set -euo pipefail
readme=$1
build=$2
source_dir=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ln -s "$build" "$work/build"
ln -s "$source_dir/examples" "$work/examples"
cd "$work"

examples=$(awk '/^## Command-line tools/ {inside = 1; next} /^## / {inside = 0}
                inside && /^\$ / {sub(/^\$ /, ""); print}' "$readme")
[ -n "$examples" ] || { echo "FAIL: no examples in the README's tool section" >&2; exit 1; }
count=0
while IFS= read -r example; do
  count=$((count + 1))
  if ! bash -c "set -o pipefail; $example" > output.txt 2> errors.txt < /dev/null; then
    echo "FAIL: $example" >&2
    cat errors.txt >&2
    exit 1
  fi
done <<< "$examples"

awk '/^## plughost/ {inside = 1} /^## Command-line tools/ {inside = 0}
     inside && /^```/ {if (block) exit; if (next_block) block = 1; next}
     inside && /^One statement a line/ {next_block = 1}
     block {print}' "$readme" > syntax.script
grep -q '^expect ' syntax.script || { echo "FAIL: no script syntax example in the README" >&2; exit 1; }
if ! (cd build/demo && ../bin/plughost --backend sim "$work/syntax.script") > output.txt 2> errors.txt; then
  echo "FAIL: the README's script syntax example" >&2
  cat output.txt errors.txt >&2
  exit 1
fi
echo "all $count README examples and the script syntax example ran"
