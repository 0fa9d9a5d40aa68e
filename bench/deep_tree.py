#!/usr/bin/env python3
"""Times build/kestrom on chains of directories deeper than the longest path.

Usage: bench/deep_tree.py [BUILD_DIR]   (default: build)

A chain of 3,000 levels and one of 12,000 (one letter a name, a 5.01 object
at the bottom and one every 500 levels), walked with /S by one thread and by
eight. The walk must grow with the depth, not its square: at four times the
depth, at most 6x the time and the peak memory, with either thread count.
Medians of five runs each; the report of eight threads must be one thread's.
"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

build = sys.argv[1] if len(sys.argv) > 1 else "build"
kestrom = os.path.abspath(os.path.join(build, "kestrom"))
measure = os.path.abspath(os.path.join(build, "measure"))
ROUNDS = 5
MOST_RATIO = 6.0

# The smallest object that is reported as 5.01: a THEADR record and the marker.
def object_bytes(name):
    body = bytes([len(name)]) + name.encode()
    theadr = bytes([0x80]) + (len(body) + 1).to_bytes(2, "little") + body + b"\0"
    coment = b"CLIPPER501"
    rec = bytes([0x88]) + (len(coment) + 3).to_bytes(2, "little") + b"\0\0" + coment + b"\0"
    return theadr + rec + bytes([0x8A, 2, 0, 0, 0])


def make_chain(top, levels):
    fd = os.open(top, os.O_RDONLY | os.O_DIRECTORY)
    for i in range(levels):
        os.mkdir("D", dir_fd=fd)
        nxt = os.open("D", os.O_RDONLY | os.O_DIRECTORY, dir_fd=fd)
        os.close(fd)
        fd = nxt
        if i % 500 == 0 or i == levels - 1:
            f = os.open("M%d.OBJ" % i, os.O_WRONLY | os.O_CREAT, 0o644, dir_fd=fd)
            os.write(f, object_bytes("M%d" % i))
            os.close(f)
    os.close(fd)


def run(cwd, threads):
    env = dict(os.environ, KESTROM_THREADS=str(threads))
    out = os.path.join(cwd, "..", "out-%d" % threads)
    line = subprocess.run([measure, cwd, out, kestrom, "/S", "*.OBJ"], env=env, check=True,
                          capture_output=True, text=True).stdout.split()
    with open(out, "rb") as f:
        report = f.read()
    return float(line[0]), int(line[1]), report


def main():
    figures = {}
    with tempfile.TemporaryDirectory(prefix="kestrom-deep-") as d:
        for levels in (3000, 12000):
            top = os.path.join(d, str(levels), "t")
            os.makedirs(top)
            make_chain(top, levels)
            reports = {}
            for threads in (1, 8):
                runs = [run(top, threads) for _ in range(ROUNDS)]
                reports[threads] = runs[0][2]
                figures[(levels, threads)] = (statistics.median(r[0] for r in runs),
                                              statistics.median(r[1] for r in runs))
                print("%6d levels, %d thread(s): %.3f s, %d KiB" %
                      ((levels, threads) + figures[(levels, threads)]))
            if reports[1] != reports[8]:
                print("FAIL: eight threads did not give one thread's report at", levels)
                return 1
            if reports[1].count(b"5.01") < levels // 500:
                print("FAIL: objects below the longest path not reported at", levels)
                return 1
            subprocess.run(["rm", "-rf", os.path.join(d, str(levels))], check=True)
    failed = False
    for threads in (1, 8):
        time_ratio = figures[(12000, threads)][0] / max(figures[(3000, threads)][0], 1e-3)
        rss_ratio = figures[(12000, threads)][1] / figures[(3000, threads)][1]
        ok = time_ratio <= MOST_RATIO and rss_ratio <= MOST_RATIO
        failed = failed or not ok
        print("%d thread(s): 12,000 levels against 3,000: %.2fx the time, %.2fx the memory %s" %
              (threads, time_ratio, rss_ratio, "ok" if ok else "FAIL (at most 6x)"))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
