#!/usr/bin/env python3
"""Times build/kestrom against ripgrep and cat on three generated corpora.

Usage: bench/run.py [BUILD_DIR]   (default: build)

The corpora: libraries and objects shaped as real Clipper ones are (one
directory of about 1 GiB), 20,000 small objects, and a dense library with a
marker every 64 bytes. Each command runs side by side with the others, in
rounds, warm cache; the median of the rounds is compared. Prints each ratio the
targets speak of, kestrom's peak memory, and checks that the threaded and the
single-threaded runs give the same bytes. ripgrep comes from Debian's packages
when it is missing.
"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

build = sys.argv[1] if len(sys.argv) > 1 else "build"
kestrom = os.path.abspath(os.path.join(build, "kestrom"))
make_corpus = os.path.abspath(os.path.join(build, "make_corpus"))
measure = os.path.abspath(os.path.join(build, "measure"))
ROUNDS = 9


def need_ripgrep():
    if shutil.which("rg"):
        return
    sudo = [] if os.geteuid() == 0 else ["sudo"]
    env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
    subprocess.run(sudo + ["apt-get", "update", "-q"], check=True, env=env)
    subprocess.run(sudo + ["apt-get", "install", "-y", "-q", "ripgrep"], check=True, env=env)


def run_once(argv, cwd, out_path, threads=None):
    env = dict(os.environ)
    env.pop("KESTROM_THREADS", None)
    if threads is not None:
        env["KESTROM_THREADS"] = str(threads)
    line = subprocess.run([measure, cwd, out_path] + argv, check=True, env=env,
                          capture_output=True, text=True).stdout.split()
    return float(line[0]), int(line[1])


def corpus(kind, spec, commands, targets, out_dir):
    with tempfile.TemporaryDirectory(prefix="kestrom-bench-") as d:
        subprocess.run([make_corpus, kind, d], check=True)
        files = sorted(os.listdir(d))
        size = sum(os.path.getsize(os.path.join(d, f)) for f in files)
        subprocess.run(["cat"] + files, cwd=d, stdout=subprocess.DEVNULL, check=True)  # warm
        # Threaded and single-threaded kestrom must print the same bytes.
        outs = {}
        for label, threads in (("threads", None), ("one", 1)):
            outs[label] = os.path.join(out_dir, f"{kind}-{label}.txt")
            run_once([kestrom, spec], d, outs[label], threads)
        same = open(outs["threads"], "rb").read() == open(outs["one"], "rb").read()
        lines = open(outs["threads"], "rb").read().count(b"\n")
        times = {name: [] for name in commands}
        peak = {name: 0 for name in commands}
        for _ in range(ROUNDS):
            for name, (argv, threads, to_file) in commands.items():
                argv = [kestrom if a == "KESTROM" else a for a in argv]
                argv = [x for a in argv for x in (files if a == "FILES" else [a])]
                out = os.path.join(out_dir, "out.txt") if to_file else "/dev/null"
                t, rss = run_once(argv, d, out, threads)
                times[name].append(t)
                peak[name] = max(peak[name], rss)
        med = {name: statistics.median(ts) for name, ts in times.items()}
        print(f"\n{kind}: {len(files)} files, {size / 2**20:.0f} MiB, kestrom printed {lines} lines;"
              f" threaded and single-threaded output {'identical' if same else 'DIFFER'}")
        for name in commands:
            print(f"  {name:<28} {med[name] * 1000:8.1f} ms  {size / med[name] / 1e9:6.2f} GB/s"
                  f"  peak {peak[name] / 1024:6.1f} MiB")
        ok = same
        for mine, peer, limit in targets:
            ratio = med[mine] / med[peer]
            verdict = "ok" if ratio <= limit else "MISSED"
            ok = ok and ratio <= limit
            print(f"  {mine} / {peer}: {ratio:5.2f}  (target <= {limit})  {verdict}")
        for mine, limit in (("kestrom", 8), ("kestrom T=1", 4)):
            if mine in peak:
                mib = peak[mine] / 1024
                ok = ok and mib < limit
                print(f"  {mine} peak memory {mib:5.1f} MiB  (target < {limit})"
                      f"  {'ok' if mib < limit else 'MISSED'}")
        return ok


need_ripgrep()
counting = ["rg", "-a", "-c", "-F", "CLIPPER", "."]
with tempfile.TemporaryDirectory(prefix="kestrom-bench-out-") as out_dir:
    results = [
        corpus("realistic", "*.LIB;*.OBJ", {
            "kestrom": (["KESTROM", "*.LIB;*.OBJ"], None, True),
            "kestrom T=1": (["KESTROM", "*.LIB;*.OBJ"], 1, True),
            "rg -a -c -F CLIPPER": (counting, None, True),
            "rg -j1 -a -c -F CLIPPER": (["rg", "-j1"] + counting[1:], None, True),
            "cat": (["cat", "FILES"], None, False),
        }, [("kestrom", "rg -a -c -F CLIPPER", 1.0), ("kestrom T=1", "cat", 1.2),
            ("kestrom T=1", "rg -j1 -a -c -F CLIPPER", 0.9)], out_dir),
        corpus("small", "*.OBJ", {
            "kestrom": (["KESTROM", "*.OBJ"], None, True),
            "kestrom T=1": (["KESTROM", "*.OBJ"], 1, True),
            "rg -a -c -F CLIPPER": (counting, None, True),
            "rg -j1 -a -c -F CLIPPER": (["rg", "-j1"] + counting[1:], None, True),
        }, [("kestrom", "rg -a -c -F CLIPPER", 1.0),
            ("kestrom T=1", "rg -j1 -a -c -F CLIPPER", 0.9)], out_dir),
        corpus("dense", "DENSE.LIB", {
            "kestrom": (["KESTROM", "DENSE.LIB"], None, True),
            "kestrom T=1": (["KESTROM", "DENSE.LIB"], 1, True),
            "rg -a -o -b -F CLIPPER": (["rg", "-a", "-o", "-b", "-F", "CLIPPER", "DENSE.LIB"],
                                       None, True),
        }, [("kestrom", "rg -a -o -b -F CLIPPER", 0.8)], out_dir),
    ]
print("\nall targets met" if all(results) else "\nsome targets MISSED")
sys.exit(0 if all(results) else 1)
