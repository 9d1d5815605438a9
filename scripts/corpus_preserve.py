# Runs inside the oracle interpreter for scripts/corpus-check: the preservation check of the
# reordering rules. Reads one line per file on stdin, "<mode>\t<before path>\t<after path>", and
# prints one line per file: "ok", or what the rewrite did not preserve. Between the two texts
#   (1) the multiset of comment texts is equal;
#   (2) the multiset of tokens other than newlines, non-logical newlines, indents and dedents is
#       equal, a string spanning lines compared as the multiset of its lines (docstring entries
#       move as whole lines);
#   (3) with mode "statements" (rules that move whole statements only), the multiset of the
#       comparable forms of the simple statements at every depth is equal;
#   (4) the set of names the module body binds (imports, definitions, assignments) is equal.
import ast
import collections
import io
import sys
import tokenize
import warnings

LAYOUT = {tokenize.NEWLINE, tokenize.NL, tokenize.INDENT, tokenize.DEDENT, tokenize.ENDMARKER}
COMPOUND = (ast.FunctionDef, ast.AsyncFunctionDef, ast.ClassDef, ast.If, ast.For, ast.AsyncFor, ast.While,
            ast.With, ast.AsyncWith, ast.Try, ast.Match) + ((ast.TryStar,) if hasattr(ast, "TryStar") else ())


def tokens(text):
    comments, others = collections.Counter(), collections.Counter()
    for token in tokenize.generate_tokens(io.StringIO(text).readline):
        if token.type == tokenize.COMMENT:
            comments[token.string.rstrip()] += 1
        elif token.type == tokenize.STRING and "\n" in token.string:
            others[(token.type, tuple(sorted(token.string.split("\n"))))] += 1
        elif token.type not in LAYOUT:
            others[(token.type, token.string)] += 1
    return comments, others


def simple_statements(tree):
    return collections.Counter(ast.dump(node) for node in ast.walk(tree)
                               if isinstance(node, ast.stmt) and not isinstance(node, COMPOUND))


def bound_names(statements, names):
    for node in statements:
        if isinstance(node, (ast.Import, ast.ImportFrom)):
            for alias in node.names:
                names.add(alias.asname or alias.name.split(".")[0])
        elif isinstance(node, (ast.FunctionDef, ast.AsyncFunctionDef, ast.ClassDef)):
            names.add(node.name)
            continue
        elif isinstance(node, (ast.Assign, ast.AnnAssign, ast.AugAssign)):
            targets = node.targets if isinstance(node, ast.Assign) else [node.target]
            for target in targets:
                names.update(n.id for n in ast.walk(target) if isinstance(n, ast.Name))
        for field in ("body", "orelse", "finalbody", "handlers"):
            bound_names(getattr(node, field, []) or [], names)
    return names


def verdict(mode, before, after):
    comments_before, tokens_before = tokens(before)
    comments_after, tokens_after = tokens(after)
    if comments_before != comments_after:
        lost = list((comments_before - comments_after).elements())[:3]
        gained = list((comments_after - comments_before).elements())[:3]
        return f"comments not preserved: lost {lost}, gained {gained}"
    if tokens_before != tokens_after:
        shown = lambda s: "\n".join(s) if isinstance(s, tuple) else s
        lost = [shown(s) for _, s in list((tokens_before - tokens_after).elements())[:5]]
        gained = [shown(s) for _, s in list((tokens_after - tokens_before).elements())[:5]]
        return f"tokens not preserved: lost {lost}, gained {gained}"
    tree_before, tree_after = ast.parse(before), ast.parse(after)
    if mode == "statements" and simple_statements(tree_before) != simple_statements(tree_after):
        return "simple statements not preserved"
    names_before, names_after = bound_names(tree_before.body, set()), bound_names(tree_after.body, set())
    if names_before != names_after:
        return (f"module bindings not preserved: lost {sorted(names_before - names_after)[:5]}, "
                f"gained {sorted(names_after - names_before)[:5]}")
    return "ok"


warnings.simplefilter("ignore")
for line in sys.stdin:
    mode, before_path, after_path = line.rstrip("\n").split("\t")
    with open(before_path, encoding="utf-8", newline="") as a, open(after_path, encoding="utf-8", newline="") as b:
        before, after = a.read(), b.read()
    try:
        result = verdict(mode, before, after)
    except (SyntaxError, ValueError, tokenize.TokenError) as error:
        result = f"cannot compare: {error}".replace("\n", " ")
    print(result, flush=True)
