#!/usr/bin/env bash
# `format --diff` output applies: `git apply -p0` and `patch -p0` turn a copy of the tree into
# byte for byte what `format` writes (a file without a final newline and a CRLF file included).
# Rooted at `.`, the names start with `./`, which `git apply -p0` refuses as an invalid path while
# `patch -p0` and `git apply -p1` take it.
# Usage: diff_apply_test.sh VELIN_TEST_RULES_BINARY
set -euo pipefail
velin=$1
for tool in git patch diff; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is not installed (scripts/setup installs it)"; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export VELIN_CACHE_DIR="$work/cache"

make_tree() {
  mkdir -p "$1/pkg"
  printf 'fmt=me\n' > "$1/pkg/a.py"
  printf 'x = 1\n' > "$1/pkg/b.py"
  printf 'fmt=me\ny = 2\n' > "$1/pkg/c.py"
  printf 'z = 0\nfmt=me' > "$1/pkg/d.py"
  printf 'w = 1\r\nfmt=me\r\nv = 2\r\n' > "$1/pkg/e.py"
}

fail() { echo "FAIL: $*"; exit 1; }

# What `format` writes.
make_tree "$work/formatted"
(cd "$work/formatted" && "$velin" format --no-cache pkg >/dev/null 2>&1) || fail "format exited $?"

# The patch, from a pristine tree.
make_tree "$work/source"
set +e
(cd "$work/source" && "$velin" format --no-cache --diff pkg > "$work/d.patch" 2>/dev/null)
status=$?
(cd "$work/source" && "$velin" format --no-cache --diff . > "$work/dot.patch" 2>/dev/null)
set -e
[[ $status -eq 1 ]] || fail "format --diff exited $status, expected 1"
grep -q '^--- pkg/a.py$' "$work/d.patch" || fail "the patch does not name pkg/a.py"
grep -q '^--- ./pkg/a.py$' "$work/dot.patch" || fail "the patch of . does not name ./pkg/a.py"

apply_and_compare() {  # name, command run inside a fresh copy
  local name=$1 dir="$work/$1"
  shift
  make_tree "$dir"
  (cd "$dir" && "$@") >/dev/null 2>&1 || fail "$name: applying the patch failed"
  diff -r "$dir/pkg" "$work/formatted/pkg" >/dev/null || fail "$name: the patched tree differs from what format writes"
  echo "ok: $name"
}

apply_and_compare git-apply-p0 git apply -p0 "$work/d.patch"
apply_and_compare patch-p0 sh -c "patch -p0 < '$work/d.patch'"
apply_and_compare dot-patch-p0 sh -c "patch -p0 < '$work/dot.patch'"
apply_and_compare dot-git-apply-p1 git apply -p1 "$work/dot.patch"

make_tree "$work/refused"
if (cd "$work/refused" && git apply -p0 "$work/dot.patch") 2>"$work/refused.err"; then
  fail "git apply -p0 took ./pkg/a.py"
fi
grep -q "invalid path" "$work/refused.err" || fail "git apply -p0 refused for another reason: $(cat "$work/refused.err")"
echo "ok: git apply -p0 refuses ./pkg/a.py"
