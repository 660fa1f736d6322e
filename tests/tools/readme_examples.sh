#!/usr/bin/env bash
# Runs every example of the README's tool section as written (each line of its
# code blocks that starts with "$ "), from a folder where `build` is this
# build and `examples` the repository's; each must exit 0.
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
echo "all $count README examples ran"
