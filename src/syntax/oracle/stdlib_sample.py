"""Prints the standard library directory and minor version of this interpreter, then every
STEP-th .py file of its standard library (site-packages excluded), each prefixed with "+" when the
interpreter compiles it and "-" when it does not. Used by the syntax services tests."""
import os
import sys
import sysconfig
import warnings

warnings.simplefilter("ignore")
step = int(sys.argv[1]) if len(sys.argv) > 1 else 1
root = sysconfig.get_paths()["stdlib"]
print(root)
print(sys.version_info[1])
files = sorted(os.path.join(d, f) for d, _, fs in os.walk(root) if "site-packages" not in d for f in fs if f.endswith(".py"))
for path in files[::step]:
    try:
        with open(path, "rb") as f:
            compile(f.read(), path, "exec")
        print("+" + path)
    except Exception:
        print("-" + path)
