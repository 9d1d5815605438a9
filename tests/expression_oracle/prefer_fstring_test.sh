#!/usr/bin/env bash
# prefer-fstring keeps every converted expression's value: a tree of interpolations goes through
# `velin format --select prefer-fstring` under a 3.8 target, and scripts/expression-oracle
# evaluates each (old, new) pair with its free names bound to sample values. A numeric format code
# is converted only for a number literal of its type (d5 to d7); `%s` of a name becomes `!s`.
#   prefer_fstring_test.sh VELIN
set -uo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
velin=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
fail() { echo "FAILED: $1" >&2; exit 1; }
mkdir -p "$tree/old" "$tree/new"
cat > "$tree/old/interpolations.py" <<'PY'
a1 = "%s and %r" % (a, b)
a2 = '%s' % (x,)
a3 = "%s" % 3
a4 = "%(name)s!" % {"name": n}
a5 = "%(a)s %(a)s" % {"a": x}
a6 = "100%% of %s" % (x,)
a7 = "{%s}" % (x,)
a8 = "\N{BULLET} %s" % (x,)
a9 = "%s" % (a + b,)
b1 = r"\d%s" % (x,)
b2 = ("%s" % (x,)).upper()
b3 = "%a|%s" % (p, q)
b4 = "%(b)s %(a)s" % {"a": a, "b": b}
b5 = "%s" % ((a, b),)
b6 = "%s" % (a if b else x,)
c1 = "{} of {}".format(a, b)
c2 = "{1}{0}".format(a, b)
c3 = "{x}".format(x=y)
c4 = "{0}{0}".format(x)
c5 = "{0.real}".format(n)
c6 = "{0.real}".format(n + m)
c7 = "{0[1]}".format(t)
c8 = "{!r:>10}".format(x)
c9 = "{{}} {}".format(x)
d1 = "{}".format(x).upper()
d2 = "{0.real}".format(1)
d3 = "{:>6}|{!s:^5}".format(x, y)
d4 = "{0[01]}".format(t)
d5 = "%5.2f|%-8.3e|%+05.f" % (1.5, 2.5, -3)
d6 = "%#x|%X|%o" % (255, 10, -8)
d7 = "%s|%s|%s" % (1.5, None, x)
PY
cp "$tree/old/interpolations.py" "$tree/new/"
printf 'target-version = "3.8"\n' > "$tree/new/velin.toml"
(cd "$tree/new" && "$velin" format --no-cache --select prefer-fstring interpolations.py >/dev/null 2>&1)
rm "$tree/new/velin.toml"
changed=$(diff "$tree/old/interpolations.py" "$tree/new/interpolations.py" | grep -c '^>')
[ "$changed" -eq 31 ] || fail "expected 31 converted lines, got $changed"
python=$(sh "$root/src/syntax/oracle/find_python.sh") || fail "no Python interpreter found"
out=$("$root/scripts/expression-oracle" --python "$python" "$tree/old" "$tree/new" 2>&1)
status=$?
printf '%s\n' "$out"
[ "$status" -eq 0 ] || fail "a converted expression differs"
[ "$(printf '%s\n' "$out" | tail -n 1)" = "31 pairs, 31 agreed, 0 differed" ] || fail "closing line"
