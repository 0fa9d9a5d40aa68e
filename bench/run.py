#!/usr/bin/env python3
"""Times build/kestrom against cat and grep on three generated corpora.

Usage: bench/run.py [BUILD_DIR]   (default: build)
Prints, per corpus, the best of five warm runs of each command, the ratios the
targets speak of, and kestrom's peak memory.
"""
import os
import subprocess
import sys
import tempfile

build = sys.argv[1] if len(sys.argv) > 1 else "build"
kestrom = os.path.abspath(os.path.join(build, "kestrom"))
make_corpus = os.path.abspath(os.path.join(build, "make_corpus"))
measure = os.path.abspath(os.path.join(build, "measure"))
RUNS = 5


def timed(argv, cwd, out_path):
    """Best wall time of RUNS runs, and the peak RSS (KiB) of the child."""
    best, peak = None, 0
    for _ in range(RUNS):
        # The helper forks and execs the command itself, so the peak memory
        # it reports is the command's and not this script's.
        line = subprocess.run([measure, cwd, out_path] + argv, check=True,
                              capture_output=True, text=True).stdout.split()
        elapsed, rss = float(line[0]), int(line[1])
        best = elapsed if best is None else min(best, elapsed)
        peak = max(peak, rss)
    return best, peak


def corpus(kind, spec, peers, targets):
    with tempfile.TemporaryDirectory(prefix="kestrom-bench-") as d:
        subprocess.run([make_corpus, kind, d], check=True)
        files = sorted(f for f in os.listdir(d))
        size = sum(os.path.getsize(os.path.join(d, f)) for f in files)
        out = os.path.join(tempfile.gettempdir(), "kestrom-bench-out")
        subprocess.run(["cat"] + files, cwd=d, stdout=subprocess.DEVNULL, check=True)  # warm
        results = {}
        results["kestrom"] = timed([kestrom, spec], d, out)
        lines = sum(1 for _ in open(out, "rb"))
        for name, argv in peers.items():
            # cat's copy goes to /dev/null; grep gets a file, since GNU grep
            # stops at the first match when its output is /dev/null.
            results[name] = timed(argv + files, d, "/dev/null" if argv[0] == "cat" else out)
        print(f"\n{kind}: {len(files)} files, {size / 2**20:.0f} MiB, kestrom printed {lines} lines")
        for name, (t, rss) in results.items():
            print(f"  {name:<22} {t * 1000:9.1f} ms  {size / t / 1e9:6.2f} GB/s  peak {rss / 1024:6.1f} MiB")
        k = results["kestrom"][0]
        for peer, limit in targets:
            ratio = k / results[peer][0]
            verdict = "ok" if ratio <= limit else "MISSED"
            print(f"  kestrom / {peer:<18} {ratio:6.2f}  (target <= {limit})  {verdict}")
        rss = results["kestrom"][1] / 1024
        print(f"  kestrom peak memory    {rss:6.1f} MiB  (target < 4)  {'ok' if rss < 4 else 'MISSED'}")


corpus("realistic", "*.LIB;*.OBJ",
       {"cat": ["cat"], "grep -c -F CLIPPER": ["grep", "-c", "-F", "CLIPPER"]},
       [("cat", 1.5), ("grep -c -F CLIPPER", 0.2)])
corpus("small", "*.OBJ", {"cat": ["cat"]}, [("cat", 2.0)])
corpus("dense", "DENSE.LIB",
       {"cat": ["cat"], "grep -a -o -b -F": ["grep", "-a", "-o", "-b", "-F", "CLIPPER"]},
       [("grep -a -o -b -F", 1.0)])
