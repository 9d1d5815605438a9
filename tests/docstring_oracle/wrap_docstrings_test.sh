#!/usr/bin/env bash
# wrap-docstrings changes a docstring's value only in the whitespace between its words: a tree of
# docstrings and a sample of the oracle's standard library go through
# `velin format --select wrap-docstrings`, and scripts/docstring-oracle --words compares every
# rewritten docstring's words (`value.split()`) with the original's. No interpreter fails loudly.
#   wrap_docstrings_test.sh VELIN
set -uo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
velin=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
fail() { echo "FAILED: $1" >&2; exit 1; }
python=$(sh "$root/src/syntax/oracle/find_python.sh") || fail "no Python interpreter found"
mkdir -p "$tree/old"
cat > "$tree/old/docstrings.py" <<'PY'
"""
A module docstring whose paragraph is long enough to be refilled by the rule when it runs over it.
"""


def f(values, scale):
    """
    Sum the
    values.

    Args:
        values (list): the numbers to sum, which must all be finite and of one type, never empty
        scale   (float)  :   the factor
            applied to the total.

    Returns:
        The total of all the values after scaling, which may be negative when the scale is negative.

    Line one of a continuation \
joined here and an escaped \
    one with \N{LATIN SMALL LETTER A} inside a long enough line to be broken somewhere.
    """


class C:
    r"""
    A raw docstring with a path C:\
    and a backslash\ in a line long enough to be refilled by the rule when it runs.
    """
PY
stdlib=$("$python" -c 'import sysconfig; print(sysconfig.get_paths()["stdlib"])') || fail "no standard library"
i=0
for file in $(find "$stdlib" -maxdepth 1 -name '*.py' | sort); do
  i=$((i + 1))
  [ $((i % 10)) -eq 0 ] && cp "$file" "$tree/old/"
done
cp -r "$tree/old" "$tree/new"
(cd "$tree/new" && "$velin" format --no-cache --select wrap-docstrings . >/dev/null 2>&1)
[ -n "$(diff -rq "$tree/old" "$tree/new")" ] || fail "the rule changed nothing"
out=$("$root/scripts/docstring-oracle" --python "$python" --words "$tree/old" "$tree/new" 2>&1)
status=$?
printf '%s\n' "$out" | tail -n 20
[ "$status" -eq 0 ] || fail "a rewrapped docstring's words differ"
closing=$(printf '%s\n' "$out" | tail -n 1)
case "$closing" in
  "0 pairs"*) fail "no docstring was compared" ;;
  *" 0 differed") ;;
  *) fail "closing line: $closing" ;;
esac
echo "ok"
