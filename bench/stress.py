#!/usr/bin/env python3
"""Runs the suite's stress table (random trees and lists of directories, each
run compared byte for byte with one thread) for many seeds, in parallel, and
reports the crashes and the differences per thread count.

Usage: bench/stress.py [BUILD_DIR] [--runs N] [--seed FIRST] [--jobs J] [--threads 2,8,default]

  BUILD_DIR   where tests/kestrom_tests is (default: build)
  --runs N    seeds per thread count (default 10000)
  --seed S    the first seed (default 1): seeds S .. S+N-1
  --jobs J    table runs at once (default: the processors)

The tool run is BUILD_DIR/kestrom, or $KESTROM_EXE (another build, e.g. an older
one, against the same table). A failing seed is replayed with
KESTROM_STRESS_SEED=SEED build/tests/kestrom_tests --gtest_filter='*StressTable*'.
Ends with status 1 when a run crashed or differed.
"""
import argparse
import concurrent.futures
import os
import re
import subprocess
import sys
import time

LINE = re.compile(r"^stress: KESTROM_THREADS=(\S+): (\d+) runs from seed (\d+) \(\d+ reporting modules\): (\d+)"
                  r" crashes,"
                  r" (\d+) differences, (\d+) crashes with one thread;(?: failing seeds:)?([\d ]*)",
                  re.M)
CASE = {"2": "T2", "8": "T8", "default": "Default"}


def shard(tests, threads, first, runs):
    env = dict(os.environ, KESTROM_STRESS_SEED=str(first), KESTROM_STRESS_RUNS=str(runs))
    out = subprocess.run([tests, f"--gtest_filter=*StressTable.*/{CASE[threads]}"], env=env,
                         capture_output=True, text=True).stdout
    m = LINE.search(out)
    if m is None:
        return threads, runs, 0, 0, 0, [], f"no summary from seeds {first}..{first + runs - 1}:\n" + out[-2000:]
    failing = [int(s) for s in m.group(7).split()]
    return threads, int(m.group(2)), int(m.group(4)), int(m.group(5)), int(m.group(6)), failing, None


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    p.add_argument("build", nargs="?", default="build")
    p.add_argument("--runs", type=int, default=10000)
    p.add_argument("--seed", type=int, default=1)
    p.add_argument("--jobs", type=int, default=os.cpu_count() or 2)
    p.add_argument("--threads", default="2,8,default")
    a = p.parse_args()
    tests = os.path.abspath(os.path.join(a.build, "tests", "kestrom_tests"))
    counts = a.threads.split(",")
    for t in counts:
        if t not in CASE:
            sys.exit(f"--threads takes 2, 8 and default, not {t}")
    step = 100
    work = [(t, s, min(step, a.seed + a.runs - s)) for t in counts
            for s in range(a.seed, a.seed + a.runs, step)]
    tool = os.environ.get("KESTROM_EXE", os.path.join(os.path.abspath(a.build), "kestrom"))
    print(f"{tool}: {a.runs} seeds from {a.seed} for each of KESTROM_THREADS={', '.join(counts)},"
          f" {a.jobs} at once")
    total = {t: [0, 0, 0, 0, []] for t in counts}
    problems = []
    started = time.monotonic()
    with concurrent.futures.ThreadPoolExecutor(a.jobs) as pool:
        for threads, runs, crashes, diffs, ref, failing, problem in pool.map(lambda w: shard(tests, *w), work):
            t = total[threads]
            t[0] += runs
            t[1] += crashes
            t[2] += diffs
            t[3] += ref
            t[4] += failing
            if problem:
                problems.append(problem)
    print(f"{time.monotonic() - started:.0f} s")
    ok = not problems
    for threads in counts:
        runs, crashes, diffs, ref, failing = total[threads]
        rate = 100.0 * (crashes + diffs) / runs if runs else 0.0
        print(f"  KESTROM_THREADS={threads:<8} {runs:6d} runs: {crashes:5d} crashes"
              f" ({100.0 * crashes / max(runs, 1):5.2f} %), {diffs:5d} differences"
              f" ({100.0 * diffs / max(runs, 1):5.2f} %), {ref} crashes with one thread;"
              f" failing {rate:5.2f} %" + (f"; first seeds: {' '.join(map(str, sorted(failing)[:12]))}"
                                            if failing else ""))
        ok = ok and crashes + diffs + ref == 0
    for problem in problems[:3]:
        print(problem)
    print("no crash and no difference" if ok else "crashes or differences: see above")
    sys.exit(0 if ok else 1)


main()
