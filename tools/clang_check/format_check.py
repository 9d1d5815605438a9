#!/usr/bin/env python3
"""Checks the C++ sources against .clang-format where it matters without reformatting whole files:

- every line a change touched (the lines `git diff -U0 BASE` adds, BASE being HEAD's first parent
  unless --base names another revision) is as clang-format would write it;
- every production line (src/, not a test, bench or fuzz source) wider than the column limit is
  one clang-format cannot shorten (a long string literal, an include, a URL in a comment).

Usage: format_check.py [--clang-format clang-format-14] [--base REV] [--jobs N] [--fix]

--fix reformats the offending lines in place instead of reporting them. A missing clang-format
fails the check (scripts/setup installs it). Prints each offending file with its lines and the
first lines of clang-format's replacement, and exits 1 if any remain.
"""

import argparse
import concurrent.futures
import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
SOURCE_SUFFIXES = (".h", ".cpp")
CHECKED_DIRS = ("src", "tests", "tools", "benchmarks")
NOT_PRODUCTION = re.compile(r"_(test|bench|fuzz)\.(h|cpp)$|/testing/|/oracle/")


def column_limit():
    for line in (ROOT / ".clang-format").read_text().splitlines():
        match = re.match(r"\s*ColumnLimit:\s*(\d+)", line)
        if match:
            return int(match.group(1))
    return 80


def git(*args):
    result = subprocess.run(["git", "-C", str(ROOT), *args], capture_output=True, text=True)
    if result.returncode != 0:
        raise RuntimeError(f"git {' '.join(args)}: {result.stderr.strip()}")
    return result.stdout


def changed_lines(base):
    """Maps each changed C++ file to the line ranges (1-based, inclusive) the diff adds."""
    ranges = {}
    path = None
    diff = git("diff", "-U0", "--no-color", "-M", base, "--", *CHECKED_DIRS)
    for line in diff.splitlines():
        if line.startswith("+++ "):
            name = line[4:]
            path = name[2:] if name.startswith("b/") and name.endswith(SOURCE_SUFFIXES) else None
        elif line.startswith("@@") and path:
            match = re.match(r"@@ -\S+ \+(\d+)(?:,(\d+))? @@", line)
            first, count = int(match.group(1)), int(match.group(2) or "1")
            if count:
                ranges.setdefault(path, []).append((first, first + count - 1))
    return ranges


def wide_lines(limit):
    """Maps each production source to its lines wider than the column limit."""
    ranges = {}
    for name in git("ls-files", "src").splitlines():
        if not name.endswith(SOURCE_SUFFIXES) or NOT_PRODUCTION.search(name):
            continue
        text = (ROOT / name).read_text(encoding="utf-8")
        for number, line in enumerate(text.split("\n"), 1):
            if len(line) > limit:
                ranges.setdefault(name, []).append((number, number))
    return ranges


def formatted(clang_format, name, spans, in_place):
    """clang-format's text for the file with only the given lines formatted."""
    command = [clang_format, f"--style=file:{ROOT / '.clang-format'}"]
    command += [f"--lines={first}:{last}" for first, last in spans]
    if in_place:
        command.append("-i")
    command.append(str(ROOT / name))
    return subprocess.run(command, capture_output=True, text=True, check=True).stdout


def first_difference(old, new):
    old_lines, new_lines = old.split("\n"), new.split("\n")
    for number, (a, b) in enumerate(zip(old_lines, new_lines), 1):
        if a != b:
            return number, b
    return min(len(old_lines), len(new_lines)), ""


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--clang-format", default="clang-format-14")
    parser.add_argument("--base", help="revision the changed lines are read against (default: HEAD~1)")
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 1)
    parser.add_argument("--fix", action="store_true", help="reformat the offending lines in place")
    args = parser.parse_args()

    clang_format = shutil.which(args.clang_format)
    if not clang_format:
        print(f"format_check: {args.clang_format} not found (scripts/setup installs it)", file=sys.stderr)
        return 1

    spans = wide_lines(column_limit())
    base = args.base
    if base is None:
        has_parent = subprocess.run(["git", "-C", str(ROOT), "rev-parse", "--verify", "-q", "HEAD~1"],
                                    capture_output=True).returncode == 0
        base = "HEAD~1" if has_parent else None
    if base:
        for name, changed in changed_lines(base).items():
            if (ROOT / name).exists():
                spans.setdefault(name, []).extend(changed)

    def check(name):
        text = (ROOT / name).read_text(encoding="utf-8")
        result = formatted(clang_format, name, sorted(set(spans[name])), args.fix)
        if args.fix or result == text:
            return None
        number, wanted = first_difference(text, result)
        return f"{name}:{number}: not as .clang-format writes it; clang-format writes:\n    {wanted}"

    with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        reports = [report for report in pool.map(check, sorted(spans)) if report]
    for report in reports:
        print(report)
    offending = len(reports)
    if offending:
        print(f"format_check: {offending} file(s) to reformat "
              f"(tools/clang_check/format_check.py --fix reformats only those lines)")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
