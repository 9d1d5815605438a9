#!/usr/bin/env bash
# Runs node test files of tests/node with `node --test`. A missing `node`, or a package tree that
# is missing or older than package-lock.json, fails the test with its remedy: it never skips.
set -euo pipefail
dir="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
if ! command -v node >/dev/null 2>&1; then
  echo "node is not installed: run scripts/setup" >&2
  exit 1
fi
installed="$dir/node_modules/.package-lock.json"
if [[ ! -f "$installed" || "$dir/package-lock.json" -nt "$installed" ]]; then
  echo "the npm packages of tests/node are missing or older than package-lock.json: run scripts/setup" >&2
  exit 1
fi
exec node --test "$@"
