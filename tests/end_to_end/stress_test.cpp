// Seeded random trees and lists of two to five directories, and files created
// between the passes, run with several threads: every run gives the bytes of
// one thread (standard output, standard error, the status and the batch file).
// A failure names its seed; KESTROM_STRESS_SEED=N replays it,
// KESTROM_STRESS_RUNS=M runs M seeds from there (bench/stress.py runs
// thousands that way).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/sandbox.h"

namespace {

// Builds a random directory tree and a random command line from one seed, runs the tool on them
// twice in the same sandbox, first with one thread and then with the thread setting under test,
// and compares the two outcomes. The tree must be written before the arguments, since these choose
// among the directories made, and one Random object passes through both, so each draw depends on
// the draws before it. A second test uses no random input: it repeats one fixed scan, during which
// files appear, against a single one-thread reference.
constexpr int default_runs = 200;

long env_number(const char* name, long fallback) {
    const char* v = std::getenv(name);
    return v != nullptr && *v != 0 ? std::strtol(v, nullptr, 10) : fallback;
}

// Adding, removing or reordering a draw anywhere changes what later draws give, so a seed noted
// earlier then stands for another case. The remainder is taken directly because the standard
// distributions may give different numbers in different libraries.
struct Random {
    explicit Random(unsigned seed) : engine(seed) {}
    // Gives 0 to n - 1; n must not be zero, so pick needs a list that is not empty.
    int below(std::size_t n) { return static_cast<int>(engine() % n); }
    bool chance(int percent) { return below(100) < percent; }
    const std::string& pick(const std::vector<std::string>& from) {
        return from[below(from.size())];
    }
    std::mt19937 engine;
};

// A module shaped as the compilers write them: 5.01 or 5.2, a few externals
// to some hundreds, default-library comments after the marker most of the time.
omf::Module module_of(Random& rnd, const std::string& name) {
    omf::Module m;
    m.header_name = name + (rnd.chance(70) ? ".PRG" : "");
    m.version = rnd.chance(45) ? 501 : 520;
    // Usually 3 to 42 externals; in about one module of ten the range widens to 3 to 402.
    m.extern_count = 3 + rnd.below(rnd.chance(10) ? 400 : 40);
    m.publics = {name};
    m.default_library_comments = rnd.chance(60);
    m.defines_marker = rnd.chance(3);
    m.code_bytes = 100 + static_cast<std::size_t>(rnd.below(3000));
    m.stray_80_before_marker = rnd.below(6);
    m.seed = rnd.engine();
    return m;
}

const std::vector<std::string> dir_names = {"SRC", "lib", "Obj", "CRC", "CRL", "TOOLS",
                                            "old", "A",   "B1",  "sub", "Util"};
const std::vector<std::string> file_names = {"MAIN", "REPORT", "util", "Menu", "PRINT",  "X1",
                                             "DATA", "ab",     "ZZ",   "M2",   "INDEXES"};
// "*.OBJ" and "*.LIB" stand here twice, so each is drawn two times in nine and the others once in
// nine.
const std::vector<std::string> patterns = {"*.OBJ",     "*.LIB", "*.obj", "M*.OBJ", "*.*",
                                           "?????.OBJ", "*.LIB", "*.OBJ", "U*.*"};

void write_files(Random& rnd, const Sandbox& box, const std::string& dir) {
    const std::string at = dir.empty() ? "" : dir + "/";
    // Up to eight tries, so a directory may stay empty. The number added to a name is then a
    // single digit, and even INDEXES7 keeps within the eight characters of a DOS name.
    int count = rnd.below(9);
    std::vector<std::string> used;
    for (int i = 0; i < count; ++i) {
        std::string name = rnd.pick(file_names) + (rnd.chance(30) ? std::to_string(i) : "");
        bool seen = false;
        for (const auto& u : used)
            seen = seen || u == name;
        // A repeated name is dropped rather than drawn again, so fewer than count files may
        // result. The extension plays no part: MAIN.OBJ and MAIN.LIB never come from the same
        // call.
        if (seen) continue;
        used.push_back(name);
        // Of ten values, 0 to 4 give an object file, 5 to 7 a library and 8 or 9 a source file,
        // which is text and holds no module.
        const int kind = rnd.below(10);
        if (kind < 5) {
            box.write(at + name + (rnd.chance(80) ? ".OBJ" : ".obj"),
                      omf::module(module_of(rnd, name)));
        } else if (kind < 8) {
            std::vector<omf::Module> modules;
            for (int k = 0, n = 1 + rnd.below(rnd.chance(10) ? 60 : 8); k < n; ++k)
                modules.push_back(module_of(rnd, name + std::to_string(k)));
            box.write(at + name + (rnd.chance(80) ? ".LIB" : ".lib"),
                      omf::library(modules, rnd.chance(70) ? 16 : 32));
        } else {
            box.write_text(at + name + ".PRG", "PROCEDURE " + name + "\r\nRETURN\r\n");
        }
    }
}

// The directories made, root ("") first, each parent before its children.
std::vector<std::string> write_tree(Random& rnd, const Sandbox& box) {
    std::vector<std::string> dirs = {""};
    // The list grows while it is walked, so directories appended below get their own files and
    // children in a later turn.
    for (std::size_t i = 0; i < dirs.size(); ++i) {
        // A copy, not a reference: push_back below may move the strings while dir is still used to
        // build paths.
        const std::string dir = dirs[i];
        write_files(rnd, box, dir);
        const int depth =
            dir.empty() ? 0 : 1 + static_cast<int>(std::count(dir.begin(), dir.end(), '/'));
        // "SRC/lib/A" has two slashes and so depth 3: it gets files but no children.
        if (depth >= 3) continue;
        // The root gets one to five tries and so at least one child, which write_args relies on
        // when it picks from the list without the root. Deeper directories get none to two.
        int children = rnd.below(depth == 0 ? 5 : 3) + (depth == 0 ? 1 : 0);
        std::vector<std::string> taken;
        for (int c = 0; c < children; ++c) {
            const std::string& name = rnd.pick(dir_names);
            bool seen = false;
            for (const auto& t : taken)
                seen = seen || t == name;
            if (seen) continue;
            taken.push_back(name);
            const std::string path = dir.empty() ? name : dir + "/" + name;
            box.mkdir(path);
            dirs.push_back(path);
        }
    }
    return dirs;
}

// The slash test keeps a mere common prefix out: "SRC/lib" is below "SRC", "SRCX" is not, and
// neither is "SRC" itself. The size test comes first so that the index stays inside dir.
bool below(const std::string& dir, const std::string& top) {
    return dir.size() > top.size() && dir.compare(0, top.size(), top) == 0 &&
           dir[top.size()] == '/';
}

// Two to five directories, nested or side by side, with files of the current
// directory among them now and then.
std::vector<std::string> write_args(Random& rnd, const std::vector<std::string>& dirs) {
    std::vector<std::string> sub(dirs.begin() + 1, dirs.end());
    std::vector<std::string> items;
    const int count = 2 + rnd.below(4);
    const std::string first = rnd.pick(sub);
    items.push_back(first);
    std::vector<std::string> nested, apart;
    for (const auto& d : sub) {
        if (below(d, first)) nested.push_back(d);
        // Leaves out the parents of first as well as its children, so what remains shares no files
        // with it even when subdirectories are searched.
        if (d != first && !below(d, first) && !below(first, d)) apart.push_back(d);
    }
    // When the draw asks for a nested directory and there is none, one lying apart is taken
    // instead; with neither, the loop below fills the list.
    if (rnd.chance(50) && !nested.empty())
        items.push_back(rnd.pick(nested));
    else if (!apart.empty())
        items.push_back(rnd.pick(apart));
    // Repeats are allowed, so a directory can be listed twice. NODIR is not among dir_names and so
    // names a directory that was never made.
    while (static_cast<int>(items.size()) < count)
        items.push_back(rnd.chance(5) ? std::string("NODIR") : rnd.pick(sub));
    for (auto& item : items)
        item += "/" + rnd.pick(patterns);
    // These none to two patterns carry no directory and come on top of count, so a list can reach
    // seven items.
    for (int here = rnd.below(3); here > 0; --here)
        items.insert(items.begin() + rnd.below(items.size() + 1), rnd.pick(patterns));
    // Shuffles from the end, swapping each item with one at or before it, so the overlapping pair
    // chosen first can land anywhere in the list.
    for (std::size_t i = items.size(); i > 1; --i)
        std::swap(items[i - 1], items[rnd.below(i)]);
    std::string list;
    for (const auto& item : items) {
        if (!list.empty()) list += rnd.chance(70) ? ";" : rnd.chance(50) ? "," : " ";
        list += item;
    }
    std::vector<std::string> args = {list};
    if (rnd.chance(60)) args.push_back(rnd.chance(60) ? "/S" : rnd.chance(50) ? "-r" : "/s");
    if (rnd.chance(25)) args.push_back(rnd.chance(70) ? "/BAT" : "/BAT:OUT.BAT");
    return args;
}

struct Outcome {
    RunResult run;
    std::string batch; // the batch file's bytes, "(none)" when it was not written
};

// "/BAT:OUT.BAT" gives OUT.BAT, a bare "/BAT" gives RECOMP.BAT, and no such option gives an empty
// name, which run_once takes as no batch file to look for.
std::string batch_name(const std::vector<std::string>& args) {
    for (const auto& a : args)
        if (a.rfind("/BAT", 0) == 0) return a.size() > 5 ? a.substr(5) : "RECOMP.BAT";
    return {};
}

Outcome run_once(const Sandbox& box, const std::vector<std::string>& args,
                 const std::string& threads) {
    const std::string batch = batch_name(args);
    // Both runs share the sandbox: a batch file left by the first would be there when the second
    // starts, and could be read back as the second's own.
    if (!batch.empty()) std::filesystem::remove(box.path(batch));
    RunOptions o(box.dir);
    o.stdin_null = true;
    o.env = {threads.empty() ? "KESTROM_THREADS" : "KESTROM_THREADS=" + threads};
    // A run that hangs is killed after 120 seconds, and timeout then exits with 137 (128 + 9),
    // which crashed counts as a crash.
    o.wrapper = {"/usr/bin/timeout", "-s", "KILL", "120"};
    Outcome r{run_kestrom(args, o), "(none)"};
    if (!batch.empty() && box.exists(batch)) r.batch = box.read(batch);
    return r;
}

bool crashed(const RunResult& r) {
    return r.status >= 128 || r.err.find("Sanitizer") != std::string::npos;
}

std::string first_difference(const std::string& what, const std::string& a, const std::string& b) {
    std::size_t at = 0;
    while (at < a.size() && at < b.size() && a[at] == b[at])
        ++at;
    // Shows up to 120 bytes, starting 40 before the difference: one at byte 100 shows bytes 60 to
    // 179. As at never passes the end of the shorter text, substr cannot throw when one is a
    // prefix of the other.
    auto near = [at](const std::string& s) { return s.substr(at < 40 ? 0 : at - 40, 120); };
    return what + " differs at byte " + std::to_string(at) + ":\n  one thread: [" + near(a) +
           "]\n  this run:   [" + near(b) + "]\n";
}

std::string quoted(const std::vector<std::string>& args) {
    std::string line = "kestrom";
    for (const auto& a : args)
        line += " '" + a + "'";
    return line;
}

class StressTable : public ::testing::TestWithParam<const char*> {};

TEST_P(StressTable, ListsOfDirectoriesGiveTheBytesOfOneThread) {
    SKIP_ON_WINDOWS("the table runs the POSIX build: under Wine it would take minutes");
    const std::string threads = GetParam();
    const long first = env_number("KESTROM_STRESS_SEED", 1);
    // Naming a seed alone replays just that one; KESTROM_STRESS_RUNS overrides the count either
    // way.
    const long runs =
        env_number("KESTROM_STRESS_RUNS", std::getenv("KESTROM_STRESS_SEED") ? 1 : default_runs);
    const std::string label = threads.empty() ? "default" : threads;
    long crashes = 0, differences = 0, reference_crashes = 0, reporting = 0;
    std::vector<long> failing;
    for (long seed = first; seed < first + runs; ++seed) {
        Random rnd(static_cast<unsigned>(seed));
        Sandbox box;
        const std::vector<std::string> dirs = write_tree(rnd, box);
        const std::vector<std::string> args = write_args(rnd, dirs);
        const Outcome one = run_once(box, args, "1");
        const Outcome many = run_once(box, args, threads);
        if (crashed(one.run)) ++reference_crashes;
        // Counts runs, not modules: one report row of either version is enough.
        if (one.run.out.find(":     5.2:") != std::string::npos ||
            one.run.out.find(":5.01    :") != std::string::npos)
            ++reporting;
        std::string why;
        if (crashed(many.run))
            why += "status " + std::to_string(many.run.status) + "\n" + many.run.err;
        else if (many.run.status != one.run.status)
            why += "status " + std::to_string(many.run.status) + ", one thread " +
                   std::to_string(one.run.status) + "\n";
        if (many.run.out != one.run.out)
            why += first_difference("standard output", one.run.out, many.run.out);
        if (many.run.err != one.run.err)
            why += first_difference("standard error", one.run.err, many.run.err);
        if (many.batch != one.batch)
            why += first_difference("the batch file", one.batch, many.batch);
        if (why.empty()) continue;
        // Each failing seed is counted once, as a crash even when its output differs too.
        crashed(many.run) ? ++crashes : ++differences;
        failing.push_back(seed);
        // Only the first five failures are printed in full; the summary line lists up to 40 seeds.
        if (failing.size() <= 5)
            ADD_FAILURE() << "seed " << seed << " (replay: KESTROM_STRESS_SEED=" << seed
                          << "), KESTROM_THREADS=" << label << ": " << quoted(args) << "\n"
                          << why;
    }
    std::string seeds;
    for (std::size_t i = 0; i < failing.size() && i < 40; ++i)
        seeds += " " + std::to_string(failing[i]);
    std::printf("stress: KESTROM_THREADS=%s: %ld runs from seed %ld (%ld reporting modules): %ld"
                " crashes, %ld differences, %ld crashes with one thread;%s%s\n",
                label.c_str(), runs, first, reporting, crashes, differences, reference_crashes,
                failing.empty() ? " no failing seed" : " failing seeds:", seeds.c_str());
    EXPECT_EQ(crashes + differences, 0) << "failing seeds:" << seeds;
    // Checked separately, since a crash of the reference is not in the two counts above.
    EXPECT_EQ(reference_crashes, 0);
    // A table whose runs found nothing would prove nothing.
    EXPECT_GT(reporting, runs / 2);
}

INSTANTIATE_TEST_SUITE_P(Threads, StressTable, ::testing::Values("2", "8", ""),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             const std::string t = info.param;
                             // GoogleTest does not accept an empty name for a parameter, so the
                             // empty setting needs a word of its own.
                             return t.empty() ? std::string("Default") : "T" + t;
                         });

// The second pass finds 50 files that the first did not, before the 1,100 it
// saw: the files that the first pass handed to the workers early are given up
// while workers may be taking them, and the later ones taken back. A freed
// job read there showed under AddressSanitizer in about one run of 300.
TEST(Stress, FilesCreatedBetweenThePassesAreScannedAsOneThreadScansThem) {
    SKIP_ON_WINDOWS("the fault interposer is a POSIX preload");
    Sandbox box;
    const int files = 1100, added = 50;
    for (int i = 0; i < files; ++i)
        box.write("F" + std::to_string(i) + ".OBJ",
                  fixture::object("F" + std::to_string(i), i % 3 ? "CLIPPER520" : "CLIPPER501"));
    // The extension keeps the template itself out of the "*.OBJ" scan.
    box.write("TEMPLATE.BIN", fixture::object("NEW", "CLIPPER501"));
    const char* asan = std::getenv("ASAN_OPTIONS");
    auto run = [&](const char* threads) {
        RunOptions o(box.dir);
        o.stdin_null = true;
        o.env = {std::string("KESTROM_THREADS=") + threads,
                 std::string("LD_PRELOAD=") + FAULT_PRELOAD,
                 // A sanitized build wants its runtime first; the interposer only wraps calls.
                 std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":verify_asan_link_order=0",
                 "FAULT_FILES_AFTER_LISTING=" + std::to_string(added) + ":TEMPLATE.BIN"};
        o.wrapper = {"/usr/bin/timeout", "-s", "KILL", "120"};
        RunResult r = run_kestrom({"*.OBJ"}, o);
        // Takes the added files away again, so that the next run's first listing also finds only
        // the 1,100.
        for (int k = 1; k <= added; ++k)
            std::filesystem::remove(box.path("A" + std::to_string(k) + ".OBJ"));
        return r;
    };
    const RunResult one = run("1");
    ASSERT_EQ(one.status, 0) << one.err;
    // A50.OBJ in the reference report shows that the added files were really scanned; without them
    // the comparisons below would not test the case.
    ASSERT_NE(one.out.find("A" + std::to_string(added) + ".OBJ"), std::string::npos)
        << "the files came too late";
    const long runs = env_number("KESTROM_STRESS_RUNS", default_runs);
    for (long i = 0; i < runs; ++i) {
        const RunResult r = run("8");
        // Comes before the comparisons so that a crash is reported as one, with its standard
        // error. Unlike the table, this test stops at its first failing run.
        ASSERT_FALSE(crashed(r)) << "run " << i << ": status " << r.status << "\n" << r.err;
        ASSERT_EQ(r.status, one.status)
            << "run " << i << " (a sanitizer's report is in its log_path when one is set)\n"
            << r.err;
        ASSERT_EQ(r.out, one.out) << "run " << i;
        ASSERT_EQ(r.err, one.err) << "run " << i;
    }
}

} // namespace
