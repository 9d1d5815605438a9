#!/usr/bin/env bash
# The split-fix check catches what it claims: with a stand-in velin that offers one split keeping
# the string and one that changes it, exactly the second fails, and the exit status is not 0;
# with the good split alone it passes.
#   self_test.sh
set -uo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/tree"
printf 'x = "alpha beta"\ny = "gamma delta"\n' > "$work/tree/m.py"

# A stand-in for `velin check --output-format json`: prints the records in $work/records.
cat > "$work/velin" <<STANDIN
#!/usr/bin/env bash
cat "$work/records"
printf '%s\n' '{"kind":"summary"}'
STANDIN
chmod +x "$work/velin"
good='{"kind":"diagnostic","code":"line-overflow","filename":"m.py","fix":{"applicability":"displayonly","edits":[{"content":"(\n    \"alpha \"\n    \"beta\"\n)","location":{"row":1,"column":5},"end_location":{"row":1,"column":17}}]}}'
bad='{"kind":"diagnostic","code":"line-overflow","filename":"m.py","fix":{"applicability":"displayonly","edits":[{"content":"(\n    \"gamma\"\n    \"delta\"\n)","location":{"row":2,"column":5},"end_location":{"row":2,"column":18}}]}}'

fail() { echo "FAILED: $1" >&2; exit 1; }
printf '%s\n%s\n' "$good" "$bad" > "$work/records"
out=$("$root/scripts/split-fix-check" --velin "$work/velin" "$work/tree" 2>&1)
status=$?
printf '%s\n' "$out"
[ "$status" -ne 0 ] || fail "exit status 0 with a failure"
[ "$(printf '%s\n' "$out" | tail -n 1)" = "1 passed, 1 failed" ] || fail "closing line"
grep -q "m.py:2:5: changes the tree" <<<"$out" || fail "the changing split not named"

printf '%s\n' "$good" > "$work/records"
out=$("$root/scripts/split-fix-check" --velin "$work/velin" "$work/tree" 2>&1)
status=$?
[ "$status" -eq 0 ] || fail "exit status $status without failures"
[ "$(printf '%s\n' "$out" | tail -n 1)" = "1 passed, 0 failed" ] || fail "closing line without failures"
echo "split-fix-check self test passed"
