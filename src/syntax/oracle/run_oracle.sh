#!/bin/sh
# Compares velin's tokenizer with the newest Python's `tokenize` (see compare_tokens.py).
#   run_oracle.sh DUMP WINDOW_CHECK [compare_tokens.py options and paths]
# Fails loudly when no interpreter runs.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
dump=$1
windows=$2
shift 2
python=$("$here/find_python.sh") || exit 1
exec "$python" "$here/compare_tokens.py" --dump "$dump" --windows "$windows" "$@"
