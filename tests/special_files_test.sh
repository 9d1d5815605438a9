#!/usr/bin/env bash
# What a file system can hand velin besides plain sources: a FIFO or a device named as a Python
# file (passed over with a note in a walk, an error when named; never opened, so nothing hangs),
# a file name that is not UTF-8 (JSON Lines stays JSON), and no temporary file left behind.
# Usage: special_files_test.sh VELIN_BINARY
set -euo pipefail
velin=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export VELIN_CACHE_DIR="$work/cache"
fail() { echo "FAIL: $*"; exit 1; }
# Every run is bounded: a run that opens a FIFO waits for a writer for ever.
run() { timeout 120 "$velin" "$@"; }

mkdir -p "$work/tree/d"
printf 'x=1\n' > "$work/tree/d/a.py"
mkfifo "$work/tree/d/p.py"
ln -s /dev/null "$work/tree/n.py"
cd "$work/tree"

for command in check format; do
  set +e
  run "$command" d >"$work/out" 2>"$work/err"
  status=$?
  set -e
  [[ $status -ne 124 ]] || fail "$command hung on the FIFO"
  grep -qx 'note: passed over the FIFO d/p.py' "$work/err" || fail "$command: no note for d/p.py: $(cat "$work/err")"
  ! grep -q '^error' "$work/err" || fail "$command: an error beside the note: $(cat "$work/err")"
done
[[ "$(cat d/a.py)" == "x = 1" ]] || fail "format did not write d/a.py beside the FIFO"
echo "ok: a walked FIFO is passed over with a note, the other files are processed"

for named in d/p.py n.py; do
  set +e
  run check "$named" d/a.py >"$work/out" 2>"$work/err"
  status=$?
  set -e
  [[ $status -eq 4 ]] || fail "check $named exited $status, expected 4"
  grep -q "^error: cannot walk: \`$named\` is a .*, not a regular file or a directory$" "$work/err" ||
    fail "no error for $named: $(cat "$work/err")"
done
echo "ok: a FIFO or a device named on the command line is an error, exit 4"

name=$(printf 'bad\xff\xfename.py')
printf 'x=1\n' >"$name"
set +e
run check --no-cache --output-format json "$name" >"$work/out" 2>"$work/err"
set -e
python3 - "$work/out" <<'PY' || fail "JSON Lines of a name that is not UTF-8: $(cat "$work/out")"
import json, sys
records = [json.loads(line) for line in open(sys.argv[1], encoding="utf-8")]
names = {r["filename"] for r in records if r["kind"] == "diagnostic"}
assert names == {"bad%FF%FEname.py"}, names
PY
echo "ok: JSON Lines percent-encodes the bytes of a name that are not UTF-8"

run format "$name" >/dev/null 2>&1 || true
leftovers=$(find "$work" -name '.velin-*.tmp' -o -name '.tmp??????' | wc -l)
[[ $leftovers -eq 0 ]] || fail "temporary files were left: $(find "$work" -name '.velin-*' -o -name '.tmp*')"
echo "ok: no temporary file is left"
