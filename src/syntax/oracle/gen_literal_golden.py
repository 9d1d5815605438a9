"""Writes the golden files that check velin's literal and format-string readers against CPython.

    python3 gen_literal_golden.py ../testdata

Inputs are generated from a fixed seed; each line of a golden file is one JSON object holding an
input and what the interpreter makes of it, so the tests need no interpreter.
  format_strings.golden  _string.formatter_parser and formatter_field_name_split
  str_literals.golden    values of str and bytes literal bodies (raw and not), or "error"
  numbers.golden         int values (decimal text) and float values (float.hex), or "error"
"""

import ast
import json
import os
import random
import sys
import warnings
import _string

warnings.simplefilter("ignore")
rng = random.Random(20261214)


def format_cases(count):
    alphabet = ["{", "}", "[", "]", "!", ":", ".", "0", "1", "a", "r", "x", " ", "{{", "}}", "é"]
    cases = ["", "a{{b}}c", "{0[:]}", "{a!r:>{w}}", "{!}", "{!rr}", "{:{a}{b}}", "{a[}]}", "{0.a.b[1][x]}",
             "{0[1]x}", "{.a}", "{0.}", "{0[]}", "{ {} }", "{!:}", "{0]}", "{!é}", "{99999999999999999999}"]
    while len(cases) < count:
        cases.append("".join(rng.choice(alphabet) for _ in range(rng.randint(1, 9))))
    for text in cases:
        try:
            items = []
            for literal, name, spec, conversion in _string.formatter_parser(text):
                item = {"literal": literal}
                if name is not None:
                    item.update(name=name, conversion=conversion or "", spec=spec)
                    try:
                        first, rest = _string.formatter_field_name_split(name)
                        item["split"] = {"first": first, "rest": [[is_attr, key] for is_attr, key in rest]}
                    except ValueError as e:
                        item["split"] = {"error": str(e)}
                items.append(item)
            yield {"in": text, "items": items}
        except ValueError as e:
            yield {"in": text, "error": str(e)}


def literal_cases(count):
    pieces = ["a", "é", "\\n", "\\t", "\\x4", "\\x41", "\\101", "\\7", "\\777", "\\N{BULLET}", "\\N{bullet}",
              "\\N{NO SUCH NAME}", "\\N{BEL}", "\\N", "\\u00e9", "\\u12", "\\U0001F600", "\\U00110000", "\\q",
              "\\\n", "\\'", "\"", "\\\\", "\n", "\r\n", "\\\r\n", "{", "\\ud800"]
    bodies = ["", "\\", "abc"]
    while len(bodies) < count:
        bodies.append("".join(rng.choice(pieces) for _ in range(rng.randint(1, 6))))
    for body in bodies:
        for prefix in ("", "r", "b", "rb"):
            source = prefix + "'''" + body + "'''"
            if body.endswith("\\") and not body.endswith("\\\\"):
                continue
            try:
                value = ast.literal_eval(source)
            except (SyntaxError, ValueError):
                yield {"prefix": prefix, "in": body, "error": True}
                continue
            data = value if isinstance(value, bytes) else value.encode("utf-8", "surrogatepass")
            yield {"prefix": prefix, "in": body, "value": data.hex()}


def number_cases(count):
    fixed = ["0", "00", "0_0", "007", "1_000", "1__0", "1_", "_1", "0x_1f", "0X1F", "0x", "0o17", "0o8", "0b101",
             "0b_1_0", "0b2", "123456789012345678901234567890", "0x" + "f" * 40, "18446744073709551615",
             "18446744073709551616", "1.5", "1.", ".5", "1e5", "1E-5", "1_0.5e1_0", "1e400", "1e-400", "2j", "1.5J",
             "0.1", "1e", "1._5", "9007199254740993", "4.9406564584124654e-324", "2.4703282292062327e-324",
             "1.7976931348623157e308", "1.7976931348623159e308", "0.30000000000000004"]
    cases = list(fixed)
    while len(cases) < count:
        kind = rng.choice(["int", "hex", "float", "exp"])
        digits = "".join(rng.choice("0123456789") for _ in range(rng.randint(1, 25)))
        if kind == "int":
            text = digits.lstrip("0") or "0"
        elif kind == "hex":
            text = "0x" + "".join(rng.choice("0123456789abcdefABCDEF_") for _ in range(rng.randint(1, 20)))
        elif kind == "float":
            cut = rng.randint(0, len(digits))
            text = digits[:cut] + "." + digits[cut:]
        else:
            text = digits + "e" + rng.choice(["", "-", "+"]) + str(rng.randint(0, 330))
        cases.append(text)
    for text in cases:
        try:
            value = ast.literal_eval(text)
        except (SyntaxError, ValueError):
            yield {"in": text, "error": True}
            continue
        if isinstance(value, int):
            yield {"in": text, "int": str(value)}
        elif isinstance(value, complex):
            yield {"in": text, "float": value.imag.hex()}
        else:
            yield {"in": text, "float": value.hex()}


def write(path, cases):
    with open(path, "w", encoding="utf-8", newline="\n") as f:
        for case in cases:
            f.write(json.dumps(case, ensure_ascii=True) + "\n")


def main():
    out = sys.argv[1]
    write(os.path.join(out, "format_strings.golden"), format_cases(600))
    write(os.path.join(out, "str_literals.golden"), literal_cases(300))
    write(os.path.join(out, "numbers.golden"), number_cases(400))


if __name__ == "__main__":
    main()
