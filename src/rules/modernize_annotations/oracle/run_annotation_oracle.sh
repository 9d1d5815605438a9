#!/bin/sh
# Runs annotation_oracle.py with the newest Python found; fails loudly when none runs.
#   run_annotation_oracle.sh VELIN [annotation_oracle.py options and paths]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
python=$("$here/../../../syntax/oracle/find_python.sh") || exit 1
exec "$python" "$here/annotation_oracle.py" --velin "$@"
