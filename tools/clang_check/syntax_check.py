#!/usr/bin/env python3
"""Checks that every source of a compile database compiles with an older clang: each entry's
command is run again with the given compiler and -fsyntax-only (parsing and semantic analysis,
templates instantiated; no code generated, nothing written). This catches C++20 features that
the oldest supported compiler lacks, which the main build (gcc) accepts silently.

Usage: syntax_check.py --compile-db build/test/compile_commands.json [--compiler clang++-14]
                       [--jobs N] [--only REGEX]

A missing compiler fails the check (scripts/setup installs it). Prints one line per failing
source, then the compiler's first errors, and exits 1 if any source fails.
"""

import argparse
import concurrent.futures
import json
import os
import re
import shlex
import shutil
import subprocess
import sys

# Options of the recorded command that name outputs or dependency files: dropped with their
# value, as the check writes nothing.
DROPPED_WITH_VALUE = {"-o", "-MT", "-MF", "-MQ"}
DROPPED = {"-c", "-MD", "-MMD"}


def syntax_command(entry, compiler):
    argv = entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])
    if os.path.basename(argv[0]) in ("ccache", "sccache"):
        argv = argv[1:]
    # A C source (the BLAKE3 library) is checked with the C compiler of the same release.
    is_c = entry["file"].endswith(".c")
    out = [compiler.replace("clang++", "clang") if is_c else compiler]
    skip = False
    for arg in argv[1:]:
        if skip:
            skip = False
            continue
        if arg in DROPPED_WITH_VALUE:
            skip = True
            continue
        if arg in DROPPED or arg.startswith("-Wno-maybe-uninitialized"):
            continue
        out.append(arg)
    out += ["-fsyntax-only", "-w"]
    return out


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--compile-db", required=True)
    parser.add_argument("--compiler", default="clang++-14")
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 1)
    parser.add_argument("--only", default=None, help="check only the sources whose path matches")
    args = parser.parse_args()

    if shutil.which(args.compiler) is None:
        print(f"syntax_check: {args.compiler} is not installed (scripts/setup installs it)")
        return 1
    with open(args.compile_db, encoding="utf-8") as f:
        entries = json.load(f)
    if args.only:
        pattern = re.compile(args.only)
        entries = [e for e in entries if pattern.search(e["file"])]
    entries = [e for e in entries if e["file"].endswith((".cpp", ".cxx", ".cc", ".c"))]
    if not entries:
        print("syntax_check: no sources to check")
        return 1

    def check(entry):
        run = subprocess.run(syntax_command(entry, args.compiler), cwd=entry["directory"],
                             capture_output=True, text=True)
        return entry["file"], run.returncode, run.stderr

    failed = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
        for path, code, errors in pool.map(check, entries):
            if code != 0:
                failed += 1
                print(f"FAIL {path}")
                print("\n".join(errors.splitlines()[:20]))
    if failed:
        print(f"syntax_check: {failed} of {len(entries)} sources do not compile with {args.compiler}")
        return 1
    print(f"syntax_check: {len(entries)} sources compile with {args.compiler}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
