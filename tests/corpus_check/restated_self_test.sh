#!/usr/bin/env bash
# The check of the deleting rules catches what it claims: against one original, deleting a
# `-> None`, an `object` base or `super()` arguments passes, and a rewrite that drops a comment or
# changes anything else fails with its reason.
#   restated_self_test.sh
set -uo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
python=$(/bin/sh "$root/src/syntax/oracle/find_python.sh") || { echo "no interpreter" >&2; exit 1; }
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
printf 'class A(object):\n    def f(self) -> None:\n        super(A, self).f()  # up\n' > "$tree/orig.py"
printf 'class A:\n    def f(self):\n        super().f()  # up\n' > "$tree/kept.py"
printf 'class A:\n    def f(self):\n        super().f()\n' > "$tree/comment.py"
printf 'class A(object):\n    def f(self) -> None:\n        super(A, self).g()  # up\n' > "$tree/other.py"
printf 'class A(object):\n    def f(self) -> int:\n        super(A, self).f()  # up\n' > "$tree/annotation.py"
fail() { echo "FAILED: $1" >&2; exit 1; }
verdict() { printf '%s\t%s\n' "$tree/orig.py" "$tree/$1" | "$python" "$root/scripts/corpus_restated.py"; }
[ "$(verdict kept.py)" = ok ] || fail "the three deletions failed"
grep -q "^comments differ" <<<"$(verdict comment.py)" || fail "a dropped comment passed"
grep -q "^tree differs" <<<"$(verdict other.py)" || fail "a changed attribute passed"
grep -q "^tree differs" <<<"$(verdict annotation.py)" || fail "a changed annotation passed"
echo "restated-parts check self-test passed"
