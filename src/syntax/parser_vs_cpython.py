#!/usr/bin/env python3
"""Lex + parse throughput of velin against CPython's `ast.parse`, over the same files in one run.

Usage: taskset -c N python3.13 parser_vs_cpython.py BENCH_BINARY [CORPUS_DIR] [--rounds R]

BENCH_BINARY is the syntax_parser_bench of the bench build. CORPUS_DIR defaults to the standard
library of the interpreter running this script (site-packages skipped). Only the files that this
interpreter's `ast.parse` accepts are measured; velin's benchmark runs over links to exactly
those files. Run the whole script under `taskset -c N` so that both sides share one core; the
interpreter's own version is the one compared. Prints both rates and their ratio.
"""
import argparse
import ast
import json
import os
import subprocess
import sys
import sysconfig
import tempfile
import time
import warnings


def corpus_files(root):
    files = []
    for dirpath, dirnames, filenames in os.walk(root):
        dirnames[:] = sorted(d for d in dirnames if d != "site-packages")
        files.extend(os.path.join(dirpath, f) for f in sorted(filenames) if f.endswith(".py"))
    return files


def parseable(paths):
    out = []
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        for path in paths:
            with open(path, "rb") as f:
                data = f.read()
            try:
                ast.parse(data)
            except (SyntaxError, ValueError):
                continue
            out.append((path, data))
    return out


def cpython_rate(sources, rounds):
    # CPU time, as the benchmark library reports its rates: other load on the core counts for neither.
    total = sum(len(data) for _, data in sources)
    best = None
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        for _ in range(rounds):
            start = time.process_time()
            for _, data in sources:
                ast.parse(data)
            elapsed = time.process_time() - start
            best = elapsed if best is None else min(best, elapsed)
    return total / best


def velin_rate(binary, sources, rounds):
    with tempfile.TemporaryDirectory(prefix="velin-parse-corpus-") as tmp:
        for i, (path, _) in enumerate(sources):
            os.symlink(path, os.path.join(tmp, f"{i:06d}.py"))
        env = dict(os.environ, VELIN_BENCH_CORPUS=tmp)
        run = subprocess.run(
            [binary, "--benchmark_filter=BM_LexParseStdlib", "--benchmark_format=json",
             f"--benchmark_repetitions={rounds}", "--benchmark_report_aggregates_only=false"],
            env=env, check=True, capture_output=True, text=True)
    report = json.loads(run.stdout)
    runs = [b for b in report["benchmarks"] if b.get("run_type") == "iteration"]
    best = max(runs, key=lambda b: b["bytes_per_second"])
    return best["bytes_per_second"], best


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("binary")
    parser.add_argument("corpus", nargs="?", default=sysconfig.get_paths()["stdlib"])
    parser.add_argument("--rounds", type=int, default=3)
    args = parser.parse_args()

    sources = parseable(corpus_files(args.corpus))
    if not sources:
        sys.exit(f"no parseable .py files below {args.corpus}")
    total = sum(len(data) for _, data in sources)
    affinity = sorted(os.sched_getaffinity(0))
    print(f"corpus: {args.corpus}: {len(sources)} files, {total / 1e6:.1f} MB; "
          f"CPython {sys.version.split()[0]}; cores {affinity}")
    if len(affinity) != 1:
        print("warning: not pinned to one core (run under taskset -c N)", file=sys.stderr)

    cpython = cpython_rate(sources, args.rounds)
    velin, best = velin_rate(args.binary, sources, args.rounds)
    files = int(best.get("files", 0))
    if files != len(sources):
        print(f"warning: velin measured {files} files of {len(sources)}", file=sys.stderr)
    print(f"velin lex + parse:   {velin / 1e6:8.1f} MB/s")
    print(f"CPython ast.parse:   {cpython / 1e6:8.1f} MB/s")
    print(f"ratio:               {velin / cpython:8.1f}x")
    for counter in ("arena_per_source", "reserved_per_source", "worst_file_ratio"):
        if counter in best:
            print(f"{counter}: {best[counter]:.2f}")


if __name__ == "__main__":
    main()
