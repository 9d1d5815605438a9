#!/usr/bin/env bash
# Sets up what is missing, builds the release binary and runs it with the given arguments.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
"$root/scripts/setup"
( cd "$root" && cmake --preset release >/dev/null && cmake --build --preset release >/dev/null )
exec "$root/build/release/velin" "$@"
