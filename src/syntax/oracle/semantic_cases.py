#!/usr/bin/env python3
"""Writes testdata/semantic_cases.golden: for every case below, whether each Python 3.7-3.14
accepts it (ast.parse and compile both succeed) and, when the newest interpreter parses it but
refuses to compile it, that interpreter's message.

    python3 oracle/semantic_cases.py [--python-dir DIR] > testdata/semantic_cases.golden

Interpreters are looked up as python3.N on PATH and under $PYENV_ROOT/versions/3.N.*/bin; a
version without an interpreter takes the expectation written with the case (see VERSION_14),
else the result of the next older version. Fails when 3.11 or 3.13 cannot be run.
"""
import glob
import json
import os
import shutil
import subprocess
import sys

CHILD = r"""
import ast, json, sys
out = []
for src in json.load(sys.stdin):
    try:
        tree = ast.parse(src)
    except SyntaxError as e:
        out.append(["parse", e.msg]); continue
    try:
        compile(tree, "<case>", "exec")
        out.append(["ok", ""])
    except SyntaxError as e:
        out.append(["compile", e.msg])
print(json.dumps(out))
"""

C = []  # (name, source, expected on 3.14 or None)


def case(name, source, v14=None):
    C.append((name, source, v14))


# Compile-time errors.
case("await at module level", "await x")
case("await in sync function", "def f():\n    await x")
case("await in lambda", "lambda: (await x)")
case("await in class body", "class A:\n    await x")
case("await in nested sync function", "async def f():\n    def g():\n        await x")
case("await in async function", "async def f():\n    await x")
case("async comprehension at module level", "[await x for x in y]")
case("async comprehension in sync function", "def f():\n    [await x for x in y]")
case("async for clause in sync function", "def f():\n    return [x async for x in y]")
case("async comprehension in async function", "async def f():\n    return [x async for x in y]")
case("await in generator in sync function", "def f():\n    (await x for x in y)")
case("await in first iterable of sync function", "def f():\n    [x for x in await y]")
case("nested async comprehension in sync function", "def f():\n    [[await x for a in b] for c in d]")
case("async generator in list comprehension", "def f():\n    [(await x for a in b) for c in d]")
case("async list in generator", "def f():\n    ([await x for a in b] for c in d)")
case("nested async comprehension in async function", "async def f():\n    [[await x for a in b] for c in d]")
case("nested async for in async function", "async def f():\n    [[x async for x in y] for z in w]")
case("async generator in list in async function", "async def f():\n    [(x async for x in y) for z in w]")
case("await in outer comprehension in async function", "async def f():\n    [await z for z in [x async for x in y]]")
case("async comprehension in class body", "class A:\n    [await x for x in y]")
case("async for at module level", "async for x in y: pass")
case("async with in sync function", "def f():\n    async with x: pass")
case("async with in async function", "async def f():\n    async with x: pass")
case("import star in function", "def f():\n    from os import *")
case("import star in class", "class A:\n    from os import *")
case("import star at module level", "from os import *")
case("assign to debug", "__debug__ = 1")
case("assign to debug attribute", "x.__debug__ = 1")
case("delete debug attribute", "del x.__debug__")
case("debug keyword", "f(__debug__=1)")
case("debug parameter", "def f(__debug__): pass")
case("debug keyword-only parameter", "def f(*, __debug__): pass")
case("debug lambda parameter", "lambda __debug__: 0")
case("debug import alias", "import a as __debug__")
case("debug from import", "from a import __debug__")
case("debug import", "import __debug__")
case("delete debug", "del x, __debug__")
case("debug function name", "def __debug__(): pass")
case("debug class name", "class __debug__: pass")
case("debug walrus", "(__debug__ := 1)")
case("debug for target", "for __debug__ in x: pass")
case("debug with target", "with x as __debug__: pass")
case("debug augmented", "__debug__ += 1")
case("debug annotated", "__debug__: int")
case("debug handler name", "try: pass\nexcept E as __debug__: pass")
case("debug capture", "match x:\n    case __debug__: pass")
case("debug class pattern keyword", "match x:\n    case C(__debug__=1): pass")
case("debug type parameter", "def f[__debug__](): pass")
case("debug type alias", "type __debug__ = int")
case("debug comprehension target", "[__debug__ for __debug__ in x]")
case("debug read", "print(__debug__)")
case("debug subscript", "x[__debug__] = 1")
case("starred target alone", "*a = b")
case("starred value", "x = *a")
case("starred expression statement", "*a")
case("two starred targets", "a, *b, *c = d")
case("starred for target", "for *a in b: pass")
case("starred with target", "with x as *a: pass")
case("two starred with targets", "with x as (*a, *b): pass")
case("starred return value", "def f():\n    return *a")
case("starred yield value", "def f():\n    x = yield *a")
case("starred augmented value", "x += *a")
case("starred annotated value", "x: int = *a")
case("starred in tuple target", "(*a,) = b")
case("starred in list target", "[*a] = b")
case("starred tuple value", "x = *a, *b")
case("starred call arguments", "f(*a, *b)")
case("starred comprehension target", "[x for *x in y]")
case("two starred comprehension targets", "[x for *x, *y in z]")
case("keyword repeated", "f(a=1, a=2)")
case("keyword repeated after unpacking", "f(b=1, **a, b=2)")
case("class keyword repeated", "class A(a=1, a=2): pass")
case("duplicate parameter", "def f(a, a): pass")
case("duplicate keyword-only parameter", "def f(a, *, a): pass")
case("duplicate kwargs parameter", "def f(*a, b, **a): pass")
case("duplicate lambda parameter", "lambda a, a: 0")
case("walrus rebinds iteration variable", "[x := 1 for x in y]")
case("walrus rebinds later iteration variable", "[(x := 1) for y in z for x in w]")
case("walrus rebinds outer iteration variable", "def f():\n    [[(x := 1) for a in b] for x in y]")
case("walrus rebinds starred iteration variable", "def f():\n    [x for x, *z in y if (z := 1)]")
case("walrus in comprehension in class", "class A:\n    [y := 1 for x in z]")
case("walrus in comprehension iterable", "[x for x in (y := z)]")
case("walrus in later comprehension iterable", "[x for a in b for x in (y := z)]")
case("walrus in comprehension condition", "def f():\n    [x for x in y if (z := 1)]")
case("walrus in lambda in comprehension", "def f():\n    [lambda: (x := 1) for x in y]")
case("nonlocal at module level", "nonlocal x")
case("nonlocal without binding", "def f():\n    nonlocal x")
case("nonlocal in module class", "class A:\n    nonlocal x")
case("nonlocal after assignment", "def f():\n    x = 1\n    nonlocal x")
case("nonlocal in class in function", "def f():\n    x = 1\n    class A:\n        nonlocal x")
case("nonlocal in nested function", "def f():\n    x = 1\n    def g():\n        nonlocal x")
case("nonlocal of global", "def f():\n    global x\n    def g():\n        nonlocal x")
case("nonlocal and global", "def f():\n    x = 1\n    def g():\n        nonlocal x\n        global x")
case("nonlocal parameter", "def f(x):\n    nonlocal x")
case("nonlocal of parameter", "def f(x):\n    def g():\n        nonlocal x")
case("nonlocal of nonlocal", "def f():\n    x = 1\n    def g():\n        nonlocal x\n        def h():\n            nonlocal x")
case("nonlocal of import", "def f():\n    import x\n    def g():\n        nonlocal x")
case("nonlocal of walrus in comprehension", "def f():\n    [(x := 1) for y in z]\n    def g():\n        nonlocal x")
case("nonlocal class cell", "class A:\n    def f(self):\n        nonlocal __class__")
case("nonlocal class cell outside class", "def f():\n    nonlocal __class__")
case("global after annotation", "x: int = 1\nglobal x")
case("global parameter", "def f(x):\n    global x")
case("global after assignment", "def f():\n    x = 1\n    global x")
case("global after use", "def f():\n    print(x)\n    global x")
case("global after bare annotation", "def f():\n    x: int\n    global x")
case("global before assignment", "def f():\n    global x\n    x = 1")
case("global after for", "def f():\n    for x in y: pass\n    global x")
case("global after del", "def f():\n    del x\n    global x")
case("global after import", "def f():\n    import x\n    global x")
case("global after def", "def f():\n    def x(): pass\n    global x")
case("global after walrus", "def f():\n    (x := 1)\n    global x")
case("global twice around assignment", "global x\nx = 1\nglobal x")
case("global at module after assignment", "x = 1\nglobal x")
case("global at module after use", "print(x)\nglobal x")
case("global after use in nested function", "def f():\n    def g():\n        print(x)\n    global x")
case("global after use in comprehension", "def f():\n    [x for y in z]\n    global x")
case("global after use in first iterable", "def f():\n    [y for y in x]\n    global x")
case("future after statement", "x = 1\nfrom __future__ import annotations")
case("future after docstring", "\"doc\"\nfrom __future__ import annotations")
case("future after two docstrings", "\"doc\"\n\"more\"\nfrom __future__ import annotations")
case("future unknown", "from __future__ import nope")
case("future braces", "from __future__ import braces")
case("future in function", "def f():\n    from __future__ import annotations")
case("futures in a row", "from __future__ import annotations\nfrom __future__ import division")
case("break outside loop", "break")
case("continue outside loop", "continue")
case("continue in function", "def f():\n    continue")
case("break in loop else", "for x in y:\n    pass\nelse:\n    break")
case("break in nested function", "while x:\n    def g():\n        break")
case("break in nested class", "while x:\n    class A:\n        break")
case("continue in finally", "for x in y:\n    try:\n        pass\n    finally:\n        continue")
case("continue in loop in finally", "try:\n    pass\nfinally:\n    for x in y:\n        continue")
case("break in finally", "while True:\n    try: pass\n    finally:\n        break")
case("break in except star", "try:\n    pass\nexcept* E:\n    break")
case("continue in except star in loop", "for a in b:\n    try:\n        pass\n    except* E:\n        continue")
case("break in loop in except star", "try:\n    pass\nexcept* E:\n    for a in b:\n        break")
case("return in except star", "def f():\n    try:\n        pass\n    except* E:\n        return")
case("return in loop in except star", "def f():\n    try:\n        pass\n    except* E:\n        for a in b:\n            return")
case("return in function in except star", "try:\n    pass\nexcept* E:\n    def f():\n        return 1")
case("capture before case", "match x:\n    case a:\n        pass\n    case b:\n        pass")
case("wildcard before case", "match x:\n    case _:\n        pass\n    case b:\n        pass")
case("guarded capture before case", "match x:\n    case a if a:\n        pass\n    case b:\n        pass")
case("capture alternative not last", "match x:\n    case a | b:\n        pass")
case("wildcard alternative not last", "match x:\n    case _ | 1:\n        pass")
case("capture twice", "match x:\n    case [a, a]:\n        pass")
case("alternatives bind different names", "match x:\n    case 1 | a:\n        pass")
case("alternatives bind same names", "match x:\n    case [a, b] | [b, a]: pass")
case("alternatives bind different stars", "match x:\n    case [*_] | [*a]: pass")
case("duplicate string key", "match x:\n    case {\"a\": 1, 'a': 2}: pass")
case("duplicate bool and int key", "match x:\n    case {True: 1, 1: 2}: pass")
case("duplicate None key", "match x:\n    case {None: 1, None: 2}: pass")
case("duplicate negative key", "match x:\n    case {-1: 1, -1: 2}: pass")
case("duplicate bytes key", "match x:\n    case {b\"x\": 1, b\"x\": 2}: pass")
case("duplicate quote key", "match x:\n    case {\"it's\": 1, \"it's\": 2}: pass")
case("duplicate value-pattern key", "match x:\n    case {a.b: 1, a.b: 2}: pass")
case("distinct keys", "match x:\n    case {1: a, \"1\": b, b\"1\": c}: pass")
case("class pattern attribute repeated", "match x:\n    case C(a=1, a=2):\n        pass")
case("class pattern capture twice", "match x:\n    case C(a, b=a): pass")
case("two starred names in pattern", "match x:\n    case [*a, *b]:\n        pass")
case("two starred wildcards in pattern", "match x:\n    case [*_, *_]: pass")
case("as pattern capture in alternative", "match x:\n    case (a as b) | (c as b):\n        pass")
case("or pattern with capture before case", "match x:\n    case (1 | a):\n        pass\n    case 2: pass")
case("as wildcard before case", "match x:\n    case (_ as y): pass\n    case 2: pass")
case("nested alternatives", "match x:\n    case (a | b) | c: pass")
case("capture in last case", "match x:\n    case 1: pass\n    case a: pass")
case("mapping rest capture twice", "match x:\n    case {'k': a, **a}: pass")
case("duplicate type parameter", "def f[T, T](): pass")
case("duplicate param spec", "def f[T, **T](): pass")
case("duplicate class type parameter", "class A[T, *T]: pass")
case("duplicate alias type parameter", "type X[T, T] = int")
case("yield at module level", "yield x")
case("yield in class body", "class A:\n    yield x")
case("yield in list comprehension", "def f():\n    [(yield x) for a in b]")
case("yield in first iterable", "def f():\n    [x for x in (yield)]")
case("yield in set comprehension", "def f():\n    {(yield x) for a in b}")
case("yield in generator expression", "def f():\n    ((yield x) for a in b)")
case("yield in dict comprehension", "def f():\n    {a: (yield x) for a in b}")
case("yield in lambda", "lambda: (yield)")
case("yield from in async function", "async def f():\n    yield from x")
case("return value in async generator", "async def f():\n    yield 1\n    return 2")
case("bare return in async generator", "async def f():\n    yield\n    return")
case("return value in async function", "async def f():\n    return 2")
case("return at module level", "return 1")
case("return in class body", "class A:\n    return 1")
case("return in loop at module level", "for x in y:\n    return")
# Syntax added in later versions.
case("walrus", "(x := 1)")
case("walrus in call", "f(x := 1)")
case("walrus in lambda", "lambda: (x := 1)")
case("walrus in list", "[y := 1, 2]")
case("walrus in slice", "a[1:(x:=2)]")
case("walrus in set", "{x := 1}")
case("walrus in set with others", "{x := 1, 2}")
case("walrus in index", "a[x := 1]")
case("walrus in index tuple", "a[b:=1, c]")
case("parenthesized walrus in index", "a[(x := 1)]")
case("positional-only parameters", "def f(a, /): pass")
case("positional-only lambda parameters", "lambda a, /: a")
case("self-documenting f-string", "f'{x=}'")
case("star tuple in return", "def f():\n    return *a, b")
case("parenthesized star tuple in return", "def f():\n    return (*a, b)")
case("star tuple in yield", "def f():\n    yield *a, b")
case("star tuple in for", "for x in *a, b: pass")
case("subscript decorator", "@x[0]\ndef f(): pass")
case("call chain decorator", "@x.y(1).z\ndef f(): pass")
case("parenthesized decorator", "@(x)\ndef f(): pass")
case("lambda decorator", "@(lambda f: f)\ndef f(): pass")
case("dotted decorator", "@a.b\ndef f(): pass")
case("called dotted decorator", "@a.b(c)\ndef f(): pass")
case("double call decorator", "@a()()\ndef f(): pass")
case("class subscript decorator", "@a[1]\nclass A: pass")
case("parenthesized with items", "with (a as b, c): pass")
case("parenthesized with one target", "with (a, b as c): pass")
case("parenthesized with tuple", "with (a, b): pass")
case("wrapped with item", "with (a) as b: pass")
case("wrapped with expression", "with (a): pass")
case("async parenthesized with items", "async def f():\n    async with (a as b): pass")
case("parenthesized call with target", "with (a)(b) as c: pass")
case("parenthesized operand with target", "with (a) + b as c, d: pass")
case("parenthesized tuple with target", "with (a, b) as c: pass")
case("wrapped attribute decorator", "@(a).b\ndef f(): pass")
case("long dotted called decorator", "@a.b.c(d)(e)\ndef f(): pass")
case("match statement", "match x:\n    case 1: pass")
case("except star", "try: pass\nexcept* E: pass")
case("star in index", "a[*b]")
case("star in index tuple", "a[b, *c]")
case("star in index assignment", "a[*b] = 1")
case("star annotation", "def f(*a: *b): pass")
case("type parameters", "def f[T](): pass")
case("class type parameters", "class A[T]: pass")
case("type statement", "type X = int")
case("f-string reused quote", "f'{'a'}'")
case("f-string other quote", "f'{\"a\"}'")
case("triple f-string single quote inside", "f'''{'a'}'''")
case("triple f-string reused triple quote", "f'''{'''a'''}'''")
case("f-string backslash in expression", "f'{\"\\n\"}'")
case("f-string backslash in spec", "f'{x:\\n}'")
case("f-string line break in expression", "f'{x\n}'")
case("triple f-string line break in expression", "f'''{x\n}'''")
case("f-string comment", "f'''{x # c\n}'''")
case("f-string nested other quotes", "f'{f\"{x}\"}'")
case("f-string nested reused quotes", "f'{f'{x}'}'")
case("f-string quote in nested spec", "f'{x:{'a'}}'")
case("f-string hash in string", "f'{\"#\"}'")
case("type parameter default", "def f[T = int](): pass", "ok")
case("type parameter bound", "def f[T: int](): pass")
case("t-string", "t'{x}'", "ok")
case("except without parentheses", "try: pass\nexcept A, B: pass", "ok")
case("except with parentheses", "try: pass\nexcept (A, B): pass")
case("except star without parentheses", "try: pass\nexcept* A, B: pass", "ok")


def find_interpreters(minor):
    names = [f"python3.{minor}"]
    found = []
    for name in names:
        path = shutil.which(name)
        if path:
            found.append(path)
    root = os.environ.get("PYENV_ROOT", os.path.expanduser("~/.pyenv"))
    found += sorted(glob.glob(os.path.join(root, "versions", f"3.{minor}.*", "bin", f"python3.{minor}")))
    for path in found:
        try:
            out = subprocess.run([path, "-c", "import sys; print(sys.version_info[1])"], capture_output=True, text=True, timeout=30)
        except OSError:
            continue
        if out.returncode == 0 and out.stdout.strip() == str(minor):
            return path
    return None


def main():
    sources = [source for _, source, _ in C]
    results = {}
    for minor in range(7, 15):
        python = find_interpreters(minor)
        if python is None:
            continue
        out = subprocess.run([python, "-c", CHILD], input=json.dumps(sources), capture_output=True, text=True, check=True)
        results[minor] = json.loads(out.stdout)
    for needed in (11, 13):
        if needed not in results:
            sys.exit(f"error: no Python 3.{needed} interpreter found; the semantic-check oracle needs it")
    newest = max(results)
    print("# name\tsource\taccepted by 3.7 .. 3.14 (+ accepts, - refuses)\tmessage of the newest interpreter's compile error")
    for index, (name, source, v14) in enumerate(C):
        marks = []
        previous = None
        for minor in range(7, 15):
            if minor in results:
                accepted = results[minor][index][0] == "ok"
            elif minor == 14 and v14 is not None:
                accepted = v14 == "ok"
            else:
                accepted = previous
            marks.append("+" if accepted else "-")
            previous = accepted
        kind, message = results[newest][index]
        if kind == "parse" and v14 is None:
            sys.exit(f"error: case {name!r} does not parse with 3.{newest}: {message}")
        escaped = source.replace("\\", "\\\\").replace("\n", "\\n").replace("\t", "\\t")
        print(f"{name}\t{escaped}\t{''.join(marks)}\t{message if kind == 'compile' else ''}")


main()
