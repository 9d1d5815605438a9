"""Compares velin's Python parser with CPython's `ast.parse` over a corpus.

Run it with the interpreter that serves as the oracle:

    python3.13 compare_ast.py --dump build/.../velin-syntax-ast-dump [--sample-bytes N]
        [--jobs N] [--mutations N] [--windows CHECKER [--max-windows N]] [DIR_OR_FILE ...]

Without paths the corpus is the oracle's own standard library (site-packages excluded). Every
.py file that is UTF-8 is compared: when the oracle parses it, both trees are dumped one line per
node (kind, absolute byte start and end, scalar fields) and must be equal; when the oracle
refuses it, velin must refuse it too (acceptance parity). With --mutations N every compared file
also yields N mutants (a token deleted, duplicated or swapped with its neighbour, or a line's
indentation shifted), chosen with a fixed seed, on which only acceptance is compared. With
--windows every statement of every compared file (or an even subset of N per file) is parsed
again as a window and must equal the full parse's statement and tokens. The output
names the oracle, the corpus, each differing file with its first difference, and a closing line
"N passed, N failed". Exit status 0 when nothing differs.

CPython's (line, UTF-8 column) positions become byte offsets with the same line breaks as velin
("\\n", "\\r\\n", lone "\\r"; a BOM shifts line 1 by 3). Normalizations, each a difference of
design rather than of parsing:
  - a decorated def or class starts at its first "@" (CPython starts it at `def`/`class`);
  - elif chains: CPython nests an If per elif, starting at `elif`; velin's flat clause list is
    dumped the same way (ast_dump.cpp);
  - a parameter's range includes its "*"/"**" in velin; the dump starts `arg` at the name;
  - a generator expression that is a call's sole argument: CPython spans the call's parentheses,
    velin spans the generator; the dump uses the call's argument list range;
  - f-strings: adjacent literal parts are joined (CPython joins them, also across implicit
    concatenation); literal parts and format specs are compared without positions (CPython's
    positions for them are not token-exact); before Python 3.12 nothing inside an f-string
    is compared by position (its positions there were not reliable);
  - `async def/for/with` and `try/except*` are one velin kind with a flag: dumped as CPython's
    separate classes;
  - empty literal parts of an f-string are dropped (some 3.12 releases keep them);
  - a compound statement ends where the last statement of its last suite ends (CPython takes a
    trailing ";" of that line in).
"""

import argparse
import ast
import multiprocessing
import os
import random
import subprocess
import sys
import sysconfig
import tokenize
import io
import warnings

PRE_312 = sys.version_info < (3, 12)
OPTIONAL_SCALARS = {"asname", "module", "name", "rest", "arg"}


def line_starts(data):
    starts = [0]
    i, n = 0, len(data)
    while i < n:
        c = data[i]
        if c == 0x0A:
            starts.append(i + 1)
        elif c == 0x0D:
            if i + 1 < n and data[i + 1] == 0x0A:
                i += 1
            starts.append(i + 1)
        i += 1
    return starts


def const_text(v):
    if v is None:
        return "None"
    if v is Ellipsis:
        return "Ellipsis"
    if isinstance(v, bool):
        return "True" if v else "False"
    if isinstance(v, int):
        return "i:%d" % v
    if isinstance(v, float):
        return "f:%.17g" % v
    if isinstance(v, complex):
        return "c:%.17g" % v.imag
    if isinstance(v, str):
        return "s:" + v.encode("utf-8", "surrogatepass").hex()
    if isinstance(v, bytes):
        return "b:" + v.hex()
    return repr(v)


class OracleDumper:
    def __init__(self, data):
        self.data = data
        self.starts = line_starts(data)
        self.bom = 3 if data.startswith(b"\xef\xbb\xbf") else 0
        self.out = []

    def offset(self, line, col):
        return self.starts[line - 1] + col + (self.bom if line == 1 else 0)

    def at_sign(self, node):
        """The "@" of a definition's first decorator, scanning back over blanks and "("."""
        first = node.decorator_list[0]
        i = self.offset(first.lineno, first.col_offset) - 1
        while i >= 0 and self.data[i] != 0x40:  # "@"
            i -= 1
        return i

    def suite_end(self, node):
        """Where a compound statement's last suite ends: its last simple statement's end."""
        while True:
            suite = last_suite(node)
            if not suite:
                return self.offset(node.end_lineno, node.end_col_offset)
            node = suite[-1]

    def node(self, node, field, depth, positions=True):
        cls = type(node).__name__
        if positions and getattr(node, "lineno", None) is not None:
            start = self.offset(node.lineno, node.col_offset)
            end = self.offset(node.end_lineno, node.end_col_offset)
            if cls in ("FunctionDef", "AsyncFunctionDef", "ClassDef") and node.decorator_list:
                start = self.at_sign(node)
            if last_suite(node):
                end = self.suite_end(node)
            pos = "%d %d" % (start, end)
        else:
            pos = "- -"
        line = ["  " * depth + field + ":" + cls + " " + pos]
        children = []
        for f in node._fields:
            v = getattr(node, f, None)
            if f in ("type_comment", "kind", "str"):
                continue
            if f == "ctx":
                line.append("ctx=" + type(v).__name__)
            elif f == "value" and cls == "Constant":
                line.append("value=" + const_text(v))
            elif f == "value" and cls == "MatchSingleton":
                line.append("value=" + repr(v))
            elif f == "op":
                line.append("op=" + type(v).__name__)
            elif f == "ops":
                line.append("ops=" + ",".join(type(o).__name__ for o in v))
            elif f == "kwd_attrs" or (f == "names" and cls in ("Global", "Nonlocal")):
                line.append(f + "=" + ",".join(v))
            elif isinstance(v, ast.AST):
                children.append((f, v))
            elif isinstance(v, list):
                children.extend((f, x) for x in v)
            elif v is None:
                if f in OPTIONAL_SCALARS:
                    line.append(f + "=None")
            else:
                line.append("%s=%s" % (f, v))
        self.out.append(" ".join(line))
        for f, child in children:
            if child is None:
                self.out.append("  " * (depth + 1) + f + ":None")
                continue
            child_positions = positions
            if cls in ("JoinedStr", "TemplateStr") and f == "values" and type(child).__name__ == "Constant":
                child_positions = False
                if child.value == "":  # Python 3.12.0-3.12.x keeps some empty parts
                    continue
            if f == "format_spec":
                child_positions = False
                self.spec(child, depth + 1)
                continue
            self.node(child, f, depth + 1, child_positions)

    def spec(self, node, depth):
        self.out.append("  " * depth + "format_spec:JoinedStr - -")
        for child in node.values:
            if type(child).__name__ == "Constant" and child.value == "":
                continue
            self.node(child, "values", depth + 1, type(child).__name__ != "Constant")


def last_suite(node):
    """The last non-empty statement list of a compound statement (or handler), else None."""
    if isinstance(node, ast.Match):
        return node.cases[-1].body if node.cases else None
    if isinstance(node, (ast.Try, getattr(ast, "TryStar", ast.Try))):
        if node.finalbody:
            return node.finalbody
        if node.orelse:
            return node.orelse
        if node.handlers:
            return [node.handlers[-1]]
        return node.body
    if isinstance(node, (ast.ExceptHandler, ast.FunctionDef, ast.AsyncFunctionDef, ast.ClassDef,
                         ast.With, ast.AsyncWith)):
        return node.body
    if isinstance(node, (ast.If, ast.For, ast.AsyncFor, ast.While)):
        return node.orelse or node.body
    return None


def strip_fstring_positions(lines):
    """Before 3.12: blank out positions of every line nested under a JoinedStr."""
    out = []
    inside = None
    for line in lines:
        depth = len(line) - len(line.lstrip(" "))
        if inside is not None and depth <= inside:
            inside = None
        if inside is not None:
            head, _, rest = line.partition(" ")
            parts = line.lstrip(" ").split(" ")
            if len(parts) >= 3:
                parts[1], parts[2] = "-", "-"
            line = " " * depth + " ".join(parts)
        elif ":JoinedStr " in line:
            inside = depth
        out.append(line)
    return out


def oracle_dump(data):
    """The oracle's dump lines, or None when the oracle refuses the text."""
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        try:
            tree = ast.parse(data)
        except SyntaxError as error:
            if "encoding" in str(error):
                return "encoding"
            return None
        except (ValueError, MemoryError, RecursionError):
            return None
    dumper = OracleDumper(data)
    for stmt in tree.body:
        dumper.node(stmt, "body", 0)
    return dumper.out


def run_dump(dump, paths):
    result = subprocess.run([dump] + paths, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    if result.returncode != 0:
        if len(paths) == 1:
            return {paths[0]: ["CRASH exit status %d" % result.returncode]}
        blocks = {}
        for path in paths:  # find the file that brings the dumper down
            blocks.update(run_dump(dump, [path]))
        return blocks
    blocks, current = {}, None
    for line in result.stdout.decode("utf-8", "surrogateescape").split("\n"):
        if line.startswith("=== "):
            current = line[4:]
            blocks[current] = []
        elif current is not None and line:
            blocks[current].append(line)
    return blocks


def first_difference(ours, theirs):
    for i in range(max(len(ours), len(theirs))):
        a = ours[i] if i < len(ours) else "<end>"
        b = theirs[i] if i < len(theirs) else "<end>"
        if a != b:
            return "line %d:\n      velin:   %s\n      cpython: %s" % (i + 1, a.strip(), b.strip())
    return None


def significant_tokens(data):
    try:
        return [t for t in tokenize.tokenize(io.BytesIO(data).readline)
                if t.type not in (tokenize.ENCODING, tokenize.ENDMARKER, tokenize.NL, tokenize.COMMENT)]
    except Exception:
        return None


def mutants(path, data, count):
    """Deterministic mutants of one file: token deletions, duplications, swaps, indentation shifts."""
    rng = random.Random(path + ":" + str(len(data)))
    starts = line_starts(data)
    tokens = significant_tokens(data)
    out = []
    for _ in range(count):
        choice = rng.randrange(4)
        if choice == 3 or not tokens:
            line = rng.randrange(len(starts))
            at = starts[line]
            out.append(data[:at] + (b"  " if rng.randrange(2) else b"") + data[at + (0 if rng.randrange(2) else 1):])
            continue
        tok = tokens[rng.randrange(len(tokens))]
        if tok.type in (tokenize.INDENT, tokenize.DEDENT, tokenize.NEWLINE) or tok.start[0] > len(starts):
            continue
        try:
            s = starts[tok.start[0] - 1] + len(tok.line.encode()[:0]) + len(
                data[starts[tok.start[0] - 1]:].decode("utf-8", "replace")[:tok.start[1]].encode("utf-8"))
            e = s + len(tok.string.encode("utf-8"))
        except Exception:
            continue
        if data[s:e] != tok.string.encode("utf-8"):
            continue
        if choice == 0:
            out.append(data[:s] + data[e:])
        elif choice == 1:
            out.append(data[:e] + b" " + data[s:e] + data[e:])
        else:
            out.append(data[:s] + data[e:e + 1] + data[s:e] + data[e + 1:])
    return out


def check_chunk(job):
    dump, paths, mutations, tmpdir = job
    failures, passed, skipped = [], 0, 0
    texts = {}
    for path in paths:
        with open(path, "rb") as f:
            data = f.read()
        try:
            data.decode("utf-8")
        except UnicodeDecodeError:
            skipped += 1
            continue
        texts[path] = data
    # Mutants are written to temporary files next to each other and parsed in the same batch.
    extra = {}
    for path, data in list(texts.items()):
        for i, mutant in enumerate(mutants(path, data, mutations)):
            name = os.path.join(tmpdir, "%d_%d_%s" % (os.getpid(), i, os.path.basename(path)))
            with open(name, "wb") as f:
                f.write(mutant)
            extra[name] = (path, i, mutant)
    blocks = run_dump(dump, list(texts) + list(extra))
    for path, data in texts.items():
        ours = blocks.get(path, ["ERROR missing"])
        if ours and ours[0].startswith("CRASH"):
            failures.append("%s: velin crashed (%s)" % (path, ours[0]))
            continue
        theirs = oracle_dump(data)
        our_error = len(ours) == 1 and ours[0].startswith("ERROR ")
        if theirs == "encoding":  # a coding declaration the oracle refuses: not a UTF-8 source
            skipped += 1
            continue
        if theirs is None:
            if our_error:
                passed += 1
            else:
                failures.append("%s: velin accepts what the oracle refuses" % path)
            continue
        if our_error:
            failures.append("%s: velin refuses what the oracle accepts: %s" % (path, ours[0]))
            continue
        if PRE_312:
            ours, theirs = strip_fstring_positions(ours), strip_fstring_positions(theirs)
        diff = first_difference(ours, theirs)
        if diff:
            failures.append("%s: %s" % (path, diff))
        else:
            passed += 1
    for name, (path, i, mutant) in extra.items():
        ours = blocks.get(name, ["ERROR missing"])
        our_error = len(ours) == 1 and ours[0].startswith("ERROR ")
        theirs = oracle_dump(mutant)
        if ours and ours[0].startswith("CRASH"):
            failures.append("%s (mutant %d, kept as %s): velin crashed" % (path, i, name))
            continue
        os.unlink(name)
        if theirs == "encoding":
            continue
        if (theirs is None) != our_error:
            failures.append("%s (mutant %d): velin %s, the oracle %s" % (
                path, i, "refuses" if our_error else "accepts", "refuses" if theirs is None else "accepts"))
        else:
            passed += 1
    return failures, passed, skipped


def run_windows(command):
    result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    text = result.stdout.decode("utf-8", "replace")
    if result.returncode not in (0, 1):
        text += "\nCRASH window checker exit status %d on %s" % (result.returncode, command[-1])
    return text


def corpus(paths):
    if not paths:
        paths = [sysconfig.get_paths()["stdlib"]]
    files = []
    for root in paths:
        if os.path.isfile(root):
            files.append(root)
            continue
        for dirpath, dirnames, filenames in os.walk(root):
            dirnames[:] = sorted(d for d in dirnames if d not in ("site-packages", "__pycache__"))
            files.extend(os.path.join(dirpath, f) for f in sorted(filenames) if f.endswith(".py"))
    return files


def sample(files, budget):
    """An even, deterministic subset of about `budget` bytes (every k-th file)."""
    if budget <= 0:
        return files
    total = sum(os.path.getsize(f) for f in files)
    if total <= budget:
        return files
    step = total / budget
    return [f for i, f in enumerate(files) if int(i / step) != int((i + 1) / step) or step <= 1]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--dump", required=True, help="path of velin-syntax-ast-dump")
    parser.add_argument("--sample-bytes", type=int, default=0, help="compare an even subset of about N bytes")
    parser.add_argument("--mutations", type=int, default=0, help="mutants per file for acceptance parity")
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 1)
    parser.add_argument("--windows", help="path of velin-syntax-ast-windows: also check window parses")
    parser.add_argument("--max-windows", type=int, default=0, help="windows checked per file (0: all)")
    parser.add_argument("--tmpdir", default=os.environ.get("TMPDIR", "/tmp"))
    parser.add_argument("paths", nargs="*")
    args = parser.parse_args()
    files = corpus(args.paths)
    chosen = sample(files, args.sample_bytes)
    print("oracle: Python %s (%s)" % (sys.version.split()[0], sys.executable))
    print("corpus: %s (%d of %d files)" % (" ".join(args.paths) or sysconfig.get_paths()["stdlib"], len(chosen), len(files)))
    chunks = [chosen[i:i + 40] for i in range(0, len(chosen), 40)]
    jobs = [(args.dump, chunk, args.mutations, args.tmpdir) for chunk in chunks]
    failed, passed, skipped = [], 0, 0
    windows_checked = [0]
    with multiprocessing.Pool(args.jobs) as pool:
        for f, p, s in pool.imap(check_chunk, jobs):
            failed.extend(f)
            passed += p
            skipped += s
    if args.windows:
        extra = ["--max-windows", str(args.max_windows)] if args.max_windows else []
        window_jobs = [[args.windows] + extra + chunk for chunk in chunks]
        with multiprocessing.Pool(args.jobs) as pool:
            for output in pool.imap(run_windows, window_jobs):
                for line in output.splitlines():
                    if line.startswith("DIFF") or line.startswith("CRASH"):
                        failed.append("window " + line)
                    elif line.startswith("windows:"):
                        checked, differ = line.split()[1], line.split()[3]
                        windows_checked[0] += int(checked)
        print("windows: %d checked" % windows_checked[0])
    for line in failed:
        print("FAIL " + line)
    print("%d passed, %d failed, %d skipped (not UTF-8 sources)" % (passed, len(failed), skipped))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
