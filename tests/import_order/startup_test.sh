#!/usr/bin/env bash
# Packages whose import order is part of how they start up still import after `velin format`,
# with each rule that moves or drops imports alone and with the default pipeline, and keep what
# their modules re-export and what their imports register; python3 is the oracle.
#   startup_test.sh VELIN
set -euo pipefail
velin=$1
command -v python3 >/dev/null || { echo "python3 is required" >&2; exit 1; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# Writes the packages under $1.
write_packages() {
  local root=$1
  mkdir -p "$root/pkg" "$root/pkg2" "$root/spkg/core"
  # `derived` reads `Base` from the package: `zbase` must run first.
  printf 'from .zbase import Base\nfrom .derived import Derived\n' >"$root/pkg/__init__.py"
  printf 'class Base:\n    pass\n' >"$root/pkg/zbase.py"
  printf 'from pkg import Base\n\n\nclass Derived(Base):\n    pass\n' >"$root/pkg/derived.py"
  # The checks register against `Error`, which the package must hold first.
  printf 'from .messages import Error\n# Import these to force registration of checks\nimport pkg2.checks  # NOQA isort:skip\n' \
    >"$root/pkg2/__init__.py"
  printf 'class Error(Exception):\n    pass\n' >"$root/pkg2/messages.py"
  printf 'from . import Error\n\nCHECKS = [Error]\n' >"$root/pkg2/checks.py"
  # A core package in a set order, and a module that imports at its end what imports it.
  printf 'from .core import Add, Expr\n' >"$root/spkg/__init__.py"
  printf 'from .singleton import S\nfrom .expr import Expr\nfrom .add import Add\n' >"$root/spkg/core/__init__.py"
  printf 'S = object()\n' >"$root/spkg/core/singleton.py"
  cat >"$root/spkg/core/expr.py" <<'PY'
import sys
import os
from spkg.core import S

PATHS = (sys.path, os.sep)


class Expr:
    def __add__(self, other):
        return Add(self, other)


from .add import Add
PY
  cat >"$root/spkg/core/add.py" <<'PY'
from .expr import Expr


class Add(Expr):
    def __init__(self, *args):
        self.args = args
PY
  # A public module re-exports names it never reads, and an import nobody reads fills a registry.
  mkdir -p "$root/rpkg"
  : >"$root/rpkg/__init__.py"
  printf 'ENTRIES = []
' >"$root/rpkg/registry.py"
  printf 'from rpkg.registry import ENTRIES

ENTRIES.append("filled")
' >"$root/rpkg/fill.py"
  cat >"$root/rpkg/net.py" <<'PY'
import sys

# expose these functions to rpkg.net
from socket import gaierror, herror

import rpkg.fill  # fills the registry

TIMEOUT = 10
PY
}

status=0
for select in alphabetize-siblings band-constants group-imports reflow-imports prune-inert-imports default; do
  root="$scratch/$select"
  write_packages "$root"
  if [ "$select" = default ]; then
    "$velin" format --no-cache "$root" >/dev/null 2>&1 || true
  else
    "$velin" format --no-cache --select "$select" "$root" >/dev/null 2>&1 || true
  fi
  if ! (cd "$root" && python3 -c 'import pkg, pkg2, spkg; assert pkg2.checks.CHECKS; spkg.Expr() + spkg.Expr()
import rpkg.net, rpkg.registry
assert rpkg.net.gaierror and rpkg.net.herror and rpkg.net.sys, "re-exports gone"
assert rpkg.registry.ENTRIES == ["filled"], "registry not filled"' 2>"$root.err"); then
    echo "FAIL ($select): the formatted packages no longer import:"; cat "$root.err"; status=1
  fi
done
[ $status -eq 0 ] && echo "every package imports"
exit $status
