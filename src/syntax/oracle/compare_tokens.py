"""Compares velin's Python tokenizer with CPython's `tokenize` module over a corpus.

Run it with the interpreter that serves as the oracle:

    python3.13 compare_tokens.py --dump build/.../velin-syntax-dump [--windows CHECKER]
        [--sample-bytes N] [--jobs N] [DIR_OR_FILE ...]

Without paths the corpus is the oracle's own standard library (site-packages excluded).
Every .py file that the oracle tokenizes without error and that is UTF-8 is compared; the
others are counted as skipped. The output names the oracle, the corpus, each differing file
with its first difference, and a closing line "N passed, N failed". Exit status 0 when no file
differs.

Conventions that differ between the two tokenizers and are normalised here:
  - character columns of `tokenize` become byte offsets; a STRING ends where its text ends;
  - ENCODING and ENDMARKER are dropped; NL is NonLogicalNewline; an empty NL (a comment on the
    last line without a line break) is dropped, velin emits no zero-width NonLogicalNewline;
  - the final empty NEWLINE and the DEDENTs that `tokenize` places on the line after the end
    are zero-width at the end of the text;
  - consecutive FSTRING_MIDDLE/TSTRING_MIDDLE tokens are merged and empty ones dropped; their
    positions are not compared (`tokenize` reports positions of the unescaped text when the
    literal holds "{{" or "}}"), the surrounding tokens' positions are;
  - before Python 3.12 `tokenize` gives an f-string as one STRING: velin's FStringStart ..
    FStringEnd tokens (nested ones included) are merged into one String for the comparison;
    files that interpreter cannot compile (newer syntax) and files where its regular-expression
    tokenizer gives up (ERRORTOKEN on valid text) are skipped.
"""

import argparse
import ast
import io
import keyword
import multiprocessing
import os
import subprocess
import sys
import sysconfig
import tokenize

OPERATORS = {
    "(": "Lpar", ")": "Rpar", "[": "Lsqb", "]": "Rsqb", "{": "Lbrace", "}": "Rbrace",
    ":": "Colon", ",": "Comma", ";": "Semi", ".": "Dot", "...": "Ellipsis", "=": "Equal",
    "->": "Rarrow", "@": "At", ":=": "ColonEqual", "!": "Exclamation", "?": "Question",
    "+": "Plus", "-": "Minus", "*": "Star", "**": "DoubleStar", "/": "Slash", "//": "DoubleSlash",
    "%": "Percent", "|": "Vbar", "&": "Amper", "^": "CircumFlex", "~": "Tilde", "<<": "LeftShift",
    ">>": "RightShift", "==": "EqEqual", "!=": "NotEqual", "<": "Less", "<=": "LessEqual",
    ">": "Greater", ">=": "GreaterEqual", "+=": "PlusEqual", "-=": "MinusEqual", "*=": "StarEqual",
    "@=": "AtEqual", "/=": "SlashEqual", "%=": "PercentEqual", "&=": "AmperEqual",
    "|=": "VbarEqual", "^=": "CircumflexEqual", "<<=": "LeftShiftEqual", ">>=": "RightShiftEqual",
    "**=": "DoubleStarEqual", "//=": "DoubleSlashEqual",
}
HARD_KEYWORDS = set(keyword.kwlist)
MIDDLES = ("FStringMiddle", "TStringMiddle")
PRE_312 = sys.version_info < (3, 12)


def number_kind(text):
    lower = text.lower()
    if lower.endswith("j"):
        return "Complex"
    if lower.startswith(("0x", "0o", "0b")):
        return "Int"
    if "." in lower or "e" in lower:
        return "Float"
    return "Int"


def line_starts(data):
    """Byte offset of the start of every line, lines split at b"\\n" as `tokenize` reads them."""
    starts = [0]
    pos = data.find(b"\n")
    while pos != -1:
        starts.append(pos + 1)
        pos = data.find(b"\n", pos + 1)
    return starts


def oracle_tokens(data):
    """The oracle's tokens as (kind, start, end) in velin's kind names and byte offsets."""
    base = 3 if data.startswith(b"\xef\xbb\xbf") else 0
    text = data[base:].decode("utf-8")
    parts = text.split("\n")
    lines = [line + "\n" for line in parts[:-1]] + [parts[-1]]
    starts = line_starts(data[base:])
    size = len(data)

    def offset(row, col):
        if row - 1 >= len(lines):
            return size
        line = lines[row - 1]
        return base + starts[row - 1] + len(line[:col].encode("utf-8"))

    out = []
    for tok in tokenize.generate_tokens(io.StringIO(text, newline="").readline):
        name = tokenize.tok_name[tok.type]
        if name in ("ENCODING", "ENDMARKER"):
            continue
        if name == "ERRORTOKEN":
            # Before 3.12 `tokenize` is a regular expression tokenizer that gives up on some
            # valid text (identifiers with combining marks, such as variation selectors).
            raise tokenize.TokenError("the oracle cannot tokenize this file", tok.start)
        start = offset(*tok.start)
        end = offset(*tok.end)
        if name == "STRING":
            # 3.12.1 reports a byte column as the end of a multi-line string whose last line
            # holds non-ASCII text; the token's own text gives the end exactly.
            end = start + len(tok.string.encode("utf-8"))
        if name == "NL":
            if tok.string == "":
                continue
            kind = "NonLogicalNewline"
        elif name == "NEWLINE":
            kind = "Newline"
            if tok.string == "":
                start = end = size
        elif name == "DEDENT":
            kind = "Dedent"
        elif name == "INDENT":
            kind = "Indent"
        elif name == "COMMENT":
            kind = "Comment"
        elif name == "NAME":
            kind = tok.string.capitalize() if tok.string in HARD_KEYWORDS else "Name"
            if tok.string in ("False", "None", "True"):
                kind = tok.string
        elif name == "NUMBER":
            kind = number_kind(tok.string)
        elif name == "STRING":
            kind = "String"
        elif name == "OP":
            kind = OPERATORS.get(tok.string, "OP:" + tok.string)
        elif name in ("FSTRING_START", "FSTRING_MIDDLE", "FSTRING_END",
                      "TSTRING_START", "TSTRING_MIDDLE", "TSTRING_END"):
            kind = {"FSTRING": "FString", "TSTRING": "TString"}[name[:7]] + name[8:].capitalize()
        else:
            kind = name
        if kind in MIDDLES:
            if tok.string == "":
                continue
            if out and out[-1][0] == kind:
                continue
        out.append((kind, start, end))
    # Zero-width tokens at the very end keep the order Newline, Dedent...
    return out


def merge_fstrings(tokens):
    """Before 3.12: an f-string from its start to its end token becomes one String."""
    out = []
    depth = 0
    start = 0
    for kind, s, e in tokens:
        if kind == "FStringStart":
            if depth == 0:
                start = s
            depth += 1
            continue
        if depth > 0:
            if kind == "FStringEnd":
                depth -= 1
                if depth == 0:
                    out.append(("String", start, e))
            continue
        out.append((kind, s, e))
    return out


def parse_dump(output):
    """Splits velin-syntax-dump output into {path: (tokens, errors)}."""
    result = {}
    tokens = errors = None
    for line in output.split("\n"):
        if not line:
            continue
        fields = line.split("\t")
        if fields[0] == "file":
            tokens, errors = [], []
            result[fields[1]] = (tokens, errors)
        elif fields[0] == "error":
            errors.append("%s at %s..%s" % (fields[3], fields[1], fields[2]))
        else:
            tokens.append((fields[0], int(fields[1]), int(fields[2])))
    return result


def normalise_ours(tokens):
    out = []
    for kind, s, e in tokens:
        if kind in MIDDLES and out and out[-1][0] == kind:
            continue
        out.append((kind, s, e))
    if PRE_312:
        out = merge_fstrings(out)
    return out


def first_difference(ours, theirs):
    for i in range(max(len(ours), len(theirs))):
        a = ours[i] if i < len(ours) else None
        b = theirs[i] if i < len(theirs) else None
        if a is not None and b is not None and a[0] == b[0] and (a[0] in MIDDLES or a == b):
            continue
        return i, a, b
    return None


def statement_windows(data):
    """(start, end) byte ranges of every statement of the file, nested ones included."""
    if data.startswith(b"\xef\xbb\xbf"):
        return []
    try:
        tree = ast.parse(data)
    except (SyntaxError, ValueError):
        return []
    starts = line_starts(data)
    windows = []
    for node in ast.walk(tree):
        if not isinstance(node, ast.stmt) or node.end_lineno is None:
            continue
        line, col = node.lineno, node.col_offset
        for deco in getattr(node, "decorator_list", []):
            if (deco.lineno, deco.col_offset) < (line, col):
                line, col = deco.lineno, deco.col_offset - 1  # the "@"
        start = starts[line - 1] + col
        end = starts[node.end_lineno - 1] + node.end_col_offset
        windows.append((start, end))
    return windows


def compiles(data):
    try:
        compile(data, "<corpus>", "exec", dont_inherit=True)
        return True
    except (SyntaxError, ValueError):
        return False


def check_chunk(job):
    dump, checker, root, paths = job
    lines = []
    passed = failed = skipped = windows_checked = 0
    datas = {}
    usable = []
    for path in paths:
        with open(path, "rb") as f:
            data = f.read()
        try:
            theirs = oracle_tokens(data)
        except (SyntaxError, UnicodeDecodeError, tokenize.TokenError, IndentationError, ValueError):
            skipped += 1
            continue
        if PRE_312 and not compiles(data):
            skipped += 1  # `tokenize` before 3.12 does not check syntax: newer syntax reads wrongly
            continue
        if b"\r" in data.replace(b"\r\n", b""):
            skipped += 1  # lone CR line breaks: `tokenize` reads lines differently; see fixtures
            continue
        datas[path] = (data, theirs)
        usable.append(path)
    if not usable:
        return lines, passed, failed, skipped, windows_checked
    proc = subprocess.run([dump, *usable], capture_output=True)
    if len(usable) == 1:
        out = "file\t%s\n" % usable[0] + proc.stdout.decode("utf-8")
    else:
        out = proc.stdout.decode("utf-8")
    ours_all = parse_dump(out)
    window_input = []
    for path in usable:
        data, theirs = datas[path]
        rel = os.path.relpath(path, root)
        if path not in ours_all:
            failed += 1
            lines.append("FAIL %s: no output from velin-syntax-dump (%s)" % (rel, proc.stderr.decode()))
            continue
        ours, errors = ours_all[path]
        diff = first_difference(normalise_ours(ours), theirs)
        if errors and not compiles(data):
            skipped += 1  # both reject the file: it is not valid Python
        elif errors:
            failed += 1
            lines.append("FAIL %s: lexical errors on a file the oracle accepts: %s" % (rel, errors[0]))
        elif diff is not None:
            failed += 1
            i, a, b = diff
            lines.append("FAIL %s: token %d: velin %s, oracle %s" % (rel, i, a, b))
        else:
            passed += 1
            if checker:
                windows = statement_windows(data)
                if windows:
                    window_input.append("file\t%s" % path)
                    window_input.extend("window\t%d\t%d" % w for w in windows)
    if checker and window_input:
        proc = subprocess.run([checker], input="\n".join(window_input).encode(), capture_output=True)
        report = proc.stdout.decode("utf-8", "replace").strip()
        summary = report.rsplit("\n", 1)[-1]
        if summary.startswith("windows: "):
            windows_checked = int(summary.split()[1])
        if proc.returncode != 0:
            failed += 1
            lines.append("FAIL windows: " + (report or proc.stderr.decode("utf-8", "replace")))
    return lines, passed, failed, skipped, windows_checked


def corpus(paths):
    files = []
    for top in paths:
        if os.path.isfile(top):
            files.append(top)
            continue
        for dirpath, dirnames, filenames in os.walk(top):
            dirnames[:] = sorted(d for d in dirnames if d not in ("site-packages", "dist-packages", "__pycache__"))
            files.extend(os.path.join(dirpath, f) for f in sorted(filenames) if f.endswith(".py"))
    return sorted(files)


def sample(files, budget):
    """A deterministic, evenly spread subset of about `budget` bytes."""
    sizes = [os.path.getsize(f) for f in files]
    total = sum(sizes)
    if budget <= 0 or total <= budget:
        return files
    step = total / budget
    return [f for i, f in enumerate(files) if int(i % step) == 0]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--dump", required=True, help="path of velin-syntax-dump")
    parser.add_argument("--windows", help="path of velin-syntax-window-check: also test window lexing")
    parser.add_argument("--sample-bytes", type=int, default=0, help="compare an even subset of about N bytes")
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 1)
    parser.add_argument("paths", nargs="*")
    args = parser.parse_args()
    roots = args.paths or [sysconfig.get_paths()["stdlib"]]
    print("oracle: %s (Python %s)" % (sys.executable, sys.version.split()[0]))
    print("corpus: %s" % " ".join(roots))
    files = corpus(roots)
    chosen = sample(files, args.sample_bytes)
    if len(chosen) != len(files):
        print("sample: %d of %d files" % (len(chosen), len(files)))
    root = os.path.commonpath(roots) if len(roots) > 1 else roots[0]
    if os.path.isfile(root):
        root = os.path.dirname(root)
    chunk = 16
    jobs = [(args.dump, args.windows, root, chosen[i:i + chunk]) for i in range(0, len(chosen), chunk)]
    passed = failed = skipped = windows = 0
    with multiprocessing.Pool(max(1, args.jobs)) as pool:
        for lines, p, f, s, w in pool.imap(check_chunk, jobs):
            for line in lines:
                print(line)
            passed += p
            failed += f
            skipped += s
            windows += w
    if args.windows:
        print("windows: %d statement windows lexed alone matched the full lex; lone CR breaks lexed alike" % windows)
    print("skipped %d files the oracle rejects or cannot compare" % skipped)
    if passed == 0 and failed == 0:
        print("no file compared: the corpus is empty")
        failed = 1
    print("%d passed, %d failed" % (passed, failed))
    return 0 if failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
