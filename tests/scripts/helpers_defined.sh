#!/usr/bin/env bash
# Every helper a script of scripts/ calls (a name with an underscore where a
# command stands) is a function of that script or of scripts/lib/common.sh,
# or a program on the path: a helper renamed in one place and not another
# would stop the script only when a user runs it.
set -euo pipefail
scripts=$1
fail=0
defined_in() { sed -n 's/^[[:space:]]*\([a-z_][a-z0-9_]*\)()[[:space:]]*{.*/\1/p' "$@"; }
shared=$(defined_in "$scripts/lib/common.sh")
checked=0
for script in "$scripts"/* "$scripts/lib/common.sh"; do
  [ -f "$script" ] || continue
  own=$(defined_in "$script")
  # The first word of each command: after the line's start, &&, ||, ;, |,
  # $( and the keywords that lead one, past VAR=value assignments.
  called=$(grep -v '^[[:space:]]*#' "$script" |
    sed -E 's/(&&|\|\||;|\||\$\(|\b(then|do|else|if|while|until|!)[[:space:]])/\n/g' |
    sed -E 's/^[[:space:]]*([A-Za-z_][A-Za-z0-9_]*=("[^"]*"|[^[:space:]]*)[[:space:]]+)*//' |
    grep -oE '^[a-z][a-z0-9]*_[a-z0-9_]*([[:space:]]|$)' | sed -E 's/[[:space:]]+$//' | sort -u || true)
  for name in $called; do
    checked=$((checked + 1))
    if ! grep -qx "$name" <<<"$shared
$own" && ! command -v "$name" >/dev/null; then
      echo "FAIL: ${script#"$scripts"/} calls '$name', which no script defines" >&2
      fail=1
    fi
  done
done
[ "$checked" -gt 0 ] || { echo "FAIL: no helper calls found in $scripts" >&2; exit 1; }
[ "$fail" -eq 0 ] && echo "$checked helper calls, each defined"
