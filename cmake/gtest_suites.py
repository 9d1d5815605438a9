#!/usr/bin/env python3
"""Registers a GoogleTest executable with ctest one test suite at a time.

Run after the executable is built: lists its tests (`--gtest_list_tests`) and writes a ctest
script with one test per suite, `<name>.<suite>`, running `--gtest_filter=<suite>.*`. One process
per suite rather than per test keeps the sanitizer start-up off every single case.
"""
import argparse
import subprocess
import sys


def bracket(text: str) -> str:
    """`text` as a CMake bracket argument, whatever it holds."""
    level = 0
    while f"]{'=' * level}]" in text:
        level += 1
    eq = "=" * level
    return f"[{eq}[{text}]{eq}]"


def suites(listing: str) -> list[str]:
    found: list[str] = []
    for line in listing.splitlines():
        if not line or line[0].isspace():
            continue
        head = line.split("#", 1)[0].strip()
        if head.endswith("."):
            found.append(head[:-1])
    return found


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("--exe", required=True)
    parser.add_argument("--name", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--workdir", required=True)
    parser.add_argument("--env", action="append", default=[])
    parser.add_argument("--labels", default="unit")
    parser.add_argument("--timeout", type=float, default=60)
    args = parser.parse_args()

    try:
        listed = subprocess.run([args.exe, "--gtest_list_tests"], cwd=args.workdir, capture_output=True,
                                text=True, timeout=args.timeout)
    except subprocess.TimeoutExpired:
        print(f"error: listing the tests of {args.exe} took over {args.timeout:g} s", file=sys.stderr)
        return 1
    if listed.returncode != 0:
        print(f"error: listing the tests of {args.exe} failed (exit {listed.returncode}):\n"
              f"{listed.stdout}{listed.stderr}", file=sys.stderr)
        return 1

    lines = []
    properties = f"WORKING_DIRECTORY {bracket(args.workdir)} LABELS {bracket(args.labels)}"
    if args.env:
        properties += f" ENVIRONMENT {bracket(';'.join(args.env))}"
    for suite in suites(listed.stdout):
        test = bracket(f"{args.name}.{suite}")
        lines.append(f"add_test({test} {bracket(args.exe)} {bracket(f'--gtest_filter={suite}.*')})")
        lines.append(f"set_tests_properties({test} PROPERTIES {properties})")
    if not lines:
        test = bracket(args.name)
        lines.append(f"add_test({test} {bracket(args.exe)})")
        lines.append(f"set_tests_properties({test} PROPERTIES {properties})")
    with open(args.out + ".tmp", "w", encoding="utf-8") as out:
        out.write("\n".join(lines) + "\n")
    import os
    os.replace(args.out + ".tmp", args.out)
    return 0


if __name__ == "__main__":
    sys.exit(main())
