#!/usr/bin/env bash
# A streamed report (`check`'s text, `format --diff`) prints each file's text in walk order, on
# one core and on every core, however the files are scheduled: large files start ahead of the
# files walked before them, yet their text comes in its place.
# Usage: report_order_test.sh VELIN_TEST_RULES_BINARY
set -euo pipefail
velin=$(readlink -f "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export VELIN_CACHE_DIR="$work/cache"
fail() { echo "FAIL: $*"; exit 1; }

tree="$work/tree"
mkdir -p "$tree/sub"
small() { printf '# %s\nfmt=me\nx = 1\nfmt=me\n' "$1" > "$tree/$1"; }
# Over 256 KiB: comment lines around a few findings.
large() {
  {
    for ((i = 0; i < 3; ++i)); do
      printf 'fmt=me\n'
      for ((j = 0; j < 1500; ++j)); do printf '# %s line %d of block %d, a comment to fill the file\n' "$1" "$j" "$i"; done
    done
  } > "$tree/$1"
}
small a.py
large b_large.py
for ((i = 0; i < 8; ++i)); do small "c$(printf '%02d' "$i").py"; done
large d_large.py
small sub/e.py
[[ $(stat -c %s "$tree/b_large.py") -ge 262144 ]] || fail "the large file is under 256 KiB"

walked=(./a.py ./b_large.py)
for ((i = 0; i < 8; ++i)); do walked+=("./c$(printf '%02d' "$i").py"); done
walked+=(./d_large.py ./sub/e.py)

for mode in "check" "format --diff"; do
  : > "$work/expected"
  for file in "${walked[@]}"; do
    (cd "$tree" && $velin $mode --no-cache "$file" >>"$work/expected" 2>/dev/null) || true
  done
  [[ -s "$work/expected" ]] || fail "$mode printed nothing per file"
  for cores in "taskset -c 0" ""; do
    (cd "$tree" && $cores "$velin" $mode --no-cache . >"$work/out" 2>/dev/null) || true
    cmp -s "$work/expected" "$work/out" || fail "$mode over the tree (${cores:-every core}) differs from the files one by one"
  done
  echo "ok: $mode prints in walk order"
done
