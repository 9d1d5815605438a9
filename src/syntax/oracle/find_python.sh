#!/bin/sh
# Prints the path of the newest working Python interpreter among $VELIN_PYTHON, python3.14,
# python3.13, python3.12 and python3 on PATH (a pyenv shim that cannot run counts as missing).
# Exits 1 with a message on stderr when none runs.
best=""
best_version=0
for name in ${VELIN_PYTHON:-} python3.14 python3.13 python3.12 python3; do
  command -v "$name" >/dev/null 2>&1 || continue
  version=$("$name" -c 'import sys; print(sys.version_info[0] * 100 + sys.version_info[1])' 2>/dev/null) || continue
  [ -n "$version" ] || continue
  if [ -n "${VELIN_PYTHON:-}" ] && [ "$name" = "$VELIN_PYTHON" ]; then
    best=$("$name" -c 'import sys; print(sys.executable)'); break
  fi
  if [ "$version" -gt "$best_version" ]; then
    best=$("$name" -c 'import sys; print(sys.executable)')
    best_version=$version
  fi
done
if [ -z "$best" ]; then
  echo "error: no Python interpreter found (tried \$VELIN_PYTHON, python3.14, python3.13, python3.12, python3): the tokenizer oracle cannot run" >&2
  exit 1
fi
echo "$best"
