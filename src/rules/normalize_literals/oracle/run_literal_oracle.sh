#!/bin/sh
# Runs literal_oracle.py with the newest Python found; fails loudly when none runs.
#   run_literal_oracle.sh VELIN [literal_oracle.py options and paths]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
python=$("$here/../../../syntax/oracle/find_python.sh") || exit 1
exec "$python" "$here/literal_oracle.py" --velin "$@"
