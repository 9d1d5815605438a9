# Runs inside the oracle interpreter for scripts/corpus-check: the check of the rules that delete
# what the language restates (a `-> None` annotation, an `object` base, the arguments of
# `super(C, x)`). Reads one line per file on stdin, "<before path>\t<after path>", and prints one
# line per file: "ok", or what differs. Between the two texts
#   (1) the multiset of comment texts is equal;
#   (2) the syntax trees are equal once, on both sides, every `-> None` return annotation, every
#       base that is the plain name `object` and the two plain-name arguments of every
#       `super(C, x)` call are removed: the rewrite touched nothing else.
import ast
import collections
import io
import sys
import tokenize
import warnings


def comments(text):
    return collections.Counter(token.string.rstrip() for token in tokenize.generate_tokens(io.StringIO(text).readline)
                               if token.type == tokenize.COMMENT)


class Restated(ast.NodeTransformer):
    def visit_FunctionDef(self, node):
        self.generic_visit(node)
        if isinstance(node.returns, ast.Constant) and node.returns.value is None:
            node.returns = None
        return node

    visit_AsyncFunctionDef = visit_FunctionDef

    def visit_ClassDef(self, node):
        self.generic_visit(node)
        node.bases = [b for b in node.bases if not (isinstance(b, ast.Name) and b.id == "object")]
        return node

    def visit_Call(self, node):
        self.generic_visit(node)
        if (isinstance(node.func, ast.Name) and node.func.id == "super" and not node.keywords and len(node.args) == 2
                and all(isinstance(a, ast.Name) for a in node.args)):
            node.args = []
        return node


def shape(text):
    return ast.dump(Restated().visit(ast.parse(text)))


def verdict(before_path, after_path):
    with open(before_path, encoding="utf-8") as f:
        before = f.read()
    with open(after_path, encoding="utf-8") as f:
        after = f.read()
    if before == after:
        return "ok"
    if comments(before) != comments(after):
        return "comments differ"
    if shape(before) != shape(after):
        return "tree differs beyond the restated annotation, base or arguments"
    return "ok"


def main():
    warnings.simplefilter("ignore")
    sys.setrecursionlimit(20000)
    for line in sys.stdin:
        before, after = line.rstrip("\n").split("\t")
        try:
            print(verdict(before, after))
        except Exception as error:  # a file the check cannot read is a failure, not a crash
            print(f"check failed: {type(error).__name__}: {error}")


if __name__ == "__main__":
    main()
