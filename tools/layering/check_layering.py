#!/usr/bin/env python3
"""Checks velin's module layering: every include between modules is an edge of the table.

A module is one `velin_module(name SOURCES ... DEPS ...)` library declared in a
src/**/CMakeLists.txt. The table (layers.txt beside this script) lists the modules from the
lowest layer up, each with the modules it may include directly; a module may only name modules
listed above it, so the table cannot hold a cycle.

What fails:
- a library file that includes a header of a module its row does not name;
- a module whose CMake DEPS differ from the modules its files include (a missing DEPS entry
  builds by accident through another module's link interface; a stale one hides an edge);
- a test, benchmark or tool that includes a module its target does not link, directly or
  through the DEPS of what it links;
- a header named as internal (`*_impl.h`, `*_internal.h`) included from another module;
- a testing header (`*_testing.h`, `*_test_*.h`, `test_*.h`) included from library code, or
  from another module unless that module is a testing library (`testing`, `*_testing`);
- a row that names an unknown module or a module listed below it; a module with no row.

Usage: check_layering.py [--root DIR] [--table FILE]
Exit status 0 when the tree keeps the table, 1 with one line per problem otherwise.
"""

from __future__ import annotations

import argparse
import os
import re
import sys
from dataclasses import dataclass, field
from pathlib import Path

SOURCE_SUFFIXES = (".cpp", ".cc", ".c", ".h", ".def", ".inc")
INCLUDE_RE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)
CALL_RE = re.compile(r"\b(velin_module|velin_rule|velin_test|velin_benchmark|velin_fuzz_target|velin_rule_cases"
                     r"|add_executable|target_link_libraries)\s*\(", re.IGNORECASE)
# The helpers of cmake/velin.cmake: what each declares, and the DEPS it adds of its own.
DECLARES = {
    "velin_module": ("module", []),
    "velin_rule": ("module", ["velin_rule_base"]),
    "velin_test": ("test", []),
    "velin_benchmark": ("test", []),
    "velin_fuzz_target": ("test", []),
    "velin_rule_cases": ("test", ["velin_testing", "velin_rules_all"]),
}


@dataclass
class Target:
    name: str            # the CMake target name (`velin_<module>` for a library)
    kind: str            # "module", "test" or "executable"
    directory: Path      # relative to the root
    sources: list[str] = field(default_factory=list)
    deps: list[str] = field(default_factory=list)

    @property
    def module(self) -> str | None:
        return self.name[len("velin_"):] if self.kind == "module" else None


def strip_cmake_comments(text: str) -> str:
    return "\n".join(line.split("#", 1)[0] if not line.lstrip().startswith("#") else ""
                     for line in text.splitlines())


def call_arguments(text: str, start: int) -> tuple[list[str], int]:
    """The whitespace-separated words of a call whose '(' is at `start`, and the end offset."""
    depth = 0
    i = start
    while i < len(text):
        if text[i] == "(":
            depth += 1
        elif text[i] == ")":
            depth -= 1
            if depth == 0:
                break
        i += 1
    return text[start + 1:i].split(), i


def read_targets(root: Path) -> list[Target]:
    targets: dict[str, Target] = {}
    lists = sorted(root.glob("src/**/CMakeLists.txt"))
    for list_file in lists:
        directory = list_file.parent.relative_to(root)
        text = strip_cmake_comments(list_file.read_text(encoding="utf-8"))
        for match in CALL_RE.finditer(text):
            command = match.group(1).lower()
            words, _ = call_arguments(text, match.end() - 1)
            if not words:
                continue
            if command == "target_link_libraries":
                target = targets.get(words[0])
                if target is not None:
                    target.deps += [w for w in words[1:] if w not in ("PRIVATE", "PUBLIC", "INTERFACE")]
                continue
            if command == "add_executable":
                target = Target(words[0], "executable", directory)
                target.sources = [w for w in words[1:] if not w.startswith("$")]
                targets[target.name] = target
                continue
            name = words[0]
            kind, implied = DECLARES[command]
            if command == "velin_rule":
                name = f"rules_{name}"
            target = Target(f"velin_{name}" if kind == "module" else name, kind, directory)
            target.deps += implied
            section = None
            for word in words[1:]:
                if word in ("SOURCES", "DEPS", "FACTORY_SOURCES"):
                    section = word
                elif word.isupper() and word.isidentifier():
                    section = None  # another keyword (CLASS, HEADER, CORPUS, RULE)
                elif section in ("SOURCES", "FACTORY_SOURCES"):
                    if not word.startswith("$"):
                        target.sources.append(word)
                elif section == "DEPS":
                    target.deps.append(word)
            # A later declaration of the same test name (under an `if`) adds sources to it.
            if target.name in targets:
                targets[target.name].sources += target.sources
                targets[target.name].deps += target.deps
            else:
                targets[target.name] = target
    return list(targets.values())


def read_table(path: Path) -> tuple[list[str], dict[str, list[str]], list[str]]:
    order: list[str] = []
    rows: dict[str, list[str]] = {}
    problems: list[str] = []
    for number, raw in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
        line = raw.split("#", 1)[0].strip()
        if not line:
            continue
        if ":" not in line:
            problems.append(f"{path.name}:{number}: a row reads `module: dep dep ...`")
            continue
        module, deps = line.split(":", 1)
        module = module.strip()
        if module in rows:
            problems.append(f"{path.name}:{number}: module `{module}` has two rows")
            continue
        for dep in deps.split():
            if dep not in rows:
                problems.append(f"{path.name}:{number}: `{module}` names `{dep}`, which is not listed above it")
        rows[module] = deps.split()
        order.append(module)
    return order, rows, problems


def is_internal_header(path: str) -> bool:
    stem = Path(path).stem
    return path.endswith(".h") and (stem.endswith("_impl") or stem.endswith("_internal"))


def is_testing_header(path: str) -> bool:
    stem = Path(path).stem
    return path.endswith(".h") and (stem.endswith("_testing") or "_test_" in stem or stem.startswith("test_")
                                    or stem.endswith("_test"))


def is_testing_module(module: str) -> bool:
    return module == "testing" or module.endswith("_testing")


def check(root: Path, table_path: Path) -> list[str]:
    return scan(root, table_path)[0]


def scan(root: Path, table_path: Path) -> tuple[list[str], dict[str, set[str]]]:
    """The problems, and the modules each module's library files include."""
    targets = read_targets(root)
    order, rows, problems = read_table(table_path)
    modules = {t.module: t for t in targets if t.kind == "module"}

    for module in sorted(modules):
        if module not in rows:
            problems.append(f"module `{module}` ({modules[module].directory}) has no row in {table_path.name}")
    for module in order:
        if module not in modules:
            problems.append(f"{table_path.name} lists `{module}`, which no CMakeLists.txt declares")

    # Which target compiles each file, and which module owns each header.
    file_target: dict[Path, Target] = {}
    for target in targets:
        for source in target.sources:
            file_target[target.directory / source] = target
    owner: dict[Path, str] = {}
    for target in targets:
        if target.kind != "module":
            continue
        for source in target.sources:
            stem = (target.directory / source).with_suffix("")
            for suffix in (".h", ".def", ".inc"):
                owner.setdefault(stem.with_suffix(suffix), target.module)
    default_module: dict[Path, str] = {}
    for target in targets:
        if target.kind == "module":
            expected = str(target.directory.relative_to("src")).replace("/", "_")
            if target.module == expected or target.directory not in default_module:
                default_module[target.directory] = target.module

    def owner_of(path: Path) -> str | None:
        if path in owner:
            return owner[path]
        target = file_target.get(path)
        if target is not None and target.kind == "module":
            return target.module
        return default_module.get(path.parent)

    # A header with no source file of its own, in a directory of several modules, belongs to the
    # sibling module whose headers it includes (source/context_queries.h is source_context's).
    siblings: dict[Path, set[str]] = {}
    for target in targets:
        if target.kind == "module":
            siblings.setdefault(target.directory, set()).add(target.module)
    for directory, names in siblings.items():
        if len(names) < 2:
            continue
        for header in sorted((root / directory).glob("*.h")):
            path = header.relative_to(root)
            if path in owner:
                continue
            text = header.read_text(encoding="utf-8", errors="replace")
            for match in INCLUDE_RE.finditer(text):
                included = Path("src") / match.group(1)
                if included.parent == directory and owner_of(included) != default_module[directory]:
                    owner[path] = owner_of(included)

    # The link closure of every target, over velin_ libraries only.
    by_name = {t.name: t for t in targets}

    def closure(names: list[str]) -> set[str]:
        seen: set[str] = set()
        stack = [n for n in names if n in by_name and by_name[n].kind == "module"]
        while stack:
            name = stack.pop()
            if name in seen:
                continue
            seen.add(name)
            stack += [d for d in by_name[name].deps if d in by_name and by_name[d].kind == "module"]
        return {by_name[n].module for n in seen}

    included_by_module: dict[str, set[str]] = {m: set() for m in modules}
    files = sorted(p for p in (root / "src").rglob("*") if p.suffix in SOURCE_SUFFIXES and p.is_file())
    for absolute in files:
        path = absolute.relative_to(root)
        home = owner_of(path)
        if home is None:
            continue
        target = file_target.get(path)
        # A testing module's own headers are its interface; elsewhere a testing header is test code,
        # and so is a source file no library compiles (a test's shared main or factory).
        library_file = ((target is None and path.suffix != ".cpp") or (target is not None and target.kind == "module")) \
            and (is_testing_module(home) or not is_testing_header(str(path)))
        text = absolute.read_text(encoding="utf-8", errors="replace")
        for match in INCLUDE_RE.finditer(text):
            included = Path("src") / match.group(1)
            if not (root / included).is_file():
                continue
            other = owner_of(included)
            line = text.count("\n", 0, match.start()) + 1
            where = f"{path}:{line}"
            if other is None:
                continue
            if other != home and is_internal_header(match.group(1)):
                problems.append(f"{where}: includes `{match.group(1)}`, internal to module `{other}`")
                continue
            if is_testing_header(match.group(1)) or is_testing_module(other):
                if library_file and not is_testing_module(home):
                    problems.append(f"{where}: library code includes the testing header `{match.group(1)}`")
                    continue
                if other != home and not is_testing_module(other):
                    problems.append(f"{where}: includes `{match.group(1)}`, a testing header of module `{other}`")
                    continue
            if other == home:
                continue
            if library_file:
                included_by_module[home].add(other)
                if home in rows and other not in rows[home]:
                    problems.append(f"{where}: module `{home}` includes `{match.group(1)}` of module `{other}`, "
                                    f"an edge {table_path.name} does not allow")
            elif target is not None and target.kind != "module":
                reach = closure(target.deps)
                if other not in reach:
                    problems.append(f"{where}: target `{target.name}` includes `{match.group(1)}` but does not "
                                    f"link module `{other}`")

    for module, target in sorted(modules.items()):
        declared = {d[len("velin_"):] for d in target.deps if d.startswith("velin_") and d != "velin_blake3"}
        used = included_by_module[module]
        for missing in sorted(used - declared):
            problems.append(f"{target.directory}/CMakeLists.txt: module `{module}` includes module `{missing}` "
                            f"without naming velin_{missing} in its DEPS")
        for stale in sorted(declared - used):
            problems.append(f"{target.directory}/CMakeLists.txt: module `{module}` names velin_{stale} in its DEPS "
                            f"but includes nothing of it")
    return problems, included_by_module


def derived_rows(root: Path) -> dict[str, set[str]]:
    """The edges the tree has now, module by module (for drafting a table row)."""
    return scan(root, Path(os.devnull))[1]


def main() -> int:
    here = Path(__file__).resolve().parent
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", type=Path, default=here.parent.parent)
    parser.add_argument("--table", type=Path, default=here / "layers.txt")
    parser.add_argument("--edges", action="store_true", help="print the edges the tree has now and exit")
    args = parser.parse_args()
    if args.edges:
        for module, deps in sorted(derived_rows(args.root.resolve()).items()):
            print(f"{module}: {' '.join(sorted(deps))}")
        return 0
    problems = check(args.root.resolve(), args.table.resolve())
    for problem in problems:
        print(problem)
    if problems:
        print(f"layering: {len(problems)} problem(s)")
        return 1
    print("layering: every include is an allowed edge")
    return 0


if __name__ == "__main__":
    sys.exit(main())
