#!/usr/bin/env bash
# The docstring oracle catches what it claims: over an original and a rewritten tree, a change of
# quotes and a docstring whose quotes moved onto lines of their own agree, a changed text
# differs, the exit status is not 0, and a missing interpreter is a loud failure.
#   self_test.sh
set -uo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
mkdir -p "$tree/old/pkg" "$tree/new/pkg"
printf "def f():\n    'Doc.'\n" > "$tree/old/quotes.py"
printf 'def f():\n    """Doc."""\n' > "$tree/new/quotes.py"
printf '"""Mod.\nMore."""\nclass C:\n    """C."""\n' > "$tree/old/pkg/framed.py"
printf '"""\nMod.\nMore.\n"""\nclass C:\n    """\n    C.\n    """\n' > "$tree/new/pkg/framed.py"
printf 'def g():\n    """x\\\\ """\n' > "$tree/old/changed.py"
printf 'def g():\n    """\n    x\\\n    """\n' > "$tree/new/changed.py"

fail() { echo "FAILED: $1" >&2; exit 1; }
python=$(sh "$root/src/syntax/oracle/find_python.sh") || fail "no Python interpreter found"
out=$("$root/scripts/docstring-oracle" --python "$python" "$tree/old" "$tree/new" 2>&1)
status=$?
printf '%s\n' "$out"
[ "$status" -ne 0 ] || fail "exit status 0 with a differing pair"
[ "$(printf '%s\n' "$out" | tail -n 1)" = "4 pairs, 3 agreed, 1 differed" ] || fail "closing line"
grep -q "DIFFER $tree/new/changed.py:2:" <<<"$out" || fail "the changed text was not caught"

out=$("$root/scripts/docstring-oracle" --python "$python" "$tree/old" "$tree/old" 2>&1)
[ $? -eq 0 ] || fail "identical trees failed"
[ "$(printf '%s\n' "$out" | tail -n 1)" = "0 pairs, 0 agreed, 0 differed" ] || fail "closing line of identical trees"

# --words accepts a change of the whitespace between words, and only that.
rm -rf "$tree/old" "$tree/new" && mkdir -p "$tree/old" "$tree/new"
printf 'def f():\n    """\n    a b\n    c\n    """\n' > "$tree/old/wrapped.py"
printf 'def f():\n    """\n    a\n    b c\n    """\n' > "$tree/new/wrapped.py"
printf 'def f():\n    """\n    a b\n    c\n    """\n' > "$tree/old/joined.py"
printf 'def f():\n    """\n    a bc\n    """\n' > "$tree/new/joined.py"
out=$("$root/scripts/docstring-oracle" --python "$python" "$tree/old" "$tree/new" 2>&1)
[ "$(printf '%s\n' "$out" | tail -n 1)" = "2 pairs, 0 agreed, 2 differed" ] || fail "closing line without --words"
out=$("$root/scripts/docstring-oracle" --python "$python" --words "$tree/old" "$tree/new" 2>&1)
[ $? -ne 0 ] || fail "--words passed two words joined into one"
[ "$(printf '%s\n' "$out" | tail -n 1)" = "2 pairs, 1 agreed, 1 differed" ] || fail "closing line with --words"
grep -q "DIFFER $tree/new/joined.py:2:" <<<"$out" || fail "--words missed the joined words"

out=$("$root/scripts/docstring-oracle" --python /nonexistent/python3 "$tree/old" "$tree/new" 2>&1)
[ $? -ne 0 ] || fail "a missing interpreter passed silently"
echo "ok"
