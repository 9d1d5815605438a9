#!/usr/bin/env bash
# Notebooks on disk: every notebook `format` writes is valid for nbformat (Jupyter's own validator,
# Debian's python3-nbformat, importable by Debian's interpreter only), and a walked notebook that
# needs no change is not written at all (its modification time stays).
# Usage: notebook_files_test.sh VELIN_TEST_RULES_BINARY
set -euo pipefail
velin=$1
python=/usr/bin/python3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export VELIN_CACHE_DIR="$work/cache"
fail() { echo "FAIL: $*"; exit 1; }

"$python" -c 'import nbformat' 2>/dev/null || fail "nbformat is not importable by $python (scripts/setup installs python3-nbformat)"

mkdir -p "$work/tree"
# Cells in both source forms, markdown and raw cells, outputs, attachments, a cell magic, non-ASCII
# text, an empty code cell, and an older minor version without cell ids.
cat > "$work/tree/lists.ipynb" <<'NB'
{
 "cells": [
  {"cell_type": "markdown", "id": "m1", "metadata": {}, "source": ["# Título\n", "text"]},
  {"cell_type": "code", "execution_count": 1, "id": "c1", "metadata": {"tags": ["x"]},
   "outputs": [{"name": "stdout", "output_type": "stream", "text": ["ok\n"]},
               {"data": {"text/plain": ["3"]}, "execution_count": 1, "metadata": {}, "output_type": "execute_result"}],
   "source": ["%matplotlib inline\n", "fmt=me\n", "s = 'é'"]},
  {"cell_type": "raw", "id": "r1", "metadata": {}, "source": "raw text"},
  {"cell_type": "code", "execution_count": null, "id": "c2", "metadata": {}, "outputs": [], "source": "%%bash\necho fmt=me"},
  {"cell_type": "code", "execution_count": null, "id": "c3", "metadata": {}, "outputs": [], "source": ""},
  {"cell_type": "markdown", "attachments": {"a.png": {"image/png": "iVBORw0KGgo="}}, "id": "m2", "metadata": {},
   "source": "![a](attachment:a.png)"},
  {"cell_type": "code", "execution_count": 2, "id": "c4", "metadata": {}, "outputs": [], "source": "x = 1\nfmt=me"}
 ],
 "metadata": {"kernelspec": {"display_name": "Python 3", "language": "python", "name": "python3"},
              "language_info": {"name": "python"}},
 "nbformat": 4,
 "nbformat_minor": 5
}
NB
cat > "$work/tree/old_minor.ipynb" <<'NB'
{
 "cells": [
  {"cell_type": "code", "execution_count": null, "metadata": {}, "outputs": [], "source": ["fmt=me"]}
 ],
 "metadata": {},
 "nbformat": 4,
 "nbformat_minor": 2
}
NB
cat > "$work/tree/clean.ipynb" <<'NB'
{
 "cells": [
  {"cell_type": "code", "execution_count": null, "id": "c1", "metadata": {}, "outputs": [], "source": ["x = 1"]}
 ],
 "metadata": {},
 "nbformat": 4,
 "nbformat_minor": 5
}
NB

validate() {
  "$python" - "$1" <<'PY' || fail "nbformat rejects $1"
import sys, nbformat
with open(sys.argv[1], encoding="utf-8") as f:
    nb = nbformat.read(f, as_version=nbformat.NO_CONVERT)
nbformat.validate(nb)
PY
}

for nb in lists old_minor clean; do validate "$work/tree/$nb.ipynb"; done
touch -d '2001-01-01 00:00:00' "$work/tree/clean.ipynb"
before=$(stat -c %Y "$work/tree/clean.ipynb")

set +e
(cd "$work/tree" && "$velin" format . >"$work/out" 2>"$work/err")
status=$?
set -e
[[ $status -eq 0 ]] || fail "format exited $status: $(cat "$work/err")"
grep -q 'fmt = me' "$work/tree/lists.ipynb" || fail "lists.ipynb was not rewritten"
grep -q 'fmt = me' "$work/tree/old_minor.ipynb" || fail "old_minor.ipynb was not rewritten"
grep -q 'echo fmt=me' "$work/tree/lists.ipynb" || fail "the cell magic was changed"
for nb in lists old_minor clean; do validate "$work/tree/$nb.ipynb"; done
echo "ok: every notebook format wrote validates under nbformat"

[[ $(stat -c %Y "$work/tree/clean.ipynb") == "$before" ]] || fail "clean.ipynb was written though nothing changed"
echo "ok: an unchanged walked notebook keeps its modification time"

# The checker can fail: a notebook without its required fields is rejected.
printf '{"cells": [{"cell_type": "code", "source": "x"}], "metadata": {}, "nbformat": 4, "nbformat_minor": 5}\n' \
  > "$work/broken.ipynb"
if "$python" - "$work/broken.ipynb" 2>/dev/null <<'PY'
import sys, nbformat
with open(sys.argv[1], encoding="utf-8") as f:
    nbformat.validate(nbformat.read(f, as_version=nbformat.NO_CONVERT))
PY
then fail "nbformat accepted a code cell without outputs"; fi
echo "ok: the validator rejects an invalid notebook"
