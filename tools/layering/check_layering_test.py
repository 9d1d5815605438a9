#!/usr/bin/env python3
"""Shows that the layering check catches what it claims to, on small trees and on a copy of velin's."""

from __future__ import annotations

import shutil
import sys
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import check_layering  # noqa: E402

REPO = Path(__file__).resolve().parent.parent.parent

TABLE = """\
low:
mid: low
high: low mid
"""

# A tree of three modules that keeps TABLE: high -> mid -> low.
FILES = {
    "src/low/CMakeLists.txt": "velin_module(low SOURCES low.cpp DEPS fmt::fmt)\n"
                              "velin_test(low_test SOURCES low_test.cpp DEPS velin_low)\n",
    "src/low/low.h": "#pragma once\nint low();\n",
    "src/low/low.cpp": '#include "low/low.h"\nint low() { return 1; }\n',
    "src/low/low_impl.h": "#pragma once\n",
    "src/low/low_testing.h": "#pragma once\n",
    "src/low/low_test.cpp": '#include "low/low.h"\n#include "low/low_testing.h"\n',
    "src/mid/CMakeLists.txt": "velin_module(mid SOURCES mid.cpp DEPS velin_low)\n",
    "src/mid/mid.h": '#pragma once\n#include "low/low.h"\n',
    "src/mid/mid.cpp": '#include "mid/mid.h"\n',
    "src/high/CMakeLists.txt": "velin_module(high SOURCES high.cpp DEPS velin_mid velin_low)\n"
                               "velin_test(high_test SOURCES high_test.cpp DEPS velin_high)\n",
    "src/high/high.h": "#pragma once\n",
    "src/high/high.cpp": '#include "high/high.h"\n#include "mid/mid.h"\n#include "low/low.h"\n',
    "src/high/high_test.cpp": '#include "high/high.h"\n#include "low/low.h"\n',
}


def make_tree(root: Path, changes: dict[str, str | None] | None = None, table: str = TABLE) -> Path:
    files = dict(FILES)
    for path, text in (changes or {}).items():
        if text is None:
            files.pop(path, None)
        else:
            files[path] = text
    for path, text in files.items():
        target = root / path
        target.parent.mkdir(parents=True, exist_ok=True)
        target.write_text(text, encoding="utf-8")
    (root / "layers.txt").write_text(table, encoding="utf-8")
    return root / "layers.txt"


class SmallTrees(unittest.TestCase):
    CASES = [
        # (name, changed files, table or None, expected fragment of a problem or None for a clean tree)
        ("clean tree passes", {}, None, None),
        ("wrong-way include", {"src/low/low.cpp": '#include "low/low.h"\n#include "high/high.h"\n'}, None,
         "module `low` includes `high/high.h` of module `high`, an edge layers.txt does not allow"),
        ("edge missing from DEPS", {"src/mid/CMakeLists.txt": "velin_module(mid SOURCES mid.cpp DEPS fmt::fmt)\n"},
         None, "module `mid` includes module `low` without naming velin_low in its DEPS"),
        ("stale DEPS entry", {"src/high/high.cpp": '#include "high/high.h"\n#include "mid/mid.h"\n'}, None,
         "module `high` names velin_low in its DEPS but includes nothing of it"),
        ("internal header of another module", {"src/mid/mid.cpp": '#include "mid/mid.h"\n#include "low/low_impl.h"\n'},
         None, "includes `low/low_impl.h`, internal to module `low`"),
        ("testing header in library code", {"src/low/low.cpp": '#include "low/low.h"\n#include "low/low_testing.h"\n'},
         None, "library code includes the testing header `low/low_testing.h`"),
        ("another module's testing header in a test",
         {"src/high/high_test.cpp": '#include "high/high.h"\n#include "low/low_testing.h"\n'}, None,
         "a testing header of module `low`"),
        ("test includes a module it does not link",
         {"src/low/low_test.cpp": '#include "low/low.h"\n#include "mid/mid.h"\n'}, None,
         "target `low_test` includes `mid/mid.h` but does not link module `mid`"),
        ("a row naming a module below it", {}, "low: high\nmid: low\nhigh: low mid\n",
         "`low` names `high`, which is not listed above it"),
        ("a module without a row", {}, "low:\nmid: low\n", "module `high` (src/high) has no row"),
    ]

    def test_cases(self) -> None:
        for name, changes, table, expected in self.CASES:
            with self.subTest(name), tempfile.TemporaryDirectory() as directory:
                root = Path(directory)
                table_path = make_tree(root, changes, table if table is not None else TABLE)
                problems = check_layering.check(root, table_path)
                if expected is None:
                    self.assertEqual(problems, [])
                else:
                    self.assertTrue(any(expected in p for p in problems), "\n".join(problems) or "no problem found")


class VelinTree(unittest.TestCase):
    def copy_of_velin(self, directory: Path) -> Path:
        shutil.copytree(REPO / "src", directory / "src",
                        ignore=shutil.ignore_patterns("testdata", "*.case", "*.golden", "oracle", "corpus"))
        return REPO / "tools" / "layering" / "layers.txt"

    def test_planted_wrong_way_include_fails(self) -> None:
        with tempfile.TemporaryDirectory() as directory:
            root = Path(directory)
            table = self.copy_of_velin(root)
            lexer = root / "src" / "syntax" / "lexer.cpp"
            lexer.write_text('#include "pipeline/runner.h"\n' + lexer.read_text(encoding="utf-8"), encoding="utf-8")
            problems = check_layering.check(root, table)
            self.assertTrue(any("src/syntax/lexer.cpp:1: module `syntax` includes `pipeline/runner.h`" in p
                                for p in problems), "\n".join(problems))


if __name__ == "__main__":
    unittest.main(verbosity=2)
