#!/bin/sh
# Compares velin's parser with the newest Python's `ast.parse` (see compare_ast.py).
#   run_ast_oracle.sh DUMP [compare_ast.py options and paths]
# Fails loudly when no interpreter runs.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
dump=$1
shift
python=$("$here/find_python.sh") || exit 1
exec "$python" "$here/compare_ast.py" --dump "$dump" "$@"
