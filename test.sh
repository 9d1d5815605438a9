#!/usr/bin/env bash
# Sets up what is missing, builds the test configuration and runs every test.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
cd "$root"
scripts/setup
cmake --preset test >/dev/null
cmake --build --preset test
ctest --preset test "$@"
