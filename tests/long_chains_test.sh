#!/usr/bin/env bash
# Long chains of operators, attributes, calls, subscripts, method calls and powers, which the
# parser builds in loops: as deep as the tree depth limit (3000 nodes) they go through every
# default rule, `check` and then `format`, without a crash; a node deeper is a parse error (exit
# 3) that names the limit, and so is a chain of 30,000 terms.
# Usage: long_chains_test.sh VELIN_BINARY
set -euo pipefail
velin=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export VELIN_CACHE_DIR="$work/cache"
fail() { echo "FAIL: $*"; exit 1; }
limit=3000

repeat() {  # repeat UNIT COUNT
  (($2 > 0)) || return 0
  printf "%$2s" '' | sed "s/ /$1/g"
}

# chain NAME DEPTH: the file NAME.py whose deepest node lies DEPTH nodes below its statement.
chain() {
  local d=$2
  case $1 in
    plus) printf 'x = a%s\n' "$(repeat ' + a' $((d - 2)))" ;;
    minus) printf 'x = a%s\n' "$(repeat ' - a' $((d - 2)))" ;;
    attribute) printf 'x = a%s\n' "$(repeat '.b' $((d - 2)))" ;;
    call) printf 'x = f%s\n' "$(repeat '()' $((d - 2)))" ;;
    subscript) printf 'x = a%s\n' "$(repeat '[0]' $((d - 2)))" ;;
    method) printf 'x = a%s%s\n' "$(repeat '.m()' $(((d - 2) / 2)))" "$(repeat '.b' $(((d - 2) % 2)))" ;;
    power) printf 'x = 2%s\n' "$(repeat ' ** 2' $((d - 2)))" ;;
  esac
}
shapes=(plus minus attribute call subscript method power)

# A few levels short of the limit, in the places the rules look into: a call of a function of the
# file, a keyword argument, a lambda, an f-string, a comprehension, a parameter's default and
# annotation, a union, a parenthesized chain, a dict key, a comparison with a constant, a
# method's `self.` chain and `super()` call, a chain split over lines.
contexts() {
  local n=$(($1 - 10))
  printf 'def f(a, b=1):\n    return a\n\n\nf(a%s, b=2)\n' "$(repeat ' + a' $n)" > f_call.py
  printf 'print(k=a%s)\n' "$(repeat '.b' $n)" > keyword.py
  printf 'x = lambda: a%s\n' "$(repeat ' + a' $n)" > lambda.py
  printf 'x = f"{a%s}"\n' "$(repeat ' + a' $n)" > fstring.py
  printf 'x = [a%s for a in b]\n' "$(repeat ' + a' $n)" > comprehension.py
  printf 'def g(x: int%s = a%s) -> None:\n    pass\n' "$(repeat ' | int' $n)" "$(repeat ' + a' $n)" > parameter.py
  printf 'x: int%s = 1\n' "$(repeat ' | int' $n)" > union.py
  printf 'x = (a%s)\n' "$(repeat ' + a' $n)" > parenthesized.py
  printf 'x = {"b": 1, "a"%s: 2}\n' "$(repeat ' + "a"' $n)" > dict_key.py
  printf 'if 1%s == x:\n    pass\n' "$(repeat ' + 1' $n)" > comparison.py
  printf 'class A(B):\n    def f(self):\n        return super(A, self).f%s\n' "$(repeat '.b' $n)" > method_body.py
  printf 'x = f(\n    a%s,\n    b,\n)\n' "$(repeat ' + a' $n)" > lines.py
}

mkdir -p "$work/within" "$work/over"
(cd "$work/within" && contexts $limit)
for shape in "${shapes[@]}"; do
  chain "$shape" $limit > "$work/within/$shape.py"
  chain "$shape" $((limit + 1)) > "$work/over/$shape.py"
  chain "$shape" 30000 > "$work/over/${shape}_30000.py"
done

set +e
(cd "$work/within" && "$velin" check --no-cache . >"$work/out" 2>"$work/err")
status=$?
set -e
[[ $status -le 2 ]] || fail "check of chains $limit deep exited $status: $(head -c 2000 "$work/err")"
grep -q 'error' "$work/err" && fail "check of chains $limit deep: $(head -c 2000 "$work/err")"
echo "ok: check of chains $limit deep"

# The threads' stack does not follow `ulimit -s`: where it is unlimited, a thread would otherwise
# get 2 MiB, and where it is small, the command would still run on threads of their own.
for stack in unlimited 1024; do
  set +e
  (cd "$work/within" && ulimit -s $stack && "$velin" check --no-cache . >"$work/out" 2>"$work/err")
  status=$?
  set -e
  [[ $status -le 2 ]] || fail "check of chains $limit deep under ulimit -s $stack exited $status: $(head -c 2000 "$work/err")"
  grep -q 'error' "$work/err" && fail "check of chains $limit deep under ulimit -s $stack: $(head -c 2000 "$work/err")"
  echo "ok: check of chains $limit deep under ulimit -s $stack"
done

set +e
(cd "$work/within" && "$velin" format --no-cache . >"$work/out" 2>"$work/err")
status=$?
set -e
[[ $status -le 2 ]] || fail "format of chains $limit deep exited $status: $(head -c 2000 "$work/err")"
grep -q 'error' "$work/err" && fail "format of chains $limit deep: $(head -c 2000 "$work/err")"
echo "ok: format of chains $limit deep"

set +e
(cd "$work/over" && "$velin" check --no-cache . >"$work/out" 2>"$work/err")
status=$?
set -e
[[ $status -eq 3 ]] || fail "check of chains deeper than $limit exited $status, expected 3: $(head -c 2000 "$work/err")"
for shape in "${shapes[@]}"; do
  for name in "$shape" "${shape}_30000"; do
    grep -qxF "error: parse error in \`./$name.py\`: expression too deeply nested (more than $limit levels)" "$work/err" ||
      fail "no parse error for $name.py: $(head -c 2000 "$work/err")"
  done
done
echo "ok: chains deeper than $limit are parse errors"
