#!/usr/bin/env bash
# `cmake --install` of a build tree gives a bin/velin that runs, and the completion scripts where
# bash-completion, zsh and fish look for them.
# Usage: install_test.sh BUILD_DIR
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

cmake --install "$build" --prefix "$prefix" > "$prefix/install.log" || { cat "$prefix/install.log"; fail "cmake --install"; }
version=$("$prefix/bin/velin" --version) || fail "the installed velin does not run"
[[ $version == "velin 0.10.1" ]] || fail "the installed velin prints '$version'"
for script in share/bash-completion/completions/velin share/zsh/site-functions/_velin \
              share/fish/vendor_completions.d/velin.fish; do
  [[ -s "$prefix/$script" ]] || fail "no $script"
done
# Each script is what `velin completions SHELL` prints.
cmp -s "$prefix/share/bash-completion/completions/velin" <("$prefix/bin/velin" completions bash) \
  || fail "the bash completions differ from \`velin completions bash\`"
cmp -s "$prefix/share/zsh/site-functions/_velin" <("$prefix/bin/velin" completions zsh) \
  || fail "the zsh completions differ from \`velin completions zsh\`"
cmp -s "$prefix/share/fish/vendor_completions.d/velin.fish" <("$prefix/bin/velin" completions fish) \
  || fail "the fish completions differ from \`velin completions fish\`"
# The bash script loads and registers the completion of `velin`.
bash -c 'source "$1" && complete -p velin' _ "$prefix/share/bash-completion/completions/velin" > /dev/null \
  || fail "the bash completions do not load"
echo "ok: $prefix/bin/velin runs; completions installed"
