"""The behaviour stage of scripts/corpus-check: imports every module of a package tree, the
original and the formatted copy, and compares what each import leaves behind.

As a library (imported by corpus-check): `package_kind`, `module_name`, `differences` and
`unstable_names`. As a script it is the import worker, run by the interpreter that imports the tree:

    python3 -s corpus_behaviour.py serve ROOT LISTFILE TIMEOUT PRELOAD

ROOT goes first on sys.path (and nothing of this directory does); LISTFILE holds module names,
one a line, all of one top-level package. With PRELOAD 1 the worker imports that package once
and forks a child per module: a fresh interpreter imports a submodule's parent package first,
whole, so the child starts in the state a fresh interpreter would reach, without paying for the
package again. A package that does not import is not preloaded (its partial state would leak).
Each child imports its module, renders the module's top-level namespace and writes one JSON
line; the worker kills a child that takes longer than TIMEOUT seconds.

The rendering keeps every order a program can observe (dicts, lists, tuples, `__slots__`, enum
members, dataclass and named-tuple fields) and drops what velin's rules change on purpose: the
order of a module's or a class's names (definitions and class members are sorted), annotations
(modernized), the order of `__all__` (under any
name bound to it), of sets whose elements hash by the hash seed (strings, bytes; a set of
numbers is shown in its iteration order) and of the globals dict of code run by exec
(a star import there follows `__all__`; a dataclass instance is shown field by field, so a set
among its fields is too), the layout of docstrings and the order of their section
entries (a docstring is compared as its words, and so is a class attribute that repeats it and
any multi-line string that copies a docstring of the tree), the order of the few mappings built
from another module's namespace (`ORDER_FREE_MAPPINGS`), the line numbers of stack entries
taken at import, object addresses and the tree's own path.
"""
import enum
import gc
import hashlib
import importlib
import inspect
import json
import os
import re
import select
import signal
import sys
import time
import types

ADDRESS = re.compile(r"0x[0-9a-fA-F]{4,}")
KEPT_TEXT = 4000
# `__warningregistry__` keys warnings by line number, which formatting moves.
SKIPPED_NAMES = {"__builtins__", "__file__", "__cached__", "__loader__", "__spec__", "__path__",
                 "__warningregistry__"}
PROTOCOL = None  # the worker's own output, once it has one
# Mappings whose order follows another module's namespace (`mod.__dict__`), which velin cannot see
# from that module: its definitions move on purpose (definitions are sorted, constants banded),
# so these are compared as mappings. Each entry: (module name or its last part, name): why.
ORDER_FREE_MAPPINGS = {
    # `{fn.__name__.replace("_", "-"): fn for fn in formats.__dict__.values() if callable(fn)}`:
    # the validator looks a format up by its name; the order follows formats.py's definitions.
    ("_validate_pyproject", "FORMAT_FUNCTIONS"): "built from formats.__dict__, looked up by name",
}
SKIPPED_MEMBERS = {"__dict__", "__weakref__", "__module__", "__qualname__", "__firstlineno__",
                   "__static_attributes__"}


# ---------------------------------------------------------------------------------------------
# The worker: runs under the tree's interpreter, imports nothing of the tree before it is asked.

def normalised(text, root):
    return ADDRESS.sub("0x?", text.replace(root, "<tree>"))


class Shown:
    """A value's rendering standing in for it where a repr is taken (a signature's defaults)."""

    def __init__(self, text):
        self.text = text

    def __repr__(self):
        return self.text


class Renderer:
    def __init__(self, module, root):
        self.inspect = inspect
        self.types = types
        self.module = module
        self.name = module.__name__
        self.root = root
        self.docstrings = None  # the words of the tree's docstrings, once asked

    def owned(self, value):
        return getattr(value, "__module__", None) == self.name

    def signature(self, function):
        inspect = self.inspect
        try:
            found = inspect.signature(function)
        except (TypeError, ValueError, RecursionError):
            return "(?)"
        except Exception as error:  # a broken __signature__ or __wrapped__
            return f"(<{type(error).__name__}>)"
        return self.signature_text(found)

    def signature_text(self, found):
        try:
            # Defaults are shown as values are.
            parameters = [p.replace(annotation=p.empty, default=p.default if p.default is p.empty else Shown(self.show(p.default)))
                          for p in found.parameters.values()]
            return str(found.replace(parameters=parameters, return_annotation=found.empty))
        except Exception as error:
            return f"(<{type(error).__name__}>)"

    def identity(self, value):
        """A short stable name for modules, classes and functions met inside other values."""
        types = self.types
        if isinstance(value, types.ModuleType):
            return f"<module {value.__name__}>"
        if isinstance(value, type):
            return f"<class {getattr(value, '__module__', '?')}.{getattr(value, '__qualname__', '?')}>"
        if isinstance(value, (types.FunctionType, types.BuiltinFunctionType, types.MethodType)):
            return f"<function {getattr(value, '__module__', '?')}.{getattr(value, '__qualname__', '?')}>"
        return None

    def show(self, value, path=()):
        if id(value) in path:
            return "<cycle>"
        known = self.identity(value)
        if known is not None:
            return known
        inner = path + (id(value),)
        try:
            if type(value) is dict and "__builtins__" in value:
                return self.show_namespace(value, inner)
            if isinstance(value, (dict, self.types.MappingProxyType)):
                prefix = "" if type(value) is dict else type(value).__name__
                items = ", ".join(f"{self.show(k, inner)}: {self.show(v, inner)}" for k, v in value.items())
                return prefix + "{" + items + "}"
            if isinstance(value, (list, tuple)):
                prefix = "" if type(value) in (list, tuple) else type(value).__name__
                items = ", ".join(self.show(item, inner) for item in value)
                return prefix + ("[" + items + "]" if isinstance(value, list) else "(" + items + ")")
            if isinstance(value, (set, frozenset)):
                items = [self.show(item, inner) for item in value]
                # A set iterates in the order its elements went in wherever two share a slot:
                # shown in that order unless an element's hash follows the hash seed (a string,
                # bytes), whose order would differ between two imports of the same tree.
                return type(value).__name__ + "{" + ", ".join(items if all(map(seed_free, value)) else sorted(items)) + "}"
            if isinstance(value, self.inspect.Signature):
                # A signature kept as data (hypothesis keeps its strategies'): compared as a
                # function's is.
                return f"<Signature {self.signature_text(value)}>"
            if hasattr(type(value), "__dataclass_fields__") and not isinstance(value, type):
                # A dataclass instance shown field by field, so that a set among its fields is
                # shown as sets are (scipy's MetricInfo holds its aliases in one).
                fields = sys.modules["dataclasses"].fields(value)
                items = ", ".join(f"{f.name}={self.show(getattr(value, f.name, None), inner)}" for f in fields if f.repr)
                return f"{type(value).__qualname__}({items})"
            if type(value).__name__ == "FrameSummary" and type(value).__module__ == "traceback":
                # A stack entry taken at import (pyparsing keeps one) holds a line number,
                # which formatting moves.
                return f"<FrameSummary {value.filename} in {value.name}>"
            if isinstance(value, str) and "\n" in value and self.is_a_docstring(value):
                # A copy of a docstring of the tree laid out anew (setuptools passes
                # `cleandoc(_EditableMode.__doc__)` as an option's help): the docstring rules lay
                # docstrings out on purpose, and a copy follows. Compared as its words.
                return "docstring " + docstring_text(value)
            return repr(value)
        except RecursionError:
            return "<too deep>"
        except Exception as error:
            return f"<unshowable: {type(error).__name__}>"

    def show_namespace(self, value, path):
        """A dict that holds `__builtins__` is the globals of code run by exec (sympy's printing
        tests fill one by `exec('from sympy import *', ENV)`): a star import binds the names in
        the order of the module's `__all__`, which velin sorts on purpose, so its items are
        compared as a mapping. The builtins are the interpreter's and are left out."""
        items = sorted(f"{self.show(k, path)}: {docstring_text(v) if k == '__doc__' and isinstance(v, str) else self.show(v, path)}"
                       for k, v in value.items() if k != "__builtins__")
        return "namespace{" + ", ".join(items) + "}"

    def show_member(self, value, path):
        types = self.types
        if isinstance(value, (staticmethod, classmethod)):
            return f"{type(value).__name__} {self.signature(value.__func__)}"
        if isinstance(value, property):
            parts = [part for part in ("fget", "fset", "fdel") if getattr(value, part) is not None]
            return "property " + ",".join(parts)
        if isinstance(value, types.FunctionType):
            return "def " + self.signature(value)
        if isinstance(value, type) and self.owned(value) and id(value) not in path:
            return self.show_class(value, path)
        return self.show(value, path)

    def show_class(self, cls, path=()):
        inner = path + (id(cls),)
        parts = [f"class {cls.__qualname__}", "metaclass " + self.show(type(cls)),
                 "bases " + ", ".join(self.show(base) for base in cls.__bases__)]
        members = []
        doc = vars(cls).get("__doc__")
        for key, value in list(vars(cls).items()):
            if key in SKIPPED_MEMBERS:
                continue
            if key == "__doc__":
                text = docstring_text(value) if isinstance(value, str) else self.show(value)
            elif isinstance(value, str) and isinstance(doc, str) and docstring_text(value) == docstring_text(doc):
                # A copy of the docstring (sympy's predicates keep one as `_orig_doc`), or a
                # string that repeats it (setuptools' `description`), which stays as written when
                # the docstring is laid out.
                text = "copy of the docstring"
            elif key == "__annotations__" and isinstance(value, dict):
                text = "annotated " + ", ".join(sorted(map(str, value)))
            else:
                text = self.show_member(value, inner)
            members.append(f"{key} = {text}")
        parts += sorted(members)
        if isinstance(cls, enum.EnumMeta):
            try:
                parts.append("members " + ", ".join(f"{k}={self.show(v.value)}" for k, v in cls.__members__.items()))
            except Exception as error:
                parts.append(f"members <{type(error).__name__}>")
        return "; ".join(parts)

    def show_name(self, key, value):
        types = self.types
        if isinstance(value, dict) and ((self.name, key) in ORDER_FREE_MAPPINGS or
                                        (self.name.rpartition(".")[2], key) in ORDER_FREE_MAPPINGS):
            return "mapping{" + ", ".join(sorted(f"{self.show(k)}: {self.show(v)}" for k, v in value.items())) + "}"
        if isinstance(value, (list, tuple)) and (key == "__all__" or self.is_an_all(value)):
            return "all " + ", ".join(sorted(self.show(item) for item in value))
        if key == "__annotations__" and isinstance(value, dict):
            return "annotated " + ", ".join(sorted(map(str, value)))
        if key == "__doc__" and isinstance(value, str):
            return docstring_text(value)
        if isinstance(value, type) and self.owned(value):
            return self.show_class(value)
        if isinstance(value, types.FunctionType) and self.owned(value):
            return "def " + self.signature(value)
        return self.show(value)

    def is_a_docstring(self, value):
        """True when `value` holds, word for word, the docstring of a module, class or function
        of the tree, or of a class's member."""
        if self.docstrings is None:
            self.docstrings = set()
            for module in list(sys.modules.values()):
                where = getattr(module, "__file__", None) or ""
                if not where.startswith(self.root + os.sep):
                    continue
                try:
                    holders = [module]
                    for item in list(vars(module).values()):
                        if getattr(item, "__module__", None) == module.__name__:
                            holders.append(item)
                            if isinstance(item, type):
                                holders += [member for member in vars(item).values() if callable(member)]
                    for holder in holders:
                        doc = getattr(holder, "__doc__", None)
                        if isinstance(doc, str) and "\n" in doc:
                            self.docstrings.add(docstring_text(doc))
                except Exception:
                    continue
        return docstring_text(value) in self.docstrings

    def is_an_all(self, value):
        """True when `value` is the `__all__` of a module loaded: velin sorts `__all__` on purpose,
        and a name bound to it (`from .cli import __all__ as cli_all`) shows that order too."""
        for module in list(sys.modules.values()):
            if getattr(module, "__dict__", {}).get("__all__") is value:
                return True
        return False

    def namespace(self):
        found = {}
        for key, value in list(vars(self.module).items()):
            if key in SKIPPED_NAMES:
                continue
            try:
                text = self.show_name(key, value)
            except Exception as error:
                text = f"<unshowable: {type(error).__name__}>"
            text = normalised(text, self.root)
            found[key] = [text[:KEPT_TEXT], len(text), hash_text(text)]
        return found


def seed_free(value):
    """True when `value` hashes the same under every hash seed: numbers, None and tuples of them."""
    if value is None or type(value) in (bool, int, float, complex):
        return True
    return type(value) in (tuple, frozenset) and all(map(seed_free, value))


def docstring_text(text):
    """A docstring as compared: its words in sorted order, a colon joined to the word before it.
    The docstring rules lay it out (wrap, frame), order the entries of its sections and align
    their colons on purpose; a word lost or changed still shows."""
    return " ".join(sorted(re.sub(r"\s+:", ":", text).split()))


def hash_text(text):
    return hashlib.sha1(text.encode("utf-8", "surrogatepass")).hexdigest()


def import_one(name, root):
    try:
        module = importlib.import_module(name)
    except BaseException as error:
        text = f"{type(error).__name__}: {error}" if str(error) else type(error).__name__
        return {"status": "error", "reason": normalised(text, root)[:500]}
    where = getattr(module, "__file__", None)
    if not where or not os.path.abspath(where).startswith(root + os.sep):
        return {"status": "outside", "reason": f"imported from outside the tree: {where}"}
    return {"status": "ok", "names": Renderer(module, root).namespace()}


def run_child(name, root, timeout):
    """Forks a child that imports `name` and returns its result."""
    # What exists now stays out of the child's collections: a collection would touch, and so
    # copy, every page of the preloaded package.
    gc.collect()
    gc.freeze()
    readable, writable = os.pipe()
    pid = os.fork()
    if pid == 0:
        os.close(readable)
        if PROTOCOL is not None:
            # A process the module leaves behind must not hold the worker's output open.
            os.close(PROTOCOL.fileno())
        try:
            result = import_one(name, root)
            data = json.dumps(result).encode()
        except BaseException as error:
            data = json.dumps({"status": "error", "reason": f"rendering failed: {type(error).__name__}"}).encode()
        with os.fdopen(writable, "wb") as out:
            out.write(data)
        os._exit(0)
    os.close(writable)
    chunks, deadline, timed_out = [], time.monotonic() + timeout, False
    while True:
        left = deadline - time.monotonic()
        if left <= 0:
            timed_out = True
            break
        ready, _, _ = select.select([readable], [], [], left)
        if ready:
            chunk = os.read(readable, 1 << 20)
            if not chunk:
                break
            chunks.append(chunk)
    os.close(readable)
    if timed_out:
        os.kill(pid, signal.SIGKILL)
    _, status = os.waitpid(pid, 0)
    if timed_out:
        return {"status": "timeout", "reason": f"import took longer than {timeout:g}s"}
    try:
        return json.loads(b"".join(chunks))
    except ValueError:
        if os.WIFSIGNALED(status):
            return {"status": "crashed", "reason": f"killed by {signal.Signals(os.WTERMSIG(status)).name}"}
        return {"status": "crashed", "reason": f"exited with status {os.waitstatus_to_exitcode(status)}"}


def serve(root, list_file, timeout, preload):
    with open(list_file, encoding="utf-8") as listing:
        names = [line.strip() for line in listing if line.strip()]
    root = os.path.abspath(root)
    sys.path[:] = [root] + [p for p in sys.path[1:] if p and os.path.abspath(p) != root]
    sys.dont_write_bytecode = True
    global PROTOCOL
    protocol = PROTOCOL = os.fdopen(os.dup(1), "w")
    quiet = os.open(os.devnull, os.O_RDWR)
    for fd in (0, 1):
        os.dup2(quiet, fd)
    if preload and names:
        top = names[0].split(".")[0]
        # The preload is tried in a child first: a package that fails half-way leaves its
        # imported submodules behind, and nothing may leak into the children.
        if run_child(top, root, timeout).get("status") == "ok":
            importlib.import_module(top)
    for name in names:
        result = run_child(name, root, timeout)
        result["module"] = name
        protocol.write(json.dumps(result) + "\n")
        protocol.flush()


# ---------------------------------------------------------------------------------------------
# The driver side, used by corpus-check.

def is_standard_library(top):
    return (top / "os.py").is_file() and (top / "site.py").is_file()


def package_kind(top):
    """"package" when DIR is a package, "holder" when it holds packages, else None. A standard
    library is neither: the interpreter has its own already imported and cannot take another."""
    from pathlib import Path
    top = Path(top)
    if (top / "__init__.py").is_file():
        return "package"
    if is_standard_library(top):
        return None
    for child in sorted(top.iterdir()):
        if child.is_dir() and (child / "__init__.py").is_file():
            return "holder"
    return None


def module_name(kind, top, relative):
    """The dotted name of the module at `relative` (a path under DIR), or None when it is not a
    module of a package: every directory above it holds an __init__.py, every part is a name."""
    parts = list(relative.parts)
    if not parts or not parts[-1].endswith(".py"):
        return None
    stem = parts[-1][:-3]
    if stem == "__main__":
        return None
    directories = parts[:-1]
    prefix = [top.name] if kind == "package" else []
    if kind == "holder" and not directories:
        return None
    for depth in range(len(directories)):
        if not (top.joinpath(*directories[:depth + 1]) / "__init__.py").is_file():
            return None
    names = prefix + directories + ([] if stem == "__init__" else [stem])
    if not names or not all(part.isidentifier() for part in names):
        return None
    return ".".join(names)


def differences(before, after, unstable=()):
    """What a module's formatted import lost against its original one: a reason, or None."""
    if before.get("status") != "ok":
        return None
    if after.get("status") != "ok":
        if after.get("status") == "timeout":
            return f"behaviour: module import no longer ends: {after.get('reason')}"
        return f"behaviour: module no longer imports: {after.get('reason')}"
    old, new = before["names"], after["names"]
    reasons = []
    for name in old:
        if name in unstable:
            continue
        if name not in new:
            reasons.append(f"name {name} is gone")
        elif new[name][2] != old[name][2]:
            reasons.append(f"name {name}: {first_difference(old[name][0], new[name][0])}")
    reasons += [f"name {name} is new" for name in new if name not in old and name not in unstable]
    if not reasons:
        return None
    more = f" (and {len(reasons) - 3} more)" if len(reasons) > 3 else ""
    return "behaviour: namespace differs: " + "; ".join(reasons[:3]) + more


def first_difference(old, new):
    """The two texts around where they first differ, briefly."""
    at = 0
    while at < min(len(old), len(new)) and old[at] == new[at]:
        at += 1
    start = max(0, at - 30)
    lead = "..." if start else ""
    return f"{lead}{old[start:at + 50]!r} became {lead}{new[start:at + 50]!r}"


def unstable_names(first, second):
    """The names whose rendering differs between two imports of the same original module."""
    if first.get("status") != "ok" or second.get("status") != "ok":
        return None
    old, new = first["names"], second["names"]
    return {name for name in set(old) | set(new) if name not in old or name not in new or old[name][2] != new[name][2]}


if __name__ == "__main__":
    if len(sys.argv) == 6 and sys.argv[1] == "serve":
        serve(sys.argv[2], sys.argv[3], float(sys.argv[4]), sys.argv[5] == "1")
    else:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
