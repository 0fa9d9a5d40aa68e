// Walks that meet the host's limits: open files, the longest path, a
// directory removed while it is read.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "support/fixtures.h"
#include "support/sandbox.h"

using namespace fixture;

namespace {
RunOptions with_threads(const std::string& dir, int threads) {
    RunOptions o(dir);
    o.env = {"KESTROM_THREADS=" + std::to_string(threads)};
    return o;
}

// The soft and the hard limit both: raising the soft one is no way out.
RunOptions few_files(RunOptions o, int limit) {
    const std::string n = std::to_string(limit);
    o.wrapper = {"/bin/bash", "-c", "ulimit -Sn " + n + " && ulimit -Hn " + n + " && exec \"$@\"",
                 "x"};
    return o;
}

RunOptions bounded(RunOptions o, int seconds) {
    std::vector<std::string> limit = {"/usr/bin/timeout", "-s", "KILL", std::to_string(seconds)};
    o.wrapper.insert(o.wrapper.begin(), limit.begin(), limit.end());
    return o;
}

// Levels named `names[i]` below `top`, each made from its parent's
// descriptor, so that a chain may go past the longest path; `write` fills
// each level through its descriptor.
template <typename Write>
void make_chain(const Sandbox& box, const std::vector<std::string>& names, Write write) {
    int at = open(box.dir.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(at, 0);
    for (std::size_t i = 0; i < names.size(); ++i) {
        ASSERT_EQ(mkdirat(at, names[i].c_str(), 0755), 0) << i;
        int next = openat(at, names[i].c_str(), O_RDONLY | O_DIRECTORY);
        close(at);
        ASSERT_GE(next, 0) << i;
        at = next;
        write(at, i);
    }
    close(at);
}

void write_at(int at, const std::string& name, const omf::Bytes& b) {
    int f = openat(at, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(f, 0) << name;
    ASSERT_EQ(write(f, b.data(), b.size()), static_cast<ssize_t>(b.size()));
    close(f);
}

// A tree deeper than the longest path is beyond what the sandbox's own clean-up reaches.
void remove_deep(const Sandbox& box, const std::string& top) {
    ASSERT_EQ(std::system(("rm -rf '" + box.path(top) + "'").c_str()), 0);
}

// What a run held at its peak: tasks at once, and resident memory (KiB),
// looked at every millisecond until it ends.
struct Peak {
    int tasks = 0;
    long rss = 0;
    int status = -1;
};

std::string image_of(const std::string& proc) {
    std::error_code ec;
    return std::filesystem::read_symlink(proc + "/exe", ec).string();
}

Peak watched_once(const std::vector<std::string>& args, RunOptions o) {
    Peak peak;
    o.stdin_null = true;
    const std::string test_image = image_of("/proc/self");
    SpawnedRun run = spawn_kestrom(args, o);
    const std::string proc = "/proc/" + std::to_string(run.pid);
    while ((peak.status = wait_for_exit(run.pid, 1)) == -1) {
        // Until its exec the child is a copy of this test, whose peak it
        // shows: on a loaded machine that read 9,260 KiB for a run of 3,800.
        const std::string image = image_of(proc);
        if (image.empty() || image == test_image) continue;
        int tasks = 0;
        std::error_code ec;
        for (auto it = std::filesystem::directory_iterator(proc + "/task", ec);
             !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
            ++tasks;
        peak.tasks = std::max(peak.tasks, tasks);
        std::ifstream status(proc + "/status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("VmHWM:", 0) == 0)
                peak.rss = std::max(peak.rss, std::atol(line.c_str() + 6));
    }
    if (run.stdin_fd >= 0) close(run.stdin_fd);
    return peak;
}

// A short run on a loaded machine can end before it is looked at once: it is
// run again, so that a figure of 0 never stands for its peak.
Peak watched_run(const std::vector<std::string>& args, const RunOptions& o) {
    Peak peak;
    for (int tries = 0; tries < 20 && peak.rss == 0; ++tries)
        peak = watched_once(args, o);
    return peak;
}

int line_count(const std::string& text) {
    int n = 0;
    for (char c : text)
        n += c == '\n';
    return n;
}
} // namespace

TEST(Trees, LowOpenFileLimitGivesTheWholeReport) {
    SKIP_ON_WINDOWS("ulimit -n is a POSIX shell's");
    // A directory held open for each level would pass the limit halfway down.
    struct Case {
        int levels;
        int files; // in each level
        int limit;
        std::vector<int> threads;
    };
    for (const Case& c : {Case{40, 3, 24, {1, 8}}, Case{10, 300, 12, {1, 64}}}) {
        Sandbox box;
        std::vector<std::string> names;
        for (int i = 0; i < c.levels; ++i)
            names.push_back("L" + std::to_string(i));
        make_chain(box, names, [&](int at, std::size_t i) {
            for (int k = 0; k < c.files; ++k) {
                const std::string name = "M" + std::to_string(i) + "_" + std::to_string(k);
                write_at(at, name + ".OBJ", object(name, k % 3 ? "CLIPPER520" : "CLIPPER501"));
            }
        });
        const std::vector<std::string> args = {"/S", "*.OBJ"};
        RunResult free_run = run_kestrom(args, with_threads(box.dir, 1));
        ASSERT_EQ(free_run.status, 0) << free_run.err;
        EXPECT_EQ(line_count(free_run.out), 8 + c.levels * c.files);
        for (int threads : c.threads) {
            RunResult r =
                run_kestrom(args, bounded(few_files(with_threads(box.dir, threads), c.limit), 60));
            EXPECT_EQ(r.status, 0) << c.limit << ", " << threads << ": " << r.err;
            EXPECT_EQ(r.err, "") << c.limit << ", " << threads;
            EXPECT_TRUE(r.out == free_run.out) << c.limit << ", " << threads;
        }
    }
}

TEST(Trees, DirectoryRemovedBetweenItsOpeningAndItsReadingIsEmpty) {
    SKIP_ON_WINDOWS("the fault interposer is a POSIX preload");
    Sandbox box;
    box.mkdir("A");
    box.mkdir("GONE/SUB");
    box.write("A/ONE.OBJ", object("ONE", "CLIPPER501"));
    box.write("GONE/TWO.OBJ", object("TWO", "CLIPPER501"));
    box.write("GONE/SUB/THREE.OBJ", object("THREE", "CLIPPER501"));
    box.write("Z.OBJ", object("Z", "CLIPPER520"));
    for (int threads : {1, 8}) {
        RunOptions o = with_threads(box.dir, threads);
        o.env.push_back(std::string("LD_PRELOAD=") + FAULT_PRELOAD);
        o.env.push_back("ASAN_OPTIONS=verify_asan_link_order=0");
        o.env.push_back("FAULT_LISTING_GONE=GONE");
        RunResult r = run_kestrom({"/S", "*.OBJ"}, o);
        // As one removed before its opening: nothing in it, nothing said.
        EXPECT_EQ(r.out, banner_text() +
                             dos_lines({"Z.OBJ     :     5.2: Z", "A/ONE.OBJ :5.01    : ONE"}) +
                             closing_lines())
            << threads;
        EXPECT_EQ(r.err, "") << threads;
        EXPECT_EQ(r.status, 0) << threads;
    }
}

TEST(Trees, ChainDeeperThanTheLongestPathIsWalkedWhole) {
    SKIP_ON_WINDOWS("the longest path tested is POSIX's");
    Sandbox box;
    constexpr std::size_t levels = 3000;
    std::vector<std::string> names(levels, "D");
    names[0] = "CHAIN";
    make_chain(box, names, [](int at, std::size_t i) {
        if (i == levels - 1) write_at(at, "DEEP.OBJ", object("DEEP", "CLIPPER501"));
        if (i == 100) write_at(at, "MID.OBJ", object("MID", "CLIPPER520"));
    });
    std::string deep = "CHAIN";
    for (std::size_t i = 1; i < levels; ++i)
        deep += "/D";
    ASSERT_GT(deep.size(), 4096u);
    std::string mid = "CHAIN";
    for (std::size_t i = 1; i <= 100; ++i)
        mid += "/D";
    const std::string widest = deep + "/DEEP.OBJ";
    const std::string expected =
        banner_text() +
        dos_lines({mid + "/MID.OBJ" + std::string(widest.size() + 1 - mid.size() - 8, ' ') +
                       ":     5.2: MID",
                   widest + " :5.01    : DEEP"}) +
        closing_lines();
    for (int threads : {1, 8}) {
        RunResult r = run_kestrom({"/S", "*.OBJ"}, bounded(with_threads(box.dir, threads), 120));
        EXPECT_TRUE(r.out == expected) << threads << ": " << r.out.substr(r.out.size() - 300);
        EXPECT_EQ(r.err, "") << threads;
        EXPECT_EQ(r.status, 0) << threads;
    }
    remove_deep(box, "CHAIN");
}

TEST(Trees, FullPathOfExactlyTheLongestPathIsScanned) {
    SKIP_ON_WINDOWS("the longest path tested is POSIX's");
    Sandbox box;
    // 16 directories of 250 letters and a name of 76 letters and .OBJ: 4,096
    // bytes, one more than an open by path takes.
    std::vector<std::string> names;
    for (char c = 'A'; c < 'A' + 16; ++c)
        names.push_back(std::string(249, 'P') + c);
    const std::string name = std::string(76, 'N') + ".OBJ";
    make_chain(box, names, [&](int at, std::size_t i) {
        if (i == names.size() - 1) write_at(at, name, object("LONG", "CLIPPER501"));
    });
    box.write("A.OBJ", object("A", "CLIPPER520"));
    std::string full;
    for (const std::string& n : names)
        full += n + "/";
    full += name;
    ASSERT_EQ(full.size(), 4096u);
    const std::string expected =
        banner_text() +
        dos_lines({"A.OBJ" + std::string(full.size() + 1 - 5, ' ') + ":     5.2: A",
                   full + " :5.01    : LONG"}) +
        closing_lines();
    for (int threads : {1, 8}) {
        RunResult r = run_kestrom({"/S", "*.OBJ"}, with_threads(box.dir, threads));
        EXPECT_TRUE(r.out == expected) << threads << ": " << r.out.substr(r.out.size() - 300);
        EXPECT_EQ(r.err, "") << threads;
        EXPECT_EQ(r.status, 0) << threads;
    }
}

// Each thread count (0: the default) gives one thread's bytes, with peak
// memory within twice one thread's, and under `ulimit -v 40000` too; workers did run.
void expect_within_one_threads_memory(const Sandbox& box, const std::vector<std::string>& args,
                                      const std::string& label, std::vector<int> counts = {8, 0}) {
    auto to_file = [&](int threads, const std::string& name) {
        RunOptions o = with_threads(box.dir, threads);
        // The default: unset, whatever the suite itself was started with.
        if (threads == 0) o.env = {"KESTROM_THREADS"};
        o.stdout_path = box.path(name);
        return o;
    };
    const Peak one = watched_run(args, to_file(1, "one.txt"));
    ASSERT_EQ(one.status, 0) << label;
    for (int threads : counts) {
        const Peak many = watched_run(args, to_file(threads, "many.txt"));
        EXPECT_EQ(many.status, 0) << label << " " << threads;
        EXPECT_TRUE(box.read("many.txt") == box.read("one.txt")) << label << " " << threads;
        EXPECT_GT(many.tasks, 2) << label << " " << threads;
        // A sanitizer's own memory a thread, and its shadow memory, are not the run's.
        if (sanitized_build) continue;
        EXPECT_LE(many.rss, 2 * one.rss) << label << " " << threads << ": one " << one.rss;
        RunOptions limited = to_file(threads, "limited.txt");
        limited.wrapper.insert(limited.wrapper.end(),
                               {"/bin/bash", "-c", "ulimit -v 40000 && exec \"$@\"", "x"});
        RunResult r = run_kestrom(args, limited);
        EXPECT_EQ(r.status, 0) << label << " " << threads << ": " << r.err;
        EXPECT_TRUE(box.read("limited.txt") == box.read("one.txt")) << label << " " << threads;
    }
}

// Each worker's own buffers put a default of many threads past twice one
// thread's on these small runs, whatever the window holds: 2 and 8 threads.
TEST(Threads, WindowOfFilesAheadStaysWithinItsBound) {
    SKIP_ON_WINDOWS("reads /proc and sets ulimit -v");
    struct Markers {
        int each; // markers a file
        int files;
        const char* label;
    };
    // A thousand markers a file: each slot of the window could hold a whole
    // batch and a last one besides. Sixty thousand: one file ahead of the head
    // could take the whole pool, and its hand-over all of it at once.
    for (const Markers& c : {Markers{1000, 1100, "markers"}, Markers{60000, 30, "many markers"}}) {
        Sandbox box;
        std::string text;
        for (int i = 0; i < c.each; ++i)
            text += "CLIPPER530 ";
        for (int f = 0; f < c.files; ++f)
            box.write_text("F" + std::to_string(f) + ".OBJ", text);
        expect_within_one_threads_memory(box, {"*.OBJ"}, c.label, {2, 8});
    }
    {
        // Paths of 9 KB: each entry of the window holds a few copies of its path.
        Sandbox box;
        std::vector<std::string> names(600, "LEVEL-OF-TREE");
        names[0] = "DEEP";
        make_chain(box, names, [](int at, std::size_t i) {
            if (i < 300) return;
            for (const char* n : {"A", "B", "C"})
                write_at(at, std::string(n) + ".OBJ", object(n, "CLIPPER501"));
        });
        expect_within_one_threads_memory(box, {"/S", "*.OBJ"}, "deep", {2, 8});
        remove_deep(box, "DEEP");
    }
    SKIP_UNDER_SANITIZER("peak memory and ulimit -v");
}

TEST(Threads, ListingsAheadStayWithinTheirBound) {
    SKIP_ON_WINDOWS("reads /proc and sets ulimit -v");
    Sandbox box;
    // Listings of half a megabyte each: read ahead without a bound in bytes,
    // a few of them held at once would pass the memory of one thread's run.
    const std::string tail(90, 'N');
    for (int d = 0; d < 64; ++d) {
        const std::string dir = "D" + std::to_string(d);
        box.mkdir(dir);
        for (int f = 0; f < 4000; ++f)
            box.write_text(dir + "/" + std::to_string(f) + tail + ".OBJ", "");
    }
    const std::vector<std::string> args = {"/S", "*.OBJ"};
    auto to_file = [&](int threads, const std::string& name) {
        RunOptions o = with_threads(box.dir, threads);
        o.stdout_path = box.path(name);
        return o;
    };
    const Peak one = watched_run(args, to_file(1, "one.txt"));
    ASSERT_EQ(one.status, 0);
    const Peak eight = watched_run(args, to_file(8, "eight.txt"));
    EXPECT_EQ(eight.status, 0);
    EXPECT_TRUE(box.read("eight.txt") == box.read("one.txt"));
    // Workers did run: a run where none started proves nothing.
    EXPECT_GT(eight.tasks, 2);
    // A sanitizer's own memory a thread, and its shadow memory, are not the run's.
    SKIP_UNDER_SANITIZER("peak memory and ulimit -v");
    EXPECT_LE(eight.rss, 2 * one.rss) << one.rss;
    RunOptions limited = to_file(8, "limited.txt");
    limited.wrapper = {"/bin/bash", "-c", "ulimit -v 40000 && exec \"$@\"", "x"};
    RunResult r = run_kestrom(args, limited);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(box.read("limited.txt") == box.read("one.txt"));
    // Names that match nothing are held too, for their case twins.
    Sandbox other;
    for (int d = 0; d < 24; ++d) {
        const std::string dir = "D" + std::to_string(d);
        other.mkdir(dir);
        for (int f = 0; f < 4000; ++f)
            other.write_text(dir + "/" + std::to_string(f) + tail + ".TXT", "");
        other.write(dir + "/MAIN.OBJ", object("MAIN", "CLIPPER501"));
    }
    expect_within_one_threads_memory(other, args, "no match");
}

TEST(Threads, DirectoryAWorkerCannotOpenIsListedByTheWalk) {
    SKIP_ON_WINDOWS("the fault interposer is a POSIX preload");
    Sandbox box;
    for (int d = 0; d < 40; ++d)
        for (int s = 0; s < 5; ++s) {
            const std::string dir = "top/D" + std::string(d < 10 ? "0" : "") + std::to_string(d) +
                                    "/S" + std::to_string(s);
            box.mkdir(dir);
            const std::string name = "M" + std::to_string(d * 5 + s);
            box.write(dir + "/" + name + ".OBJ", object(name, "CLIPPER501"));
        }
    const std::vector<std::string> args = {"-r", "top/*.OBJ"};
    RunResult one = run_kestrom(args, with_threads(box.dir, 1));
    ASSERT_EQ(one.status, 0);
    ASSERT_EQ(line_count(one.out), 8 + 200);
    RunOptions o = with_threads(box.dir, 8);
    o.env.push_back(std::string("LD_PRELOAD=") + FAULT_PRELOAD);
    o.env.push_back("ASAN_OPTIONS=verify_asan_link_order=0");
    o.env.push_back("FAULT_WORKER_DIR_ENFILE=1");
    for (int run = 0; run < 5; ++run) {
        RunResult r = run_kestrom(args, bounded(o, 60));
        EXPECT_TRUE(r.out == one.out) << run;
        EXPECT_EQ(r.err, "") << run;
        EXPECT_EQ(r.status, 0) << run;
    }
}
