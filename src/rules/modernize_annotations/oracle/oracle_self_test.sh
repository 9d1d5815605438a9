#!/bin/sh
# The annotation oracle passes a rewrite that keeps the value and fails one that does not: a
# stand-in for velin rewrites one file with sed, once soundly and once not.
#   oracle_self_test.sh
set -eu
here=$(cd "$(dirname "$0")" && pwd)
# Found once: each run of the oracle then takes this interpreter without probing again.
VELIN_PYTHON=$("$here/../../../syntax/oracle/find_python.sh") || exit 1
export VELIN_PYTHON
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/corpus"
printf 'from typing import Optional\n\nx = Optional[int]\n' > "$scratch/corpus/sample.py"

fake() {  # fake NAME SED-EXPRESSION: a velin whose format runs the expression over the last path
  cat > "$scratch/$1" <<SCRIPT
#!/bin/sh
for last; do :; done
for file in "\$last"/*.py; do sed -i '$2' "\$file"; done
SCRIPT
  chmod +x "$scratch/$1"
}
fake sound 's/Optional\[int\]/int | None/'
fake unsound 's/Optional\[int\]/int/'

out=$(sh "$here/run_annotation_oracle.sh" "$scratch/sound" "$scratch/corpus") || {
  echo "the sound rewrite failed: $out"; exit 1; }
[ "$(echo "$out" | tail -n 1)" = "1 pairs, 1 agreed, 0 differed" ] || { echo "unexpected: $out"; exit 1; }
if out=$(sh "$here/run_annotation_oracle.sh" "$scratch/unsound" "$scratch/corpus"); then
  echo "the unsound rewrite passed: $out"; exit 1
fi
[ "$(echo "$out" | tail -n 1)" = "1 pairs, 0 agreed, 1 differed" ] || { echo "unexpected: $out"; exit 1; }
echo ok
