# Runs inside the oracle interpreter for scripts/corpus-check. Reads one path per line on stdin
# and prints one line per path: "ok", "not UTF-8: <detail>" or "refused: <message>", telling
# whether CPython's own parser accepts the file as velin would read it (UTF-8 only).
import ast
import sys
import warnings

warnings.simplefilter("ignore")
for line in sys.stdin:
    path = line.rstrip("\n")
    with open(path, "rb") as handle:
        data = handle.read()
    try:
        data.decode("utf-8")
    except UnicodeDecodeError as error:
        verdict = f"not UTF-8: {error.reason} at byte {error.start}"
    else:
        try:
            ast.parse(data, filename=path)
            verdict = "ok"
        except (SyntaxError, ValueError) as error:
            message = getattr(error, "msg", None) or str(error)
            verdict = f"refused: {message}".replace("\n", " ")
    print(verdict, flush=True)
