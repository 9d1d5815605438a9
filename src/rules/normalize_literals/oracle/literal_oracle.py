"""Checks that normalize-literals keeps every literal's value.

Copies a sample of Python files into a scratch directory, formats the copies with
`velin format --select normalize-literals`, tokenizes old and new text with this interpreter's
`tokenize`, and pairs the tokens. Every changed string, bytes or number token must give the same
`ast.literal_eval` value (and type); every changed f-string or t-string must give the same
`ast.dump` as an expression. A file whose old text this interpreter cannot tokenize (a form newer
than it) is counted as skipped.

    literal_oracle.py --velin PATH [--sample-bytes N] [PATH...]   (default: this Python's stdlib)
"""

import argparse
import ast
import io
import os
import shutil
import subprocess
import sys
import sysconfig
import tempfile
import tokenize

# Before Python 3.12 an f-string is one STRING token; from 3.12 (3.14 for t-strings) it is split.
INTERPOLATED_START = {getattr(tokenize, name) for name in ("FSTRING_START", "TSTRING_START") if hasattr(tokenize, name)}
INTERPOLATED_END = {getattr(tokenize, name) for name in ("FSTRING_END", "TSTRING_END") if hasattr(tokenize, name)}


def python_files(paths):
    for root in paths:
        if os.path.isfile(root):
            yield root
            continue
        for directory, dirs, files in os.walk(root):
            dirs[:] = sorted(d for d in dirs if d != "site-packages")
            for name in sorted(files):
                if name.endswith(".py"):
                    yield os.path.join(directory, name)


def even_sample(files, budget):
    """Every k-th file so that the sizes add up to about `budget` bytes (all when 0)."""
    sized = [(path, os.path.getsize(path)) for path in files]
    total = sum(size for _, size in sized)
    if budget <= 0 or total <= budget:
        return [path for path, _ in sized]
    step = total / budget
    return [path for i, (path, _) in enumerate(sized) if int(i / step) != int((i - 1) / step) or i == 0]


def offsets(text):
    starts = [0]
    for line in text.splitlines(keepends=True):
        starts.append(starts[-1] + len(line))
    return starts


def literal_spans(text):
    """(kind, text) of every top-level literal token, f-strings and t-strings as one span."""
    starts = offsets(text)
    at = lambda pos: starts[pos[0] - 1] + pos[1]
    out = []
    depth = 0
    opened = None
    for tok in tokenize.generate_tokens(io.StringIO(text).readline):
        if tok.type in INTERPOLATED_START:
            if depth == 0:
                opened = at(tok.start)
            depth += 1
        elif tok.type in INTERPOLATED_END:
            depth -= 1
            if depth == 0:
                out.append(("interpolated", text[opened:at(tok.end)]))
        elif depth == 0 and tok.type in (tokenize.STRING, tokenize.NUMBER):
            out.append(("literal", tok.string))
    return out


def same_literal(kind, old, new):
    prefix = old[:len(old) - len(old.lstrip("rRbBuUfFtT"))].lower()
    if kind == "literal" and "f" not in prefix and "t" not in prefix:
        a, b = ast.literal_eval(old), ast.literal_eval(new)
        return type(a) is type(b) and (a == b or (a != a and b != b))
    return ast.dump(ast.parse(old, mode="eval")) == ast.dump(ast.parse(new, mode="eval"))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--velin", required=True)
    parser.add_argument("--sample-bytes", type=int, default=0)
    parser.add_argument("paths", nargs="*")
    args = parser.parse_args()
    paths = args.paths or [sysconfig.get_paths()["stdlib"]]
    files = even_sample(list(python_files(paths)), args.sample_bytes)

    scratch = tempfile.mkdtemp(prefix="velin-literal-oracle-")
    try:
        copies = []
        for i, path in enumerate(files):
            copy = os.path.join(scratch, "f%05d.py" % i)
            shutil.copyfile(path, copy)
            copies.append((path, copy))
        subprocess.run([args.velin, "format", "--no-cache", "--quiet", "--select", "normalize-literals", scratch],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
        checked = changed = skipped = 0
        failures = []
        for path, copy in copies:
            try:
                with open(path, encoding="utf-8") as f:
                    old_text = f.read()
                old = literal_spans(old_text)
            except (UnicodeDecodeError, SyntaxError, tokenize.TokenError, IndentationError):
                skipped += 1
                continue
            with open(copy, encoding="utf-8") as f:
                new_text = f.read()
            checked += 1
            if new_text == old_text:
                continue
            try:
                new = literal_spans(new_text)
            except (SyntaxError, tokenize.TokenError, IndentationError) as e:
                failures.append("%s: the output does not tokenize: %s" % (path, e))
                continue
            if len(old) != len(new):
                failures.append("%s: %d literals became %d" % (path, len(old), len(new)))
                continue
            for (kind, a), (_, b) in zip(old, new):
                if a == b:
                    continue
                changed += 1
                try:
                    ok = same_literal(kind, a, b)
                except (SyntaxError, ValueError) as e:
                    ok = False
                    b = "%s (%s)" % (b, e)
                if not ok:
                    failures.append("%s: %s -> %s" % (path, a, b))
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    for failure in failures[:50]:
        print("FAIL " + failure)
    print("python %s: %d files checked, %d literals changed, %d failed, %d skipped (newer than this Python)"
          % (sys.version.split()[0], checked, changed, len(failures), skipped))
    return 1 if failures or checked == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
