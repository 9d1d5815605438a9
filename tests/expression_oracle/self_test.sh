#!/usr/bin/env bash
# The expression oracle catches what it claims: over an original and a rewritten tree, a rewrite
# that keeps the value agrees, one that changes it for some sample (a tuple target copied as the
# iterable) differs, the exit status is not 0, and a missing interpreter is a loud failure.
#   self_test.sh
set -uo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
mkdir -p "$tree/old/pkg" "$tree/new/pkg"
printf 'a = 42 == n\nb = list([1, 2])\n' > "$tree/old/same.py"
printf 'a = n == 42\nb = [1, 2]\n' > "$tree/new/same.py"
printf 'c = [(a, b) for (a, b) in y]\n' > "$tree/old/pkg/reshaped.py"
printf 'c = list(y)\n' > "$tree/new/pkg/reshaped.py"
printf 'untouched = 1\n' > "$tree/old/untouched.py"
printf 'untouched = 1\n' > "$tree/new/untouched.py"

fail() { echo "FAILED: $1" >&2; exit 1; }
python=$(sh "$root/src/syntax/oracle/find_python.sh") || fail "no Python interpreter found"
out=$("$root/scripts/expression-oracle" --python "$python" "$tree/old" "$tree/new" 2>&1)
status=$?
printf '%s\n' "$out"
[ "$status" -ne 0 ] || fail "exit status 0 with a differing pair"
[ "$(printf '%s\n' "$out" | tail -n 1)" = "3 pairs, 2 agreed, 1 differed" ] || fail "closing line"
grep -q "DIFFER $tree/new/pkg/reshaped.py:1: '\[(a, b) for a, b in y\]' -> 'list(y)'" <<<"$out" \
  || fail "the reshaping rewrite was not caught"

out=$("$root/scripts/expression-oracle" --python "$python" "$tree/old" "$tree/old" 2>&1)
[ $? -eq 0 ] || fail "identical trees failed"
[ "$(printf '%s\n' "$out" | tail -n 1)" = "0 pairs, 0 agreed, 0 differed" ] || fail "closing line of identical trees"

out=$("$root/scripts/expression-oracle" --python /nonexistent/python3 "$tree/old" "$tree/new" 2>&1)
[ $? -ne 0 ] || fail "a missing interpreter passed silently"
echo "ok"
