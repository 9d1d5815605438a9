"""Checks that modernize-annotations keeps the value of every expression it rewrites.

Copies the Python files that import `typing` or `typing_extensions` into a scratch directory
beside a configuration with `target-version = "3.10"`, formats the copies with
`velin format --select modernize-annotations`, and parses old and new text with this interpreter.
The module-level imports set aside, both trees are walked side by side; where they part, the two
expressions are one (old, new) pair. Each pair is evaluated with the file's typing imports run
first and every other free name bound to a stand-in class of its own (subscriptable, with
stand-in attributes); the two values must agree under `typing.get_origin` and `typing.get_args`,
unions compared as sets of arguments, or both raise the same exception type. The interpreter
must be 3.10 or later. The last line is exactly `N pairs, N agreed, N differed` (`, N skipped`
when a pair cannot be evaluated alone or the file cannot be read); the exit status is 0 only when
none differed and the formatted files keep their statements.

    annotation_oracle.py --velin PATH [PATH...]   (default: this Python's stdlib)
"""

import argparse
import ast
import builtins
import os
import shutil
import subprocess
import sys
import sysconfig
import tempfile
import types
import typing
import warnings

TYPING_MODULES = ("typing", "typing_extensions")


def python_files(paths):
    for root in paths:
        if os.path.isfile(root):
            yield root
            continue
        for directory, dirs, files in os.walk(root):
            dirs[:] = sorted(d for d in dirs if d not in ("site-packages", "__pycache__"))
            for name in sorted(files):
                if name.endswith((".py", ".pyi")):
                    yield os.path.join(directory, name)


def is_typing_import(node):
    if isinstance(node, ast.Import):
        return any(alias.name.split(".")[0] in TYPING_MODULES for alias in node.names)
    return isinstance(node, ast.ImportFrom) and node.level == 0 and node.module in TYPING_MODULES


def without_imports(body):
    return [node for node in body if not isinstance(node, (ast.Import, ast.ImportFrom))]


def same_shape(a, b):
    if type(a) is not type(b):
        return False
    for field, value in ast.iter_fields(a):
        other = getattr(b, field)
        if isinstance(value, list):
            if not isinstance(other, list) or len(value) != len(other):
                return False
        elif isinstance(value, ast.AST) or isinstance(other, ast.AST):
            if not (isinstance(value, ast.AST) and isinstance(other, ast.AST)):
                return False
        elif value != other or type(value) is not type(other):
            return False
    return True


def children(node):
    for _, value in ast.iter_fields(node):
        if isinstance(value, list):
            yield from (item for item in value if isinstance(item, ast.AST))
        elif isinstance(value, ast.AST):
            yield value


def pairs(old, new, out):
    """Appends (old, new) for every outermost pair of nodes that differ; False when a difference
    is not between two expressions. A `|` that differs is one pair as a whole: a union joined
    into it regroups its operands (`a | Union[b, c]` becomes `a | b | c`)."""
    if isinstance(old, ast.BinOp) and isinstance(old.op, ast.BitOr) and ast.dump(old) != ast.dump(new):
        out.append((old, new))
        return isinstance(new, ast.expr)
    if same_shape(old, new):
        return all(pairs(a, b, out) for a, b in zip(children(old), children(new)))
    if isinstance(old, ast.expr) and isinstance(new, ast.expr):
        out.append((old, new))
        return True
    return False


class StandIn(type):
    """A class standing for a free name: subscriptable, its attributes stand-ins too."""

    made = {}

    def __getattr__(cls, name):
        if name.startswith("__"):
            raise AttributeError(name)
        return stand_in(cls.__name__ + "." + name)


def stand_in(name):
    if name not in StandIn.made:
        StandIn.made[name] = StandIn(name, (), {"__class_getitem__": classmethod(types.GenericAlias)})
    return StandIn.made[name]


class Names(dict):
    def __init__(self, scope):
        super().__init__()
        self.scope = scope

    def __missing__(self, name):
        if name in self.scope:
            return self.scope[name]
        if hasattr(builtins, name):
            return getattr(builtins, name)
        return stand_in(name)


def normal(value):
    # A string argument of a typing generic becomes a forward reference; of a builtin one it stays.
    if isinstance(value, typing.ForwardRef):
        return ("forward", value.__forward_arg__)
    if isinstance(value, str):
        return ("forward", value)
    origin = typing.get_origin(value)
    if origin is typing.Union or origin is types.UnionType:
        return ("union", frozenset(normal(a) for a in typing.get_args(value)))
    if origin is not None:
        args = typing.get_args(value)
        return ("atom", origin) if not args else ("generic", origin, tuple(normal(a) for a in args))
    if isinstance(value, (list, tuple)):
        return (type(value).__name__, tuple(normal(a) for a in value))
    try:
        hash(value)
    except TypeError:
        return ("repr", repr(value))
    return ("atom", value)


def evaluate(text, scope):
    try:
        return ("value", normal(eval(text, dict(scope), Names(scope))))
    except Exception as error:  # the old and the new text must fail alike
        return ("raises", type(error).__name__)


def cannot_run_alone(node):
    return any(isinstance(n, (ast.Await, ast.Yield, ast.YieldFrom, ast.NamedExpr, ast.Lambda)) for n in ast.walk(node))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--velin", required=True)
    parser.add_argument("paths", nargs="*")
    args = parser.parse_args()
    if sys.version_info < (3, 10):
        sys.exit(f"error: the oracle needs Python 3.10 or later, found {sys.version.split()[0]}")
    warnings.simplefilter("ignore")
    paths = args.paths or [sysconfig.get_paths()["stdlib"]]

    scratch = tempfile.mkdtemp(prefix="velin-annotation-oracle-")
    try:
        with open(os.path.join(scratch, "velin.toml"), "w", encoding="utf-8") as f:
            f.write('target-version = "3.10"\n')
        copies = []
        for path in python_files(paths):
            try:
                with open(path, encoding="utf-8") as f:
                    text = f.read()
            except (UnicodeDecodeError, OSError):
                continue
            if "typing" not in text:
                continue
            copy = os.path.join(scratch, "f%05d%s" % (len(copies), os.path.splitext(path)[1]))
            shutil.copyfile(path, copy)
            copies.append((path, copy, text))
        subprocess.run([args.velin, "format", "--no-cache", "--quiet", "--select", "modernize-annotations", scratch],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
        total = agreed = skipped = 0
        failures = []
        for path, copy, old_text in copies:
            with open(copy, encoding="utf-8") as f:
                new_text = f.read()
            if new_text == old_text:
                continue
            try:
                old_tree = ast.parse(old_text)
            except SyntaxError:
                skipped += 1
                continue
            try:
                new_tree = ast.parse(new_text)
            except SyntaxError as error:
                failures.append(f"{path}: the output does not parse: {error}")
                continue
            old_body, new_body = without_imports(old_tree.body), without_imports(new_tree.body)
            found = []
            if len(old_body) != len(new_body) or not all(pairs(a, b, found) for a, b in zip(old_body, new_body)):
                failures.append(f"{path}: something other than expressions and imports changed")
                continue
            scope = {}
            try:
                for node in old_tree.body:
                    if is_typing_import(node):
                        exec(compile(ast.Module([node], []), path, "exec"), scope)
            except ImportError:
                skipped += len(found)
                continue
            for old, new in found:
                total += 1
                if cannot_run_alone(old) or cannot_run_alone(new):
                    skipped += 1
                    continue
                old_code, new_code = ast.unparse(old), ast.unparse(new)
                before, after = evaluate(old_code, scope), evaluate(new_code, scope)
                if before == after:
                    agreed += 1
                else:
                    failures.append(f"{path}:{old.lineno}: `{old_code}` gives {before}, `{new_code}` gives {after}")
        for line in failures[:40]:
            print(line)
        summary = f"{total} pairs, {agreed} agreed, {len(failures)} differed"
        print(summary + (f", {skipped} skipped" if skipped else ""))
        return 1 if failures else 0
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
