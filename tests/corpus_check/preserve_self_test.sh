#!/usr/bin/env bash
# The preservation check of the reordering rules catches what it claims: against one original,
# a faithful reordering passes and a rewrite that drops a comment, changes a token, edits a
# moved statement or loses a module binding fails with its reason.
#   preserve_self_test.sh
set -uo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
python=$(/bin/sh "$root/src/syntax/oracle/find_python.sh") || { echo "no interpreter" >&2; exit 1; }
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
printf 'from a import b\n# about os\nimport os\nx = 1\nf(y)\n' > "$tree/orig.py"
printf '# about os\nimport os\nfrom a import b\nx = 1\nf(y)\n' > "$tree/kept.py"
printf 'import os\nfrom a import b\nx = 1\nf(y)\n' > "$tree/comment.py"
printf 'from a import b\n# about os\nimport os\nx = 2\nf(y)\n' > "$tree/token.py"
printf 'from a import b\n# about os\nimport os\nx = y\nf(1)\n' > "$tree/statement.py"
printf 'from a import b\n# about os\nimport os\ny = 1\nf(x)\n' > "$tree/binding.py"
fail() { echo "FAILED: $1" >&2; exit 1; }
verdict() { printf '%s\t%s\t%s\n' "$1" "$tree/orig.py" "$tree/$2" | "$python" "$root/scripts/corpus_preserve.py"; }
[ "$(verdict statements kept.py)" = ok ] || fail "a faithful reordering failed"
grep -q "^comments not preserved" <<<"$(verdict statements comment.py)" || fail "a dropped comment passed"
grep -q "^tokens not preserved" <<<"$(verdict statements token.py)" || fail "a changed token passed"
grep -q "^simple statements not preserved" <<<"$(verdict statements statement.py)" || fail "an edited statement passed"
[ "$(verdict members statement.py)" = ok ] || fail "members mode compared statements"
grep -q "^module bindings not preserved" <<<"$(verdict members binding.py)" || fail "a lost binding passed"
printf 'def f(a, b):\n    """Do.\n\n    Args:\n        b: two.\n        a: one.\n    """\n' > "$tree/doc.py"
printf 'def f(a, b):\n    """Do.\n\n    Args:\n        a: one.\n        b: two.\n    """\n' > "$tree/doc_sorted.py"
printf 'def f(a, b):\n    """Do.\n\n    Args:\n        a: one.\n        b: three.\n    """\n' > "$tree/doc_changed.py"
docstring() { printf 'members\t%s\t%s\n' "$tree/doc.py" "$tree/$1" | "$python" "$root/scripts/corpus_preserve.py"; }
[ "$(docstring doc_sorted.py)" = ok ] || fail "docstring lines moved whole failed"
grep -q "^tokens not preserved" <<<"$(docstring doc_changed.py)" || fail "a changed docstring line passed"
echo "preservation check self-test passed"
