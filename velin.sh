#!/usr/bin/env bash
# Sets up what is missing, builds the release binary and runs it with the given arguments.
# The binary stays in build/release/velin. To install it with its shell completions:
#   cmake --install build/release --prefix DIR
# gives DIR/bin/velin, DIR/lib/velin/libmimalloc.so.2 (its one shared library besides the C
# library) and the bash, zsh and fish completions under DIR/share; DIR can be copied whole.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
"$root/scripts/setup"
( cd "$root" && cmake --preset release >/dev/null && cmake --build --preset release >/dev/null )
exec "$root/build/release/velin" "$@"
