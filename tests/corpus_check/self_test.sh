#!/usr/bin/env bash
# The corpus check catches what it claims: over a tree holding a clean file, a file whose rewrite
# never settles, the same under inline script metadata that turns velin's unstable-output report
# off (a silent instability), a file whose rewrite does not parse and a file CPython refuses, run with
# the scripted rules of velin-test-rules, exactly the three bad files fail with their reasons, the
# refused one is skipped and the exit status is not 0. The tree holds no package, so the behaviour
# stage stays off. Over a package whose dict a scripted rule reverses (that rule alone), the
# behaviour stage fails the module whose namespace differs and the module that no longer imports,
# and leaves alone the unchanged module (its addresses, paths and set order notwithstanding), a
# module whose `__all__` alone changes order, read under another name too, a module whose globals
# dict for exec takes a star import of that `__all__` (its names bound in the new order), and the
# one that did not import before; with a rule that changes nothing the package passes. With
# --forecasts, the file a stand-in harness reports a forecast mismatch for fails with it, and the
# count comes before the closing line, and one it reports on no file checked fails the run; a
# --forecasts that names no file stops the check, and a velin with no harness in its build tree
# (or --no-forecasts) says the stage did not run.
#   self_test.sh VELIN_TEST_RULES AST_DUMP
set -uo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
mkdir -p "$tree/pkg/__pycache__"
printf 'x = 1\n' > "$tree/clean.py"
printf 'y = 1  # unstable\n' > "$tree/pkg/unstable.py"
mkdir -p "$tree/quiet"
printf '# /// script\n# [tool.velin]\n# report-unstable-output = false\n# ///\ny = 1  # unstable\n' \
  > "$tree/quiet/unstable.py"
printf 'z = 1  # break-me\n' > "$tree/pkg/broken.pyi"
printf 'def f(:\n' > "$tree/refused.py"
printf 'not even python (\n' > "$tree/pkg/__pycache__/ignored.py"
printf 'not python either (\n' > "$tree/notes.txt"

out=$("$root/scripts/corpus-check" --velin "$1" --ast-dump "$2" "$tree" 2>&1)
status=$?
printf '%s\n' "$out"
fail() { echo "FAILED: $1" >&2; exit 1; }
[ "$status" -ne 0 ] || fail "exit status 0 with failures"
[ "$(printf '%s\n' "$out" | tail -n 1)" = "1 passed, 3 failed, 1 skipped" ] || fail "closing line"
grep -q "FAIL $tree/pkg/unstable.py: not idempotent: a second format changed it (reported as unstable output of align-comments)" <<<"$out" \
  || fail "unstable file not failed"
grep -q "FAIL $tree/quiet/unstable.py: silent instability" <<<"$out" || fail "silent instability not failed"
grep -q "FAIL $tree/pkg/broken.pyi: pipeline failed: rule \`reflow-signatures\`" <<<"$out" \
  || fail "broken file not failed"
grep -q "skipped $tree/refused.py: refused:" <<<"$out" || fail "refused file not skipped"
[ "$(printf '%s\n' "$out" | grep -c FAIL)" -eq 3 ] || fail "more than the three bad files failed"
# No interpreter: a clear error and a non-zero exit, never a silent pass.
missing=$(PATH=/nonexistent VELIN_PYTHON= /usr/bin/python3 "$root/scripts/corpus-check" --velin "$1" --ast-dump "$2" "$tree" 2>&1)
[ $? -ne 0 ] || fail "passed without an interpreter"
grep -q "error: no Python interpreter found" <<<"$missing" || fail "no interpreter message"
grep -q "^behaviour:" <<<"$out" && fail "behaviour stage ran over a tree without packages"

# The behaviour stage.
rm -rf "${tree:?}"/*
mkdir -p "$tree/shop"
: > "$tree/shop/__init__.py"
printf 'PRICES = {"tea": 1, "cake": 2}  # reverse-me\n' > "$tree/shop/prices.py"
printf 'from shop.prices import PRICES\n\nassert list(PRICES)[0] == "tea"\n' > "$tree/shop/menu.py"
printf 'HERE = __file__\nMARK = object()\nKINDS = {"x", "y", "z"}\nTABLE = {"b": 1, "a": MARK}\n\n\ndef pick(a, b=MARK):\n    return a\n' > "$tree/shop/same.py"
printf 'import shop.not_there\n' > "$tree/shop/stale.py"
printf '__all__ = list({"tea": 1, "cake": 2})  # reverse-me\ntea = cake = 1\n' > "$tree/shop/listing.py"
printf 'from shop.listing import __all__ as LISTED\n\nENV = {}\nexec("from shop.listing import *", ENV)\nassert list(ENV)[1:] == LISTED\n' \
  > "$tree/shop/starred.py"
printf 'from shop.listing import __all__ as LISTED\n' >> "$tree/shop/same.py"
out=$("$root/scripts/corpus-check" --velin "$1" --ast-dump "$2" --select reflow-calls "$tree" 2>&1)
status=$?
printf '%s\n' "$out"
[ "$status" -ne 0 ] || fail "exit status 0 with a behaviour failure"
[ "$(printf '%s\n' "$out" | tail -n 1)" = "5 passed, 2 failed" ] || fail "behaviour closing line"
grep -q "FAIL $tree/shop/prices.py: behaviour: namespace differs: name PRICES:" <<<"$out" \
  || fail "reordered dict not failed"
grep -q "FAIL $tree/shop/menu.py: behaviour: module no longer imports: AssertionError" <<<"$out" \
  || fail "module that no longer imports not failed"
grep -q "not compared shop.stale: error: ModuleNotFoundError" <<<"$out" || fail "stale module not listed"
grep -q "^behaviour: 2 modules differ (6 compared)$" <<<"$out" || fail "behaviour count"
# The same package under a rule that changes nothing passes, and so does any package without the stage.
out=$("$root/scripts/corpus-check" --velin "$1" --ast-dump "$2" --select step-narration "$tree" 2>&1)
[ $? -eq 0 ] || fail "unchanged package failed: $out"
grep -q "^behaviour: 0 modules differ (6 compared)$" <<<"$out" || fail "unchanged package count"
out=$("$root/scripts/corpus-check" --velin "$1" --ast-dump "$2" --select reflow-calls --no-behaviour "$tree" 2>&1)
[ "$(printf '%s\n' "$out" | tail -n 1)" = "7 passed, 0 failed" ] || fail "--no-behaviour closing line"
grep -q "^behaviour:" <<<"$out" && fail "--no-behaviour ran the stage"

# The rendering leaves out what formatting moves without changing the program: a stack entry's line
# number, the layout and entry order of a docstring, one a class attribute repeats too (equal to
# it before, no longer equal once the docstring is laid out) and the order of a set of strings as a
# default (it follows the hash seed); the order of keyword-only parameters, which a program may
# read, and the iteration order of a set of numbers (`{8, 0}` prints as written) are compared.
python3 - "$root/scripts" <<'RENDER' || fail "rendering of stack entries, docstring copies, signatures or sets"
import inspect, sys, traceback, types
sys.path.insert(0, sys.argv[1])
import corpus_behaviour
def render(line, doc, function):
    module = types.ModuleType("shown")
    module.ENTRY = traceback.FrameSummary("shown.py", line, "wrap", lookup_line=False)
    module.Command = type("Command", (), {"__doc__": doc, "__module__": "shown", "description": "Install it"})
    module.SIGNATURES = {"f": inspect.signature(function)}
    return corpus_behaviour.Renderer(module, "/nowhere").namespace()
def f(x, *, b, a=1, c={"tea", "cake", "jam", "bun"}): pass
def g(x, *, b, a=1, c={"bun", "cake", "jam", "tea"}): pass
def h(y, *, b, a=1, c={"bun", "cake", "jam", "tea"}): pass
def k(x, *, a=1, b, c={"bun", "cake", "jam", "tea"}): pass
def m(x, *, b, a=1, c={8, 0}): pass
def n(x, *, b, a=1, c={0, 8}): pass
assert render(284, "Install it", f) == render(283, "\n    Install it\n    ", g), "differs"
assert render(1, "Do.\n\nArgs:\n  b (int): Bee.\n  a (int): Ay.\n", f) \
    == render(1, "Do.\n\nArgs:\n  a (int) : Ay.\n  b (int) : Bee.\n", f), "docstring entries differ"
assert render(284, "Install it", f) != render(284, "Install that", f), "the docstring no longer compared"
assert render(284, "Install it", f) != render(284, "Install it", h), "the signature no longer compared"
assert render(284, "Install it", f) != render(284, "Install it", k), "keyword-only order no longer compared"
assert render(284, "Install it", m) != render(284, "Install it", n), "a set of numbers no longer in its order"
RENDER

# The forecast stage, with a stand-in for velin-forecast-harness that reports one mismatch in each
# file named "wrong".
rm -rf "${tree:?}"/*
printf 'x = 1\n' > "$tree/clean.py"
printf 'x = 1\n' > "$tree/wrong.py"
cat > "$tree/harness.sh" <<'HARNESS'
#!/usr/bin/env bash
n=0
for f in "$@"; do
  case "$f" in *wrong*) printf 'sort-moves: %s:2:5: line flag of Assign x: forecast next line, written not next line\n  | # a\n  |     x = 1\n' "$f"; n=$((n + 1));; esac
done
echo "$# files, $(($# * 2)) forecasts compared, $n mismatches"
[ "$n" -eq 0 ]
HARNESS
chmod +x "$tree/harness.sh"
mkdir "$tree/src" && mv "$tree/clean.py" "$tree/wrong.py" "$tree/src/"
out=$("$root/scripts/corpus-check" --velin "$1" --ast-dump "$2" --select step-narration --no-behaviour \
      --forecasts "$tree/harness.sh" "$tree/src" 2>&1)
status=$?
printf '%s\n' "$out"
[ "$status" -ne 0 ] || fail "exit status 0 with a forecast mismatch"
[ "$(printf '%s\n' "$out" | tail -n 1)" = "1 passed, 1 failed" ] || fail "forecast closing line"
grep -q "FAIL $tree/src/wrong.py: forecast differs from what its rule wrote: sort-moves at 2:5: line flag of Assign x" \
  <<<"$out" || fail "forecast mismatch not failed"
grep -q "^forecasts: 4 compared, 1 mismatches in 1 files$" <<<"$out" || fail "forecast count"
# A mismatch the harness reports on no file checked still fails the run.
cat > "$tree/elsewhere.sh" <<'HARNESS'
#!/usr/bin/env bash
printf 'sort-moves: /elsewhere/other.py:2:5: line flag of Assign x\n'
echo "$# files, $# forecasts compared, 1 mismatches"
exit 1
HARNESS
chmod +x "$tree/elsewhere.sh"
out=$("$root/scripts/corpus-check" --velin "$1" --ast-dump "$2" --select step-narration --no-behaviour \
      --forecasts "$tree/elsewhere.sh" "$tree/src" 2>&1)
[ $? -ne 0 ] || fail "exit status 0 with a mismatch on no file checked"
grep -q "FAIL (forecast harness): velin-forecast-harness reported 1 mismatches, 0 of them on a file checked" \
  <<<"$out" || fail "a mismatch on no file checked not failed"
missing=$("$root/scripts/corpus-check" --velin "$1" --ast-dump "$2" --no-behaviour \
          --forecasts "$tree/no-harness" "$tree/src" 2>&1)
[ $? -eq 2 ] || fail "a missing --forecasts harness did not stop the check"
grep -q "^error: no velin-forecast-harness at $tree/no-harness" <<<"$missing" || fail "missing harness message"
mkdir "$tree/bin" && cp "$1" "$tree/bin/velin"
out=$("$root/scripts/corpus-check" --velin "$tree/bin/velin" --ast-dump "$2" --select step-narration --no-behaviour \
      "$tree/src" 2>&1)
printf '%s\n' "$out"
grep -q "^forecasts: not run (no velin-forecast-harness in the build tree of $tree/bin/velin; " <<<"$out" \
  || fail "a harness missing from the build tree not reported"
[ "$(printf '%s\n' "$out" | tail -n 1)" = "2 passed, 0 failed" ] || fail "closing line without a harness"
out=$("$root/scripts/corpus-check" --velin "$1" --ast-dump "$2" --select step-narration --no-behaviour \
      --no-forecasts "$tree/src" 2>&1)
grep -q "^forecasts: not run (--no-forecasts)$" <<<"$out" || fail "--no-forecasts not reported"
echo "corpus check self-test passed"
