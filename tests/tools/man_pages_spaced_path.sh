#!/usr/bin/env bash
# The man pages are made from a tool whose path holds a space, as in a clone
# under such a folder: a page for the tool and one for each command its --help
# lists, each titled for itself.
set -euo pipefail
help2man=$1 script=$2 tool=$3 work=$4
fail() { echo "FAIL: $*" >&2; exit 1; }
rm -rf "$work"
mkdir -p "$work/a clone/bin"
ln -s "$tool" "$work/a clone/bin/sonvel"
cmake "-DHELP2MAN=$help2man" "-DTOOL=$work/a clone/bin/sonvel" -DNAME=sonvel \
  "-DDESCRIPTION=the tool" "-DDIR=$work/a clone/man" -P "$script" > "$work/make.log" 2>&1 \
  || fail "making the pages: $(cat "$work/make.log")"
commands=$("$tool" --help | sed -n 's/^  sonvel \([a-z][a-z0-9-]*\).*/\1/p')
[ -n "$commands" ] || fail "sonvel --help lists no commands"
for page in sonvel $(printf 'sonvel-%s\n' $commands); do
  file="$work/a clone/man/$page.1"
  [ -s "$file" ] || fail "no page $page.1"
  title=$(tr '[:lower:]' '[:upper:]' <<<"$page")
  grep -q "^\.TH \"\?$title\"\? " "$file" || fail "$page.1 is not titled $title: $(grep '^\.TH' "$file")"
done
echo "man pages made under a spaced path: sonvel and $(wc -w <<<"$commands") commands"
