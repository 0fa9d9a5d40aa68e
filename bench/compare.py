#!/usr/bin/env python3
"""Times two kestrom binaries side by side: a new build and a base (an older
build, or the same binary twice, which gives the spread).

Usage: bench/compare.py BASE_KESTROM [BUILD_DIR] [--rounds N] [--new KESTROM]
       (also bench/run.py BUILD_DIR --base BASE_KESTROM)

The new side is BUILD_DIR/kestrom, or --new's (the base again gives the spread);
the corpus tools and measure come from BUILD_DIR.

On the tree corpus (200,000 files in 20,000 directories, walked with /S), the
small-file corpus (20,000 objects in one directory) and the large-library
corpus (about 1 GiB of libraries and 2,000 objects), at KESTROM_THREADS=8, 4
and the default, the two binaries run in alternating rounds (the new one
first in even rounds, the base first in odd ones), warm cache; the medians of
the rounds are compared. Then, on the tree:
  - the first pass ("first pass"): the time until the first report line is
    out (the widest path is measured by then, and one file scanned);
  - processor time (user + system) with 8 threads over that with one;
  - sched_yield calls (strace -f -c) at the default threads and at 4;
  - kestrom /S over ripgrep searching the same files;
  - peak resident memory of each binary on each corpus.
Each line gives the figure of both sides and their ratio (new / base).
"""
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

args = sys.argv[1:]
rounds = 11
if "--rounds" in args:
    at = args.index("--rounds")
    rounds = max(int(args[at + 1]), 1)
    del args[at:at + 2]
new = None
if "--new" in args:
    at = args.index("--new")
    new = os.path.abspath(args[at + 1])
    del args[at:at + 2]
if not args:
    sys.exit(__doc__)
base = os.path.abspath(args[0])
build = args[1] if len(args) > 1 else "build"
new = new or os.path.abspath(os.path.join(build, "kestrom"))
measure = os.path.abspath(os.path.join(build, "measure"))
make_corpus = os.path.abspath(os.path.join(build, "make_corpus"))
make_tree = os.path.abspath(os.path.join(build, "make_tree"))
SIDES = (("new", new), ("base", base))
THREADS = (("T=8", "8"), ("T=4", "4"), ("default", None))
RG = ["rg", "--no-ignore", "-a", "-c", "-F", "CLIPPER", "-g", "*.{OBJ,LIB,obj,lib}"]


def need(tool, package):
    if shutil.which(tool):
        return
    sudo = [] if os.geteuid() == 0 else ["sudo"]
    env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
    subprocess.run(sudo + ["apt-get", "update", "-q"], check=True, env=env)
    subprocess.run(sudo + ["apt-get", "install", "-y", "-q", package], check=True, env=env)


def environment(threads):
    env = dict(os.environ)
    env.pop("KESTROM_THREADS", None)
    if threads is not None:
        env["KESTROM_THREADS"] = threads
    return env


def run_once(argv, cwd, threads, out="/dev/null"):
    """Wall time, peak RSS (KiB), processor time."""
    line = subprocess.run([measure, cwd, out] + argv, check=True, env=environment(threads),
                          capture_output=True, text=True).stdout.split()
    return float(line[0]), int(line[1]), float(line[3])


REPORT_LINE = re.compile(rb":5\.01    :|:     5\.2:|OBJs:")


def first_line_time(argv, cwd, threads):
    """Seconds until the first report line reaches standard output."""
    start = time.monotonic()
    p = subprocess.Popen(argv, cwd=cwd, env=environment(threads), stdin=subprocess.DEVNULL,
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    seen, at = b"", None
    while True:
        chunk = p.stdout.read1(65536)
        if not chunk:
            break
        if at is None:
            seen = seen[-64:] + chunk
            if REPORT_LINE.search(seen):
                at = time.monotonic() - start
    p.wait()
    return at if at is not None else time.monotonic() - start


def rounds_of(commands, cwd, count, timer):
    """Each command once to warm, then `count` rounds, the sides alternating."""
    times = {name: [] for name in commands}
    for r in range(count + 1):
        order = list(commands.items())
        if r % 2:
            order.reverse()
        for name, (argv, threads) in order:
            t = timer(argv, cwd, threads)
            if r > 0:
                times[name].append(t)
    return {name: statistics.median(ts) for name, ts in times.items()}


def side_by_side(label, med, unit_ms=True, target=None):
    a, b = med["new"], med["base"]
    ratio = a / b if b else float("inf")
    verdict = ""
    if target is not None:
        verdict = f"  (target <= {target:.2f})  {'ok' if ratio <= target else 'MISSED'}"
    if unit_ms:
        print(f"  {label:<40} new {a * 1000:8.1f} ms   base {b * 1000:8.1f} ms   new/base {ratio:5.2f}"
              + verdict)
    else:
        print(f"  {label:<40} new {a:8.2f}   base {b:8.2f}   new/base {ratio:5.2f}" + verdict)
    return target is None or ratio <= target


def same_output(argv, cwd, out_dir):
    """The bytes of each side, threaded and with one thread, compared."""
    outs = {}
    for side, exe in SIDES:
        for label, threads in (("threads", None), ("one", "1")):
            path = os.path.join(out_dir, f"{side}-{label}.txt")
            run_once([exe] + argv, cwd, threads, path)
            outs[side, label] = open(path, "rb").read()
    return (outs["new", "threads"] == outs["new", "one"], outs["base", "threads"] == outs["base", "one"],
            outs["new", "one"] == outs["base", "one"])


def walls(kind, d, argv, out_dir):
    ok = True
    new_same, base_same, sides_same = same_output(argv, d, out_dir)
    print(f"  output: new threads = one thread {new_same}; base threads = one thread {base_same};"
          f" new = base {sides_same}")
    peak = {}
    for label, threads in THREADS:
        commands = {side: ([exe] + argv, threads) for side, exe in SIDES}
        med = rounds_of(commands, d, rounds, lambda a, c, t: run_once(a, c, t)[0])
        target = 1.03 if threads == "4" else 1.10
        ok = side_by_side(f"{kind} {label}", med, target=target) and ok
    for side, exe in SIDES:
        peak[side] = max(run_once([exe] + argv, d, None)[1], run_once([exe] + argv, d, "8")[1]) / 1024
    side_by_side(f"{kind} peak RSS (MiB)", peak, unit_ms=False)
    return ok and new_same


def tree_lines(d):
    argv = ["/S", "*.OBJ;*.LIB"]
    ok = True
    for label, threads in THREADS:
        commands = {side: ([exe] + argv, threads) for side, exe in SIDES}
        med = rounds_of(commands, d, rounds, first_line_time)
        side_by_side(f"tree first pass {label}", med)
    cpu = {}
    for side, exe in SIDES:
        many = statistics.median(run_once([exe] + argv, d, "8")[2] for _ in range(5))
        one = statistics.median(run_once([exe] + argv, d, "1")[2] for _ in range(5))
        cpu[side] = many / one
        print(f"  processor time {side}: 8 threads {many:.2f} s, 1 thread {one:.2f} s: {cpu[side]:.2f}x"
              + ("  (target <= 1.30)  " + ("ok" if cpu[side] <= 1.3 else "MISSED") if side == "new" else ""))
    ok = ok and cpu["new"] <= 1.3
    for label, threads in (("default", None), ("T=4", "4")):
        for side, exe in SIDES:
            with tempfile.NamedTemporaryFile(prefix="kestrom-strace-") as log:
                subprocess.run(["strace", "-f", "-c", "-e", "trace=sched_yield", "-o", log.name, exe] + argv,
                               cwd=d, env=environment(threads), stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL, check=False)
                text = open(log.name).read()
            m = re.search(r"^\s*[\d.]+\s+[\d.]+\s+\d+\s+(\d+)(?:\s+\d+)?\s+sched_yield\s*$", text, re.M)
            calls = int(m.group(1)) if m else 0
            if side == "new":
                ok = ok and calls == 0
            print(f"  sched_yield calls, {label}, {side}: {calls}"
                  + (f"  (target 0)  {'ok' if calls == 0 else 'MISSED'}" if side == "new" else ""))
    for side, exe in SIDES:
        commands = {"kestrom": ([exe] + argv, None), "rg": (RG, None)}
        med = rounds_of(commands, d, rounds, lambda a, c, t: run_once(a, c, t)[0])
        ratio = med["kestrom"] / med["rg"]
        print(f"  {side} /S {med['kestrom'] * 1000:.1f} ms, rg {med['rg'] * 1000:.1f} ms: {ratio:.2f}x rg"
              + (f"  (target <= 0.85)  {'ok' if ratio <= 0.85 else 'MISSED'}" if side == "new" else ""))
        if side == "new":
            ok = ok and ratio <= 0.85
    return ok


def main():
    need("rg", "ripgrep")
    need("strace", "strace")
    for path in (new, base, measure, make_corpus, make_tree):
        if not os.access(path, os.X_OK):
            sys.exit(f"{path}: not found (build the project first)")
    print(f"new: {new}\nbase: {base}\n{rounds} alternating rounds, medians")
    ok = True
    with tempfile.TemporaryDirectory(prefix="kestrom-compare-out-") as out_dir:
        with tempfile.TemporaryDirectory(prefix="kestrom-compare-tree-") as d:
            text = subprocess.run([make_tree, "tree", d, "200000"], check=True, capture_output=True,
                                  text=True).stdout.strip()
            print(f"\ntree: {text}")
            ok = walls("tree /S", d, ["/S", "*.OBJ;*.LIB"], out_dir) and ok
            ok = tree_lines(d) and ok
        for kind, spec in (("small", "*.OBJ"), ("realistic", "*.LIB;*.OBJ")):
            with tempfile.TemporaryDirectory(prefix="kestrom-compare-") as d:
                subprocess.run([make_corpus, kind, d], check=True)
                files = sorted(os.listdir(d))
                size = sum(os.path.getsize(os.path.join(d, f)) for f in files)
                print(f"\n{kind}: {len(files)} files, {size / 2**20:.0f} MiB")
                subprocess.run(["cat"] + files, cwd=d, stdout=subprocess.DEVNULL, check=True)
                ok = walls(kind, d, [spec], out_dir) and ok
    print("\nall targets met" if ok else "\nsome targets MISSED")
    return 0 if ok else 1


sys.exit(main())
