#!/usr/bin/env bash
# dpmx check as a script author runs it, in a crafted game's folder: its exit
# status, its quiet and JSON forms, its usage errors, the demo's archive, and
# dpmx pack's refusal of a name that could never be found.
set -euo pipefail
dpmx=$1
write_fixtures=$2
demo_dir=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$write_fixtures" "$work"
cd "$work"

fail() { echo "FAIL: $*" >&2; exit 1; }
run() {
  status=0
  "$dpmx" "$@" > out.txt 2> err.txt || status=$?
}

run check game.dpmx,0 .
[ "$status" = 1 ] || fail "crafted folder: status $status"
grep -q '^error    entry Upper.wav: _ds_load@16 gives 0, the slot stays empty: its stored name holds upper case' out.txt ||
  fail "upper case: $(cat out.txt)"
grep -q '^warning  file Shadowed.wav: _ds_load@16 gives -244: the archive.s entry .shadowed.wav.' out.txt ||
  fail "shadowed: $(cat out.txt)"
grep -q '^ok       file fine.wav: _ds_load@16 gives -244; a buffer of 200 bytes' out.txt || fail "fine"
summary=$(grep '^summary' out.txt)
[ "$summary" = "summary  31 checked: 5 fine, 8 with warnings, 18 failing" ] || fail "summary: $summary"
[ ! -s err.txt ] || fail "stderr: $(cat err.txt)"
problems=$(grep -c -E '^(error|warning) ' out.txt)

run check -q game.dpmx,0 .
[ "$status" = 1 ] || fail "quiet: status $status"
[ "$(wc -l < out.txt)" = "$problems" ] || fail "quiet: $(cat out.txt)"
! grep -q -E '^(ok|summary|archive) ' out.txt || fail "quiet printed more than the problems"

run check --format=json game.dpmx,0 .
[ "$status" = 1 ] || fail "json: status $status"
[ "$(grep -c '^{"source":' out.txt)" = 31 ] || fail "json items: $(cat out.txt)"
tail -n 1 out.txt | grep -q '^"summary":{"checked":31,"fine":5,"warnings":8,"failing":18}}$' ||
  fail "json summary: $(tail -n 1 out.txt)"

run check fine.mid fine.wav smpte.mid
[ "$status" = 0 ] || fail "warnings alone fail: $(cat out.txt)"
grep -q '^summary  3 checked: 2 fine, 1 with warnings, 0 failing$' out.txt || fail "$(cat out.txt)"

for usage in "check" "check --format=xml fine.mid" "check game.dpmx,0 fine.mid,0" "check --max-song=-1 fine.mid"; do
  # shellcheck disable=SC2086
  run $usage
  [ "$status" = 2 ] || fail "$usage: status $status"
  grep -q '^dpmx: check: ' err.txt || fail "$usage: $(cat err.txt)"
done

if [ -f "$demo_dir/demo.bin" ]; then
  (cd "$demo_dir" && "$dpmx" check demo.bin,512) > out.txt || fail "demo: $(cat out.txt)"
  grep -q '^summary  4 checked: 4 fine, 0 with warnings, 0 failing$' out.txt || fail "demo: $(cat out.txt)"
fi

mkdir sub
cp fine.wav sub/FINE.WAV
run pack twice.dpmx fine.wav sub/FINE.WAV
[ "$status" = 1 ] || fail "pack of a name never found: status $status"
[ ! -e twice.dpmx ] || fail "pack wrote the archive it refused"
grep -q "^dpmx: pack: 'sub/FINE.WAV' as entry fine.wav: .* so this one never is" err.txt || fail "$(cat err.txt)"
grep -q '^dpmx: pack: nothing is packed: a name could never be found; --force' err.txt || fail "$(cat err.txt)"
run pack --force twice.dpmx fine.wav sub/FINE.WAV
[ "$status" = 0 ] || fail "pack --force: status $status: $(cat err.txt)"
grep -q "^dpmx: pack: warning: 'sub/FINE.WAV' as entry fine.wav" err.txt || fail "$(cat err.txt)"
run check twice.dpmx,0
[ "$status" = 1 ] || fail "check of the forced archive: status $status"
run pack sounds.dpmx fine.mid deep.wav
[ "$status" = 0 ] || fail "pack of a sound the device refuses: status $status"
grep -q "^dpmx: pack: warning: 'deep.wav' as entry deep.wav: _ds_load@16 gives -644, the slot stays empty" err.txt ||
  fail "$(cat err.txt)"
[ "$(cat out.txt)" = "sounds.dpmx,0" ] || fail "pack's locator: $(cat out.txt)"
ls dpmx-pack-* > /dev/null 2>&1 && fail "pack left its checked copy behind"
echo "dpmx check passed"
