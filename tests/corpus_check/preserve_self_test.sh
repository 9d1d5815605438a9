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
verdict statements comment.py | grep -q "^comments not preserved" || fail "a dropped comment passed"
verdict statements token.py | grep -q "^tokens not preserved" || fail "a changed token passed"
verdict statements statement.py | grep -q "^simple statements not preserved" || fail "an edited statement passed"
[ "$(verdict members statement.py)" = ok ] || fail "members mode compared statements"
verdict members binding.py | grep -q "^module bindings not preserved" || fail "a lost binding passed"
echo "preservation check self-test passed"
