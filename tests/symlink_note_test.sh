#!/usr/bin/env bash
# A walked symbolic link is passed over with a note and the walk goes on; `format` through a link
# named on the command line rewrites the target and keeps the link a link.
# Usage: symlink_note_test.sh VELIN_TEST_RULES_BINARY
set -euo pipefail
velin=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export VELIN_CACHE_DIR="$work/cache"
fail() { echo "FAIL: $*"; exit 1; }

mkdir -p "$work/tree/real"
printf 'fmt=me\n' > "$work/tree/a.py"
ln -s a.py "$work/tree/x.py"
set +e
(cd "$work/tree" && "$velin" check --no-cache . >"$work/out" 2>"$work/err")
status=$?
set -e
grep -qx 'note: passed over the symlink ./x.py' "$work/err" || fail "no note for ./x.py: $(cat "$work/err")"
[[ $status -eq 1 ]] || fail "check exited $status, expected 1 (a.py would change)"
echo "ok: walked link noted, the walk goes on"

printf 'fmt=me\n' > "$work/tree/real/x.py"
ln -s real/x.py "$work/tree/l.py"
(cd "$work/tree" && "$velin" format --no-cache l.py >/dev/null 2>&1) || fail "format through the link failed"
[[ -L "$work/tree/l.py" ]] || fail "l.py is no longer a link"
[[ "$(cat "$work/tree/real/x.py")" == "fmt = me" ]] || fail "the link's target was not rewritten"
echo "ok: format through a link rewrites its target and keeps the link"
