#!/usr/bin/env python3
"""Times build/kestrom against ripgrep and cat on three generated corpora.

Usage: bench/run.py [BUILD_DIR] [--big-tree]   (default: build)
       bench/run.py [BUILD_DIR] --base OTHER_KESTROM [--rounds N]
         the build's kestrom and another side by side (bench/compare.py)

The corpora: libraries and objects shaped as real Clipper ones are (one
directory of about 1 GiB), 20,000 small objects, a dense library with a
marker every 64 bytes, and four libraries of 2 GiB that are mostly holes
(there the figure is the processors kept busy, processor time over wall time:
four threads should scan all four at once). Each command runs side by side with the others, in
rounds, warm cache; the median of the rounds is compared. Prints each ratio the
targets speak of, kestrom's peak memory, and checks that the threaded and the
single-threaded runs give the same bytes. ripgrep comes from Debian's packages
when it is missing.

Then the trees: a project kept in git (200,000 files in 20,000 directories up
to eight levels deep, a third of them objects and libraries, and a .git
directory of 50,000 files that must not be entered, about 1 GiB), walked with
/S beside ripgrep and find; and one directory of 100,000 objects. With
--big-tree (or KESTROM_BENCH_BIG_TREE=1 in the environment) a tree of
2,000,000 files is also written and walked, to show that the peak memory stays
flat: it takes several minutes and about 10 GiB of disk in the temporary
directory.
"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

if "--base" in sys.argv[1:]:
    rest = sys.argv[1:]
    at = rest.index("--base")
    other = rest[at + 1:at + 2]
    del rest[at:at + 2]
    compare = os.path.join(os.path.dirname(os.path.abspath(__file__)), "compare.py")
    sys.exit(subprocess.run([sys.executable, compare] + other + rest).returncode)

args = [a for a in sys.argv[1:] if a != "--big-tree"]
big_tree = "--big-tree" in sys.argv[1:] or os.environ.get("KESTROM_BENCH_BIG_TREE", "") not in ("", "0")
build = args[0] if args else "build"
kestrom = os.path.abspath(os.path.join(build, "kestrom"))
make_corpus = os.path.abspath(os.path.join(build, "make_corpus"))
measure = os.path.abspath(os.path.join(build, "measure"))
make_tree = os.path.abspath(os.path.join(build, "make_tree"))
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
    return float(line[0]), int(line[1]), float(line[3])


def corpus(kind, spec, commands, targets, out_dir, rounds=ROUNDS, busy_targets=(), warm=True):
    with tempfile.TemporaryDirectory(prefix="kestrom-bench-") as d:
        subprocess.run([make_corpus, kind, d], check=True)
        files = sorted(os.listdir(d))
        size = sum(os.path.getsize(os.path.join(d, f)) for f in files)
        if warm:
            subprocess.run(["cat"] + files, cwd=d, stdout=subprocess.DEVNULL, check=True)
        # Threaded and single-threaded kestrom must print the same bytes.
        outs = {}
        for label, threads in (("threads", None), ("one", 1)):
            outs[label] = os.path.join(out_dir, f"{kind}-{label}.txt")
            run_once([kestrom, spec], d, outs[label], threads)
        same = open(outs["threads"], "rb").read() == open(outs["one"], "rb").read()
        lines = open(outs["threads"], "rb").read().count(b"\n")
        times = {name: [] for name in commands}
        busy = {name: [] for name in commands}
        peak = {name: 0 for name in commands}
        for _ in range(rounds):
            for name, (argv, threads, to_file) in commands.items():
                argv = [kestrom if a == "KESTROM" else a for a in argv]
                argv = [x for a in argv for x in (files if a == "FILES" else [a])]
                out = os.path.join(out_dir, "out.txt") if to_file else "/dev/null"
                t, rss, cpu = run_once(argv, d, out, threads)
                times[name].append(t)
                busy[name].append(cpu / t)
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
        for mine, least in busy_targets:
            b = statistics.median(busy[mine])
            ok = ok and b >= least
            print(f"  {mine} processors busy (processor time / wall time): {b:5.2f}"
                  f"  (target >= {least})  {'ok' if b >= least else 'MISSED'}")
        for mine, limit in (("kestrom", 8), ("kestrom T=1", 4)):
            if mine in peak:
                mib = peak[mine] / 1024
                ok = ok and mib < limit
                print(f"  {mine} peak memory {mib:5.1f} MiB  (target < {limit})"
                      f"  {'ok' if mib < limit else 'MISSED'}")
        return ok



def reported_files(path):
    """The distinct files a kestrom report names (the text before ' :')."""
    names = set()
    for line in open(path, "rb").read().split(b"\r\n"):
        name, sep, _ = line.partition(b" :")
        if sep and (b":5.01" in line or b":     5.2" in line or b"OBJs:" in line):
            names.add(name.strip())
    return names


def timed_rounds(commands, cwd, rounds):
    """Each command once to warm the cache, then side by side in rounds: the
    median wall time and the peak memory of each."""
    times = {name: [] for name in commands}
    peak = {name: 0 for name in commands}
    for r in range(rounds + 1):
        for name, (argv, threads) in commands.items():
            argv = [kestrom if a == "KESTROM" else a for a in argv]
            t, rss, _ = run_once(argv, cwd, "/dev/null", threads)
            if r > 0:
                times[name].append(t)
                peak[name] = max(peak[name], rss)
    return {name: statistics.median(ts) for name, ts in times.items()}, peak


def print_figures(med, peak):
    for name in med:
        print(f"  {name:<28} {med[name] * 1000:8.1f} ms  peak {peak[name] / 1024:6.1f} MiB")


def check_walk(d, spec, expected, out_dir, label):
    """Runs the walk threaded and single-threaded: the same bytes, and every
    object and library outside .git reported, none inside it."""
    outs = {}
    for run, threads in (("threads", None), ("one", 1)):
        outs[run] = os.path.join(out_dir, f"{label}-{run}.txt")
        run_once([kestrom, "/S", spec], d, outs[run], threads)
    same = open(outs["threads"], "rb").read() == open(outs["one"], "rb").read()
    files = reported_files(outs["threads"])
    in_git = sum(1 for f in files if f.upper().startswith(b".GIT") or b"/.GIT/" in f.upper())
    found = len(files) == expected and in_git == 0
    print(f"  kestrom reported {len(files)} of the {expected} objects and libraries"
          f" ({in_git} inside .git);  threaded and single-threaded output"
          f" {'identical' if same else 'DIFFER'}  {'ok' if same and found else 'MISSED'}")
    return same and found


def write_tree(kind, d, files):
    text = subprocess.run([make_tree, kind, d, str(files)], check=True, capture_output=True,
                          text=True).stdout.strip()
    words = text.replace(",", "").split()
    # "... : N objects, M libraries; ..." or "N objects in one directory"
    count = sum(int(words[i - 1]) for i, w in enumerate(words)
                if w.rstrip(";") in ("objects", "libraries"))
    return text, count


# The walk against ripgrep searching the same files and against find listing
# them. The find command names what kestrom matches: *.OBJ and *.LIB in any
# case (-iname), regular files, and no directory or file whose name begins
# with '.' (-name '.?*' -prune; '.' itself is the starting point), as ripgrep,
# which leaves hidden entries alone, does too.
TREE_SPEC = "*.OBJ;*.LIB"
TREE_COMMANDS = {
    "kestrom /S": (["KESTROM", "/S", TREE_SPEC], None),
    "kestrom /S T=1": (["KESTROM", "/S", TREE_SPEC], 1),
    "rg -g *.{OBJ,LIB,obj,lib}": (["rg", "--no-ignore", "-a", "-c", "-F", "CLIPPER", "-g",
                                   "*.{OBJ,LIB,obj,lib}"], None),
    "find -iname | wc -l": (["sh", "-c", "find . -name '.?*' -prune -o -type f \\( -iname '*.OBJ'"
                             " -o -iname '*.LIB' \\) -print | wc -l"], None),
}


def trees():
    ok = True
    peaks = {}
    with tempfile.TemporaryDirectory(prefix="kestrom-bench-out-") as out_dir:
        with tempfile.TemporaryDirectory(prefix="kestrom-bench-tree-") as d:
            text, expected = write_tree("tree", d, 200000)
            print(f"\ntree: {text}")
            ok = check_walk(d, TREE_SPEC, expected, out_dir, "tree") and ok
            med, peak = timed_rounds(TREE_COMMANDS, d, ROUNDS)
            print_figures(med, peak)
            for peer, limit in (("rg -g *.{OBJ,LIB,obj,lib}", 1.0), ("find -iname | wc -l", 1.5)):
                ratio = med["kestrom /S"] / med[peer]
                ok = ok and ratio <= limit
                print(f"  kestrom /S / {peer}: {ratio:5.2f}  (target <= {limit})"
                      f"  {'ok' if ratio <= limit else 'MISSED'}")
            peaks["200,000 files"] = peak["kestrom /S"]
        if big_tree:
            with tempfile.TemporaryDirectory(prefix="kestrom-bench-bigtree-") as d:
                text, expected = write_tree("tree", d, 2000000)
                print(f"\nbig tree: {text}")
                ok = check_walk(d, TREE_SPEC, expected, out_dir, "bigtree") and ok
                med, peak = timed_rounds({k: TREE_COMMANDS[k] for k in ("kestrom /S",
                                          "find -iname | wc -l")}, d, 3)
                print_figures(med, peak)
                peaks["2,000,000 files"] = peak["kestrom /S"]
        with tempfile.TemporaryDirectory(prefix="kestrom-bench-flat-") as d:
            text, expected = write_tree("flat", d, 100000)
            print(f"\none directory: {text}")
            ok = check_walk(d, TREE_SPEC, expected, out_dir, "flat") and ok
            med, peak = timed_rounds({k: TREE_COMMANDS[k] for k in ("kestrom /S",
                                      "kestrom /S T=1")}, d, 3)
            print_figures(med, peak)
            flat_peak = peak["kestrom /S"]
    print()
    for label, rss in peaks.items():
        mib = rss / 1024
        ok = ok and mib < 8
        print(f"  kestrom /S peak memory at {label}: {mib:5.1f} MiB  (target < 8)"
              f"  {'ok' if mib < 8 else 'MISSED'}")
    if not big_tree:
        print("  (the 2,000,000-file figure: bench/run.py --big-tree)")
    print(f"  kestrom /S peak memory in one directory of 100,000 files:"
          f" {flat_peak / 1024:5.1f} MiB")
    return ok


# The JSON Lines report beside the text report of the same run: rounds that
# alternate the two, warm cache, to a file and to /dev/null. JSON writes more
# bytes per module (about four times the text's in the dense library); the run
# to a file must be as fast as the text run within the text run's own spread
# (its slowest round less its fastest, over its median). The processor time
# shows what the bytes written do not.
JSON_CORPORA = (("realistic", "*.LIB;*.OBJ"), ("small", "*.OBJ"), ("dense", "DENSE.LIB"))


def json_rounds(d, spec, out, rounds):
    runs = {"text": [kestrom, spec], "json": [kestrom, "--json", spec]}
    legs = [(name, argv, to) for to in (out, "/dev/null") for name, argv in runs.items()]
    times = {(name, to): [] for name, _, to in legs}
    cpu = {(name, to): [] for name, _, to in legs}
    for r in range(rounds + 1):
        for name, argv, to in legs:
            t, _, c = run_once(argv, d, to)
            if r > 0:
                times[(name, to)].append(t)
                cpu[(name, to)].append(c)
    return runs, times, cpu


def json_lines_runs(rounds=ROUNDS):
    ok = True
    print("\nJSON Lines beside the text report (alternating rounds, median):")
    with tempfile.TemporaryDirectory(prefix="kestrom-bench-json-") as out_dir:
        for kind, spec in JSON_CORPORA:
            with tempfile.TemporaryDirectory(prefix="kestrom-bench-json-corpus-") as d:
                subprocess.run([make_corpus, kind, d], check=True, stdout=subprocess.DEVNULL)
                out = os.path.join(out_dir, "out.txt")
                runs, times, cpu = json_rounds(d, spec, out, rounds)
                sizes = {}
                for name, argv in runs.items():
                    run_once(argv, d, out)
                    sizes[name] = os.path.getsize(out)
                # The JSON of one thread is the JSON of all of them.
                one, many = os.path.join(out_dir, "one.jsonl"), os.path.join(out_dir, "many.jsonl")
                run_once(runs["json"], d, one, 1)
                run_once(runs["json"], d, many)
                same = open(one, "rb").read() == open(many, "rb").read()
                med = {k: statistics.median(ts) for k, ts in times.items()}
                text = times[("text", out)]
                spread = (max(text) - min(text)) / med[("text", out)]
                ratio = med[("json", out)] / med[("text", out)]
                null = med[("json", "/dev/null")] / med[("text", "/dev/null")]
                busy = statistics.median(cpu[("json", out)]) / statistics.median(cpu[("text", out)])
                met = same and ratio <= 1 + spread
                ok = ok and met
                print(f"  {kind:<10} to a file: text {med[('text', out)] * 1000:7.1f} ms"
                      f" ({sizes['text'] / 2**20:5.1f} MiB), json {med[('json', out)] * 1000:7.1f} ms"
                      f" ({sizes['json'] / 2**20:5.1f} MiB): json / text {ratio:4.2f}"
                      f" (text spread {spread:4.2f})  {'ok' if met else 'MISSED'}")
                print(f"  {'':<10} to /dev/null: json / text {null:4.2f};"
                      f" processor time json / text {busy:4.2f};"
                      f" one thread and all {'identical' if same else 'DIFFER'}")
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
        corpus("big", "BIG*.LIB", {
            "kestrom T=4": (["KESTROM", "BIG*.LIB"], 4, True),
            "kestrom T=1": (["KESTROM", "BIG*.LIB"], 1, True),
        }, [("kestrom T=4", "kestrom T=1", 0.4)], out_dir, rounds=3,
            busy_targets=[("kestrom T=4", 3.0)], warm=False),
    ]
results.append(json_lines_runs())
results.append(trees())
print("\nall targets met" if all(results) else "\nsome targets MISSED")
sys.exit(0 if all(results) else 1)
