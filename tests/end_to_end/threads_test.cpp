// Files scanned ahead on worker threads: the report keeps the order of the
// second pass, and Esc, an abort and a file that cannot be opened act at their
// place in it.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/fixtures.h"
#include "support/sandbox.h"

using namespace fixture;

namespace {
// Passes input on as the run's standard input and assigns the whole environment list, so further
// variables have to be pushed onto env after this call, as the tests below do.
RunOptions with_threads(const std::string& dir, int threads, std::string input = {}) {
    RunOptions o(dir, std::move(input));
    o.env = {"KESTROM_THREADS=" + std::to_string(threads)};
    return o;
}

// A library of `size` bytes, mostly a hole: one module at its start and one at its end.
void write_sparse_library(const Sandbox& box, const std::string& name, off_t size,
                          const std::string& first, const std::string& last) {
    // The second module is built first because its length decides where it goes: at size minus its
    // own length, so it ends exactly on the last byte of a file of that size. The hole between the
    // modules costs no disk space but still has to be read through, which keeps a scan busy while
    // a test acts.
    omf::Bytes tail = object(last, "CLIPPER520");
    box.write_sparse(name, object(first, "CLIPPER501"), size - static_cast<off_t>(tail.size()),
                     tail);
}

// A library of `count` small modules.
omf::Bytes many_modules(const std::string& prefix, int count) {
    omf::Bytes lib;
    for (int k = 0; k < count; ++k) {
        // Each index divisible by 3 gives a 5.01 module and the other two a 5.2 one: 1,500 modules
        // make 500 and 1,000, and 30,000 make 10,000 and 20,000. The totals the tests expect rest
        // on this pattern.
        omf::Bytes m = object(prefix + std::to_string(k), k % 3 ? "CLIPPER520" : "CLIPPER501");
        lib.insert(lib.end(), m.begin(), m.end());
    }
    return lib;
}

// A run that never ends is killed (status 128 + 9) instead of holding the suite.
RunOptions bounded(RunOptions o, int seconds) {
    std::vector<std::string> limit = {"/usr/bin/timeout", "-s", "KILL", std::to_string(seconds)};
    // The limit goes in front of a wrapper already set, so timeout runs outside a shell that
    // lowers its own limits. Set the wrapper before calling this: assigning it afterwards would
    // throw the time limit away.
    o.wrapper.insert(o.wrapper.begin(), limit.begin(), limit.end());
    return o;
}

// Works on its own copy of the options and appends to the environment, so the thread count set by
// with_threads stays. The variable that tells the interposer what to do is pushed by the caller
// afterwards.
RunOptions preloaded(RunOptions o, const char* library) {
    o.env.push_back(std::string("LD_PRELOAD=") + library);
    // A sanitized build wants its runtime first; the interposer only wraps calls.
    o.env.push_back("ASAN_OPTIONS=verify_asan_link_order=0");
    return o;
}

// Counts the processors this process may run on, not those of the machine: under an affinity mask
// of two the answer is 2. If the mask cannot be read the answer is 1.
unsigned test_processors() {
    cpu_set_t set;
    return sched_getaffinity(0, sizeof set, &set) == 0 ? static_cast<unsigned>(CPU_COUNT(&set))
                                                       : 1u;
}

int task_count(int pid) {
    int n = 0;
    std::error_code ec;
    for (auto it =
             std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
        ++n;
    return n;
}

#if defined(__SANITIZE_THREAD__)
constexpr int runtime_tasks = 1; // the sanitizer's own background thread, once started
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr int runtime_tasks = 1;
#else
constexpr int runtime_tasks = 0;
#endif
#else
constexpr int runtime_tasks = 0;
#endif

// Objects and libraries of many sizes, 5.01 and 5.2.
void write_mixed_files(const Sandbox& box, int count) {
    for (int i = 0; i < count; ++i) {
        const std::string n = std::to_string(i);
        // Each tenth file is a library of 2 to 8 modules, the rest are single objects: file 0
        // holds 2 modules, file 10 holds 10 % 7 + 2 = 5. A count of 300 gives 30 libraries and 270
        // objects.
        if (i % 10 == 0)
            box.write("L" + n + ".LIB", many_modules("L" + n + "_", i % 7 + 2));
        else
            box.write("O" + n + ".OBJ", object("O" + n, i % 3 ? "CLIPPER520" : "CLIPPER501"));
    }
}
} // namespace

// The run with one thread is the reference, and the runs with more threads must give the same
// bytes. Its own totals are checked first, so that two equally wrong reports do not pass.
TEST(Threads, ReportKeepsTheOrderOfThePass) {
    Sandbox box;
    // A large library first, then small objects and libraries of many sizes.
    omf::Bytes big;
    // Of the indexes 0 to 1999, 667 are divisible by 3 and become 5.01 modules, which leaves 1,333
    // for 5.2; the totals line below expects these numbers.
    for (int i = 0; i < 2000; ++i) {
        omf::Bytes m = object("BIG" + std::to_string(i), i % 3 ? "CLIPPER520" : "CLIPPER501");
        big.insert(big.end(), m.begin(), m.end());
    }
    box.write("A0.LIB", big);
    // Odd numbers become .OBJ files and even ones .LIB files, each of 1 to 7 modules: O1.OBJ holds
    // 2 and L6.LIB holds 7. Their scans therefore end at different times, while the report order
    // must not follow that.
    for (int i = 1; i < 60; ++i) {
        omf::Bytes lib;
        for (int k = 0; k < i % 7 + 1; ++k) {
            omf::Bytes m = object("M" + std::to_string(i) + "_" + std::to_string(k),
                                  (i + k) % 2 ? "CLIPPER501" : "CLIPPER520");
            lib.insert(lib.end(), m.begin(), m.end());
        }
        box.write((i % 2 ? "O" : "L") + std::to_string(i) + (i % 2 ? ".OBJ" : ".LIB"), lib);
    }
    // The large library is named first, so the small files behind it can be finished long before
    // their lines are due and have to be held back.
    const std::vector<std::string> args = {"A0.LIB;L*.LIB;O*.OBJ"};
    RunResult one = run_kestrom(args, with_threads(box.dir, 1));
    ASSERT_EQ(one.status, 0);
    EXPECT_NE(one.out.find("A0.LIB  : (5.01 OBJs:667)  (5.2 OBJs:1333)"), std::string::npos);
    for (int threads : {2, 8}) {
        RunResult many = run_kestrom(args, with_threads(box.dir, threads));
        EXPECT_EQ(many.status, 0);
        EXPECT_EQ(many.out, one.out) << threads << " threads";
    }
}

TEST(Threads, LibrariesHoldingMoreEventsThanTheSharedRoomKeepTheirOrder) {
    // Forty libraries of 1,500 modules: the files behind the one reported hold
    // more events together than their shared room, so their workers wait for it.
    Sandbox box;
    for (int i = 0; i < 40; ++i) {
        omf::Bytes lib;
        for (int k = 0; k < 1500; ++k) {
            // Both the file and the module number are in the name, so a line that slipped into
            // another library's block would show. The version pattern is shifted from file to file
            // as well: L0M0 is 5.01 and L1M0 is 5.2.
            omf::Bytes m = object("L" + std::to_string(i) + "M" + std::to_string(k),
                                  (i + k) % 3 ? "CLIPPER520" : "CLIPPER501");
            lib.insert(lib.end(), m.begin(), m.end());
        }
        box.write("L" + std::to_string(i) + ".LIB", lib);
    }
    RunResult one = run_kestrom({"*.LIB"}, with_threads(box.dir, 1));
    ASSERT_EQ(one.status, 0);
    for (int threads : {2, 8}) {
        RunResult many = run_kestrom({"*.LIB"}, with_threads(box.dir, threads));
        EXPECT_EQ(many.status, 0);
        EXPECT_EQ(many.out, one.out) << threads << " threads";
    }
}

TEST(Threads, EscEndsTheFileBeingReportedAndLaterFilesStayWhole) {
    SKIP_ON_WINDOWS("Wine's terminal console holds a lone Esc");
    Sandbox box;
    // The 4 GiB hole keeps the large file's scan going until the key arrives. Were it to finish
    // first, LAST would be reported and the Esc would fall on a later file.
    write_sparse_library(box, "BIG.LIB", off_t{1} << 32, "FIRST", "LAST");
    for (int i = 0; i < 20; ++i)
        box.write("S" + std::to_string(i) + ".OBJ", object("S" + std::to_string(i), "CLIPPER520"));
    // Esc once the large file's first line is out: the later files have been
    // scanned ahead by then, the large one is still being read.
    PtyRun r = run_in_pty({"BIG.LIB;S*.OBJ"}, box.dir, {{"BIG.LIB :5.01    : FIRST", "\x1b", 100}},
                          false, {"KESTROM_THREADS=8"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.screen.find("LAST"), std::string::npos);
    // The module reported before the key still counts, so the cut file gets a totals line with
    // what was found up to then.
    EXPECT_NE(r.screen.find("BIG.LIB : (5.01 OBJs:1)  (5.2 OBJs:0)"), std::string::npos);
    for (int i = 0; i < 20; ++i) {
        std::string line = "S" + std::to_string(i) + ".OBJ";
        // The longest names, such as BIG.LIB and S10.OBJ, have 7 characters and one blank follows
        // the column, so the colon is the ninth character: S0.OBJ gets two blanks and S10.OBJ one.
        line.resize(8, ' ');
        line += ":     5.2: S" + std::to_string(i);
        EXPECT_NE(r.screen.find(line), std::string::npos) << line;
    }
    EXPECT_TRUE(r.echo_restored);
}

TEST(Threads, AbortAtTheQuestionEndsTheRunWhileWorkersAreBusy) {
    Sandbox box;
    box.write("A.OBJ", object("A", "CLIPPER501"));
    // A.OBJ raises the question before its own lines come out, and these 200 files give the
    // workers something to scan while the question waits.
    for (int i = 0; i < 200; ++i)
        box.write("B" + std::to_string(i) + ".OBJ", object("B", "CLIPPER520"));
    box.write_text("RECOMP.BAT", "keep\r\n");
    // Standard input ends at the question: that is Esc.
    RunResult r = run_kestrom({"A.OBJ;B*.OBJ", "/BAT"}, with_threads(box.dir, 8));
    EXPECT_EQ(r.status, 2);
    const std::string ending =
        "RECOMP.BAT exists, Overwrite? (Y/N): \r\nKestrom aborted by user\r\n";
    // Has to stop the test here: with a shorter output the subtraction below would wrap round and
    // substr would throw.
    ASSERT_GE(r.out.size(), ending.size());
    EXPECT_EQ(r.out.substr(r.out.size() - ending.size()), ending);
    EXPECT_EQ(r.out.find("B.OBJ"), std::string::npos);
    EXPECT_EQ(box.read("RECOMP.BAT"), "keep\r\n");
}

TEST(Threads, FileThatCannotBeOpenedEndsTheRunAtItsPlace) {
    SKIP_ON_WINDOWS("the fault interposer is a POSIX preload");
    Sandbox box;
    // The 256 MiB hole keeps A.LIB in its scan while B.OBJ is already being tried on another
    // thread. The failure must wait until both lines and the totals of A.LIB are out.
    write_sparse_library(box, "A.LIB", off_t{1} << 28, "FIRST", "LAST");
    box.write("B.OBJ", object("B", "CLIPPER520"));
    box.write("C.OBJ", object("C", "CLIPPER520"));
    RunOptions o = with_threads(box.dir, 8);
    o.env.push_back("FAULT_OPEN_GONE=B.OBJ");
    o.env.push_back(std::string("LD_PRELOAD=") + FAULT_PRELOAD);
    o.env.push_back("ASAN_OPTIONS=verify_asan_link_order=0");
    RunResult r = run_kestrom({"A.LIB;B.OBJ;C.OBJ"}, o);
    EXPECT_EQ(r.status, 1);
    // Compares the whole output: the error is its last line, with nothing about C.OBJ and no
    // closing lines after it, even if C.OBJ had been scanned by then.
    EXPECT_EQ(r.out, banner_text() + dos_lines({"A.LIB :5.01    : FIRST", "A.LIB :     5.2: LAST",
                                                "A.LIB : (5.01 OBJs:1)  (5.2 OBJs:1)", "",
                                                "ERROR:Could not open B.OBJ"}));
}

TEST(Threads, FileGoneBetweenThePassesIsLeftOut) {
    SKIP_ON_WINDOWS("the fault interposer is a POSIX preload");
    // The first pass queues what it finds to be scanned; the second finds one
    // file fewer, and each file keeps its own lines.
    Sandbox box;
    // Called again for each thread count because the run before has removed M17.OBJ from the
    // shared sandbox.
    auto write_all = [&] {
        for (int i = 10; i < 30; ++i)
            box.write("M" + std::to_string(i) + ".OBJ",
                      object("MOD" + std::to_string(i), i % 2 ? "CLIPPER501" : "CLIPPER520"));
    };
    for (int threads : {1, 8}) {
        write_all();
        RunOptions o = with_threads(box.dir, threads);
        o.env.push_back("FAULT_GONE_AFTER_LISTING=M17.OBJ");
        o.env.push_back(std::string("LD_PRELOAD=") + FAULT_PRELOAD);
        o.env.push_back("ASAN_OPTIONS=verify_asan_link_order=0");
        RunResult r = run_kestrom({"*.OBJ"}, o);
        // Shows that the file really went. Had nothing been removed, the run and its reference
        // would agree just as well and the comparison would prove nothing.
        ASSERT_FALSE(box.exists("M17.OBJ")) << threads;
        // Made in the same directory after the removal, so this reference lists the 19 files that
        // are left from the start.
        RunResult without = run_kestrom({"*.OBJ"}, with_threads(box.dir, 1));
        EXPECT_EQ(r.status, 0) << threads;
        EXPECT_EQ(r.out, without.out) << threads;
        EXPECT_EQ(r.out.find("MOD17"), std::string::npos) << threads;
        // M18.OBJ comes right after the missing file. Were results matched to files by their
        // position in the first listing, its line would carry the module of M17.OBJ.
        EXPECT_NE(r.out.find("M18.OBJ :     5.2: MOD18"), std::string::npos) << threads;
    }
}

// A project of 585 directories six levels deep, more than a walk reads ahead
// or holds at once, and 880 files, more than are scanned ahead at once; names
// in both cases, some libraries; the widest path lies in the last directory
// walked.
void write_deep_tree(const Sandbox& box) {
    // One counter runs through the whole recursion, so file names are unique over the tree, and
    // the number of files and subdirectories, the case and the kind of file all follow from it.
    int n = 0;
    std::function<void(const std::string&, int)> grow = [&](const std::string& dir, int depth) {
        // Fixed before the loop changes n. The root starts at 0 and gets one file, the next
        // directory starts at 1 and gets two, the one after starts at 3 and gets one again.
        const int files = 1 + n % 3;
        for (int f = 0; f < files; ++f, ++n) {
            const std::string stem = (n % 4 == 0 ? "m" : "M") + std::to_string(n);
            if (n % 9 == 0)
                box.write(dir + stem + ".LIB", many_modules(stem + "_", 3));
            else
                box.write(dir + stem + (n % 5 == 0 ? ".obj" : ".OBJ"),
                          object(stem, n % 3 ? "CLIPPER520" : "CLIPPER501"));
        }
        if (depth == 5) return;
        // Taken after this directory's files have moved n on: the root leaves n at 1 and so gets
        // four subdirectories, S0, s1, S2 and s3.
        const int subdirs = 3 + n % 2;
        for (int k = 0; k < subdirs; ++k) {
            const std::string sub = dir + (k % 2 ? "s" : "S") + std::to_string(k) + "/";
            box.mkdir(sub);
            grow(sub, depth + 1);
        }
    };
    grow("", 0);
    // Because this path sets the width of the name column, a report line cannot be laid out
    // correctly before the walk has reached the end of the tree.
    box.mkdir("zzz/the_widest_directory_of_all");
    box.write("zzz/the_widest_directory_of_all/W.OBJ", object("W", "CLIPPER501"));
    box.mkdir(".git/objects");
    box.write(".git/objects/G.OBJ", object("G", "CLIPPER501"));
}

TEST(Threads, WalkOfManyDirectoriesGivesTheBytesOfOneThread) {
    Sandbox box;
    write_deep_tree(box);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"/S", "*.OBJ;*.LIB"}, std::vector<std::string>{"-r", "*.LIB"}}) {
        RunResult one = run_kestrom(args, with_threads(box.dir, 1));
        ASSERT_EQ(one.status, 0) << args[1] << ": " << one.err;
        // Hundreds of files from every depth.
        ASSERT_GT(std::count(one.out.begin(), one.out.end(), '\n'), 100) << args[1];
        // Guards the reference itself: a walk that stopped near the root could still agree with
        // the other runs. The directories on disk are s1/S0/s1/S0, and the report shows them in
        // upper case.
        ASSERT_NE(one.out.find(host_dirs("S1/S0/S1/S0/")), std::string::npos) << args[1];
        for (int threads : {2, 8}) {
            RunResult r = run_kestrom(args, bounded(with_threads(box.dir, threads), 60));
            EXPECT_EQ(r.status, 0) << args[1] << ", " << threads << " threads: " << r.err;
            EXPECT_EQ(r.err, one.err) << args[1] << ", " << threads << " threads";
            // Compared inside EXPECT_TRUE because EXPECT_EQ would print both long reports when
            // they differ.
            EXPECT_TRUE(r.out == one.out) << args[1] << ", " << threads << " threads";
        }
    }
}

TEST(Threads, DirectoryRemovedWhileTheWalkReadsAheadNeverStopsIt) {
    SKIP_ON_WINDOWS("the fault interposer is a POSIX preload");
    // A directory removed at the end of some listing, on whichever thread
    // reads it: what the run gives is what one thread gives when the
    // directory goes at some point of its walk. Listed after, it is left out;
    // listed before, its files opened before are reported and the first
    // opened after ends the run. Never a hang.
    auto write_tree = [](const Sandbox& box) {
        box.write("A.OBJ", object("A", "CLIPPER501"));
        box.mkdir("mid/deeper");
        for (int i = 0; i < 10; ++i)
            box.write("mid/deeper/M" + std::to_string(i) + ".OBJ",
                      object("MID" + std::to_string(i), "CLIPPER501"));
        // The widest path lies outside the directory that is removed, so the name column stays as
        // wide whether or not mid is listed. The line by line comparison with the full report
        // depends on that.
        box.mkdir("zz/the_widest_path_of_the_tree");
        box.write("zz/Z.OBJ", object("Z", "CLIPPER501"));
        box.write("zz/the_widest_path_of_the_tree/W.OBJ", object("W", "CLIPPER520"));
    };
    std::string full;
    {
        // A sandbox of its own, with nothing removed, gives the report from which each expected
        // one is cut.
        Sandbox box;
        write_tree(box);
        full = run_kestrom({"/S", "*.OBJ"}, with_threads(box.dir, 1)).out;
    }
    const std::string mid_lines = host_dirs("MID/DEEPER/M");
    // The number of finished listings after which mid disappears. Small values take it away before
    // or around its own listing, larger ones when its files may already be waiting to be opened.
    for (int listings : {1, 2, 3, 4, 6}) {
        for (int threads : {1, 8}) {
            Sandbox box;
            write_tree(box);
            RunOptions o = preloaded(with_threads(box.dir, threads), FAULT_PRELOAD);
            o.env.push_back("FAULT_TREE_GONE_AFTER_LISTINGS=" + std::to_string(listings) + ":mid");
            RunResult r = run_kestrom({"/S", "*.OBJ"}, bounded(o, 60));
            const std::string at = std::to_string(listings) + ", " + std::to_string(threads);
            ASSERT_FALSE(box.exists("mid")) << at;
            ASSERT_TRUE(r.status == 0 || r.status == 1) << at << ": " << r.err;
            EXPECT_EQ(r.err, "") << at;
            // With status 1 the part to compare ends where the error about a file under mid
            // begins; with status 0 it is the whole output. An error about a file elsewhere is not
            // found and fails the next check.
            const std::size_t stop =
                r.status == 1 ? r.out.find("ERROR:Could not open " + mid_lines) : r.out.size();
            ASSERT_NE(stop, std::string::npos) << at << ": " << r.out;
            // The full report, less the lines of files that were not listed.
            std::string expected;
            for (std::size_t i = 0; i < full.size();) {
                // The line end stays part of the line, so putting the kept lines together gives
                // the report's exact bytes.
                std::size_t end = full.find('\n', i) + 1;
                const std::string line = full.substr(i, end - i);
                // Lines from outside mid are expected unconditionally; a line from mid is expected
                // if this run printed it. If the run stops at M4 after reporting M0 to M3, those
                // four stay in, in the order of the full report, and M4 to M9 drop out.
                if (line.compare(0, mid_lines.size(), mid_lines) != 0 ||
                    r.out.find(line) != std::string::npos)
                    expected += line;
                i = end;
            }
            // After a stop, expected still holds the lines of zz, which the run did not reach, so
            // both sides are cut at the error. A missing or misplaced line before it still shows
            // as a difference.
            EXPECT_EQ(r.out.substr(0, stop), expected.substr(0, stop)) << at;
            if (r.status == 0) {
                EXPECT_EQ(r.out, expected) << at;
            }
        }
    }
}

TEST(Threads, ThreadsThatCannotBeCreatedLeaveTheRunToThoseThatCould) {
    SKIP_ON_WINDOWS("the thread interposer is a POSIX preload");
    Sandbox box;
    write_mixed_files(box, 300);
    const std::vector<std::string> args = {"*.OBJ;*.LIB"};
    RunResult one = run_kestrom(args, with_threads(box.dir, 1));
    ASSERT_EQ(one.status, 0);
    // The creation that fails is the first, the second or the fifth. Where fewer than five threads
    // are created, because there are few processors, the last case is an ordinary run.
    for (int nth : {1, 2, 5}) {
        RunOptions o = preloaded(with_threads(box.dir, 8), THREAD_PRELOAD);
        o.env.push_back("FAULT_THREAD_NTH=" + std::to_string(nth));
        RunResult r = run_kestrom(args, bounded(o, 60));
        EXPECT_EQ(r.status, 0) << nth << ": " << r.err;
        EXPECT_TRUE(r.out == one.out) << nth;
    }
}

TEST(Threads, LittleAddressSpaceLeavesTheRunToTheThreadsThatFit) {
    SKIP_ON_WINDOWS("ulimit -v is a POSIX shell's");
    SKIP_UNDER_SANITIZER("ulimit -v leaves no room for the shadow memory");
    Sandbox box;
    write_mixed_files(box, 300);
    const std::vector<std::string> args = {"*.OBJ;*.LIB"};
    RunResult one = run_kestrom(args, with_threads(box.dir, 1));
    ASSERT_EQ(one.status, 0);
    // Down to a limit where a thread more would leave no room for its buffers.
    for (const char* limit : {"150000", "100000", "24000", "16000"}) {
        for (const char* threads : {"", "64"}) {
            RunOptions o(box.dir);
            if (*threads != 0) o.env = {std::string("KESTROM_THREADS=") + threads};
            o.wrapper = {"/bin/bash", "-c", std::string("ulimit -v ") + limit + "; exec \"$@\"",
                         "x"};
            RunResult r = run_kestrom(args, o);
            EXPECT_EQ(r.status, 0) << limit << " " << threads << ": " << r.err;
            EXPECT_TRUE(r.out == one.out) << limit << " " << threads;
        }
    }
}

TEST(Threads, LargeDirectoryUnderALimitOneThreadFitsGivesOneThreadsOutput) {
    SKIP_ON_WINDOWS("ulimit -v is a POSIX shell's");
    SKIP_UNDER_SANITIZER("ulimit -v leaves no room for the shadow memory");
    Sandbox box;
    // The main thread's listing of 300,000 names takes most of the limit,
    // known only once the workers have started.
    for (int i = 0; i < 300000; ++i) {
        const std::string name = box.path("F" + std::to_string(1000000 + i) + ".OBJ");
        const int fd = ::open(name.c_str(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(fd, 0) << std::strerror(errno);
        ::close(fd);
    }
    box.write("MAIN.OBJ", object("MAIN", "CLIPPER520"));
    const std::vector<std::string> args = {"*.OBJ"};
    RunResult free_run = run_kestrom(args, with_threads(box.dir, 1));
    ASSERT_EQ(free_run.status, 0);
    // One thread needed about 33,000 KB here; the limit leaves it a margin.
    auto limited = [&](int threads) {
        RunOptions o = with_threads(box.dir, threads);
        o.wrapper = {"/bin/bash", "-c", "ulimit -v 38000; exec \"$@\"", "x"};
        return run_kestrom(args, o);
    };
    RunResult one = limited(1);
    ASSERT_EQ(one.status, 0) << one.err;
    ASSERT_TRUE(one.out == free_run.out);
    for (int threads : {2, 8}) {
        RunResult r = limited(threads);
        EXPECT_EQ(r.status, one.status) << threads << ": " << r.err;
        EXPECT_TRUE(r.out == one.out) << threads;
        EXPECT_TRUE(r.err == one.err) << threads << ": " << r.err;
    }
}

// Each case names a batch file that the file list also matches. The answer y lets the run
// overwrite it, so what a scan of it finds depends on whether it is read before or after that.
TEST(Threads, BatchFileAmongTheMatchedFilesIsReadOnlyInItsTurn) {
    // Scanned ahead, the batch file would be read before the question cuts it.
    struct Case {
        std::vector<std::string> args;
        std::function<void(const Sandbox&)> write;
    };
    const std::vector<Case> cases = {
        {{"MAIN.OBJ;B.LIB", "/BAT:B.LIB"},
         [](const Sandbox& box) {
             box.write("MAIN.OBJ", object("MAIN", "CLIPPER501"));
             // Two modules that are gone once the answer has cut the file. Read too early, they
             // would show up as one 5.01 and one 5.2 module.
             box.write("B.LIB", cat({object("OLD", "CLIPPER501"), object("NEW", "CLIPPER520")}));
         }},
        {{"*.*", "/BAT:MYCOMP.BAT"},
         [](const Sandbox& box) {
             for (int i = 0; i < 12; ++i)
                 box.write("M" + std::to_string(i) + ".OBJ",
                           object("M" + std::to_string(i), i % 2 ? "CLIPPER520" : "CLIPPER501"));
             std::string old;
             // Each line carries the length reached before it, so no two are alike: OLDMODULE0
             // makes a line of 20 bytes and the next is OLDMODULE20. It goes on until the text has
             // at least 3,000 bytes.
             while (old.size() < 3000)
                 old += "CLIPPER OLDMODULE" + std::to_string(old.size()) + "\r\n";
             box.write_text("MYCOMP.BAT", old);
         }},
    };
    for (const Case& c : cases) {
        // Kept outside the loop over thread counts: the first run with one thread is the reference
        // for the 49 that follow it and for all 50 with eight threads.
        RunResult first;
        for (int threads : {1, 8}) {
            // A read that comes too early depends on timing and may not show in a single run. Each
            // repetition needs a new sandbox because the run overwrites its batch file.
            for (int run = 0; run < 50; ++run) {
                Sandbox box;
                c.write(box);
                RunResult r = run_kestrom(c.args, bounded(with_threads(box.dir, threads, "y"), 60));
                if (threads == 1 && run == 0) {
                    first = r;
                    continue;
                }
                ASSERT_EQ(r.out, first.out)
                    << c.args[0] << ", " << threads << " threads, run " << run;
                ASSERT_EQ(r.err, first.err)
                    << c.args[0] << ", " << threads << " threads, run " << run;
                ASSERT_EQ(r.status, first.status) << c.args[0] << ", " << threads << " threads";
            }
        }
        if (c.args[0] == "MAIN.OBJ;B.LIB") {
            EXPECT_EQ(first.status, 0);
            // MAIN.OBJ is reported before the question's file is cut, and B.LIB is then scanned as
            // the empty file it has become, hence both zeros.
            EXPECT_NE(first.out.find("B.LIB    : (5.01 OBJs:0)  (5.2 OBJs:0)"), std::string::npos)
                << first.out;
        }
    }
}

TEST(Threads, FewOpenFilesSlowTheRunButNeverEndIt) {
    SKIP_ON_WINDOWS("ulimit -n is a POSIX shell's");
    Sandbox box;
    write_mixed_files(box, 2000);
    // A walk keeps a directory open for each level it stands in.
    std::string deep;
    for (int level = 0; level < 8; ++level) {
        // Each round adds a level to the path of the round before: D0, then D0/D1, down to eight
        // levels with one object in each.
        deep += (level == 0 ? "" : "/") + std::string("D") + std::to_string(level);
        box.mkdir(deep);
        box.write(deep + "/X" + std::to_string(level) + ".OBJ",
                  object("X" + std::to_string(level), "CLIPPER501"));
    }
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"*.OBJ;*.LIB"}, std::vector<std::string>{"/S", "*.OBJ"}}) {
        // The limit counts standard input, output and error too. Of 16 descriptors 13 are left,
        // and a walk standing in the deepest directory holds 9 of them, for the root and eight
        // levels, which leaves 4 for files.
        for (const char* limit : {"16", "24"}) {
            auto limited = [&](int threads) {
                RunOptions o = with_threads(box.dir, threads);
                o.wrapper = {"/bin/bash", "-c", std::string("ulimit -n ") + limit + "; exec \"$@\"",
                             "x"};
                return run_kestrom(args, bounded(o, 60));
            };
            // The reference runs under the same limit, so the single thread has to manage with few
            // descriptors as well.
            RunResult one = limited(1);
            ASSERT_EQ(one.status, 0) << args[0] << " " << limit << ": " << one.err;
            RunResult r = limited(64);
            EXPECT_EQ(r.status, 0) << args[0] << " " << limit << ": " << r.err;
            EXPECT_TRUE(r.out == one.out) << args[0] << " " << limit;
        }
    }
}

TEST(Threads, NeverMoreThreadsThanProcessors) {
    SKIP_ON_WINDOWS("counts the tasks in /proc");
    Sandbox box;
    write_sparse_library(box, "BIG.LIB", off_t{1} << 32, "FIRST", "LAST");
    const int processors = static_cast<int>(test_processors());
    // The main thread counts as one: KESTROM_THREADS=1 is the main thread alone.
    struct Case {
        const char* threads;
        int most;
        int least;
    };
    // On a machine with one processor both bounds are 1. With more, at least 2 tasks are asked
    // for, so a program that started no worker at all would fail here.
    for (const Case& c : std::vector<Case>{{"1", 1, 1},
                                           {"64", processors, std::min(processors, 2)},
                                           {"200000", processors, std::min(processors, 2)}}) {
        // Stays below each lower bound, so the case fails if the callback is not called.
        int tasks = -1;
        auto count = [&](int pid) { tasks = task_count(pid); };
        // Counted while the large file is scanned, then Esc ends it.
        PtyRun r =
            run_in_pty({"BIG.LIB"}, box.dir, {{"BIG.LIB :5.01    : FIRST", "\x1b", 0, count}},
                       false, {std::string("KESTROM_THREADS=") + c.threads});
        EXPECT_EQ(r.status, 0) << c.threads;
        // The upper bound makes room for a sanitizer's own thread, which is a task of the process
        // like the others.
        EXPECT_LE(tasks, c.most + runtime_tasks) << c.threads;
        EXPECT_GE(tasks, c.least) << c.threads;
    }
}

TEST(Threads, FileReportedWhileOthersHoldTheirEventsEnds) {
    // A large file reported first, then libraries that each hold more events
    // than a file behind the one reported may keep; or libraries of two batches
    // each, scanned whole, that keep the window's batches until their turn while
    // the large library's poll points fill batch after batch: the one reported
    // must still find one.
    struct Case {
        off_t size;
        int libraries;
        int modules;
        std::vector<int> threads;
    };
    for (const Case& c :
         {Case{off_t{1} << 32, 40, 1500, {4}}, Case{off_t{1} << 31, 60, 700, {2, 8}}}) {
        Sandbox box;
        write_sparse_library(box, "BIG.LIB", c.size, "FIRST", "LAST");
        for (int i = 0; i < c.libraries; ++i)
            box.write("L" + std::to_string(i) + ".LIB",
                      many_modules("L" + std::to_string(i) + "M", c.modules));
        const std::vector<std::string> args = {"BIG.LIB;L*.LIB"};
        RunResult one = run_kestrom(args, bounded(with_threads(box.dir, 1), 120));
        ASSERT_EQ(one.status, 0);
        EXPECT_NE(one.out.find("BIG.LIB : (5.01 OBJs:1)  (5.2 OBJs:1)"), std::string::npos);
        EXPECT_NE(one.out.find("L" + std::to_string(c.libraries - 1) +
                               ".LIB : (5.01 OBJs:" + std::to_string((c.modules + 2) / 3) + ")"),
                  std::string::npos);
        for (int threads : c.threads) {
            RunResult many = run_kestrom(args, bounded(with_threads(box.dir, threads), 60));
            EXPECT_EQ(many.status, 0) << c.modules << " " << threads << ": " << many.err;
            EXPECT_TRUE(many.out == one.out) << c.modules << " " << threads;
        }
    }
}

TEST(Threads, FullQueueOfASlowReaderIsWokenInTime) {
    SKIP_ON_WINDOWS("a POSIX shell's pipeline");
    Sandbox box;
    box.write("BIG.LIB", many_modules("M", 30000));
    RunOptions o = with_threads(box.dir, 2);
    // For one second nobody reads, so the pipe fills, the program's writes block and the events of
    // the scanning thread pile up behind them. When cat starts to read, both sides have to get
    // going again.
    o.wrapper = {"/bin/bash", "-c", "\"$@\" | (sleep 1; cat)", "x"};
    RunResult r = run_kestrom({"BIG.LIB"}, bounded(o, 60));
    EXPECT_EQ(r.status, 0) << r.err;
    // The pipeline's status is that of its reading end, so this totals line is what shows that the
    // program itself came to its end with all its events.
    EXPECT_NE(r.out.find("BIG.LIB : (5.01 OBJs:10000)  (5.2 OBJs:20000)"), std::string::npos);
}

TEST(Threads, FilesInFlightAreDroppedWhenTheRunEndsEarly) {
    // The large library is being scanned ahead when the run ends before it:
    // its scan is dropped, not read to its end (minutes for 64 GiB).
    Sandbox box;
    box.write("A.OBJ", object("A", "CLIPPER501"));
    write_sparse_library(box, "B.LIB", off_t{1} << 36, "FIRST", "LAST");
    box.write_text("RECOMP.BAT", "keep\r\n");
    RunOptions aborted = with_threads(box.dir, 4);
    // The question meets the end of input at once, which counts as Esc and ends the run with
    // status 2 while B.LIB is still in its hole.
    aborted.stdin_null = true;
    RunResult r = run_kestrom({"A.OBJ;B.LIB", "/BAT"}, bounded(aborted, 20));
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_EQ(box.read("RECOMP.BAT"), "keep\r\n");
    if (testing_windows_build()) return;
    // The second way to end early: the first file cannot be opened. It needs the preload, which is
    // why the Windows build has returned by now.
    RunOptions gone = preloaded(with_threads(box.dir, 4), FAULT_PRELOAD);
    gone.env.push_back("FAULT_OPEN_GONE=A.OBJ");
    r = run_kestrom({"A.OBJ;B.LIB"}, bounded(gone, 20));
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.out.find("ERROR:Could not open A.OBJ"), std::string::npos);
}

TEST(Threads, ReadFailureTellsItsReasonFromAnyThread) {
    SKIP_ON_WINDOWS("the fault interposer is a POSIX preload");
    Sandbox box;
    // The filler makes the file need more than one pread, so that there is a second one to fail,
    // after the first module has been found.
    box.write("B.LIB", cat({theadr("ONE"), bytes("CLIPPER501"), filler(300 * 1024), theadr("TWO"),
                            bytes("CLIPPER520")}));
    // errno belongs to the thread that set it. When a worker's read fails, its reason has to
    // travel with the failure to the thread that writes the message.
    for (int threads : {1, 8}) {
        RunOptions o = preloaded(with_threads(box.dir, threads), FAULT_PRELOAD);
        o.env.push_back("FAULT_PREAD_NTH=2");
        o.env.push_back("FAULT_PREAD_MODE=fail");
        RunResult r = run_kestrom({"B.LIB"}, o);
        EXPECT_EQ(r.status, 1) << threads;
        // The reason is taken from the same C library as the program's, not spelled out here.
        // Comparing all of standard error also rules out a second message.
        EXPECT_EQ(r.err, "kestrom: could not read B.LIB: " + std::string(std::strerror(EIO)) + "\n")
            << threads;
    }
}

TEST(Threads, FifoAsTheBatchFileCannotBeCreated) {
    SKIP_ON_WINDOWS("a FIFO is a POSIX file");
    Sandbox box;
    box.write("A.OBJ", object("A", "CLIPPER501"));
    ASSERT_EQ(mkfifo(box.path("RECOMP.BAT").c_str(), 0644), 0);
    for (int threads : {1, 8}) {
        // Opening a FIFO for writing waits for a reader, and here there is none. The time limit
        // turns such a wait into a failed test.
        RunResult r = run_kestrom({"A.OBJ", "/BAT"}, bounded(with_threads(box.dir, threads), 20));
        EXPECT_EQ(r.status, 1) << threads;
        EXPECT_NE(r.out.find("ERROR:Could not create"), std::string::npos) << threads << r.out;
    }
}

TEST(Threads, OwnOutputFileIsCountedButNotMeasured) {
    for (int threads : {1, 8}) {
        // A new sandbox for each thread count: a REPORT.OBJ left from the round before would match
        // *.OBJ and widen the column to 10 characters.
        Sandbox box;
        box.write("A.OBJ", object("A", "CLIPPER501"));
        // The report's own file has the longest name: it must not widen the column.
        RunOptions wide = with_threads(box.dir, threads);
        wide.stdout_path = box.path("REPORTLONGNAME.OBJ");
        RunResult r = run_kestrom({"*.OBJ"}, wide);
        EXPECT_EQ(r.status, 0) << threads;
        // Read from the file, as that is where the report went. A.OBJ takes 5 characters and the
        // report's own name 18, so measuring it would put 13 more blanks before the colon.
        EXPECT_NE(box.read("REPORTLONGNAME.OBJ").find(dos_lines({"A.OBJ :5.01    : A"})),
                  std::string::npos)
            << threads;
        // Alone, it still counts as found: no line says that nothing matched.
        RunOptions alone = with_threads(box.dir, threads);
        alone.stdout_path = box.path("REPORT.OBJ");
        r = run_kestrom({"REPORT.OBJ"}, alone);
        EXPECT_EQ(r.status, 0) << threads;
        EXPECT_EQ(r.err,
                  "kestrom: REPORT.OBJ: passed over, it is the tool's own standard output" + eol())
            << threads;
    }
}

TEST(Threads, SizeIsFixedAtOpenBeyondALaterMarker) {
    SKIP_ON_WINDOWS("needs a sparse file grown from outside during the scan");
    for (const char* threads : {"1", "8"}) {
        Sandbox box;
        // The 2 GiB hole gives the callback time to append before the scan comes to the old end of
        // the file.
        write_sparse_library(box, "GROW.LIB", off_t{1} << 31, "FIRST", "LAST");
        omf::Bytes later = object("GROWN", "CLIPPER501");
        // Appended once the scan has begun: the first module's line is out.
        auto grow = [&](int) {
            // O_APPEND puts the new module directly behind LAST, where a scan that followed the
            // file's growth would meet it next.
            int g = open(box.path("GROW.LIB").c_str(), O_WRONLY | O_APPEND);
            // The result is stored and then discarded because some C libraries mark write so that
            // ignoring it gives a warning.
            ssize_t n = write(g, later.data(), later.size());
            (void)n;
            close(g);
        };
        // This step sends no key, so the scan runs to its end by itself and the totals cover the
        // whole file as it was when opened.
        PtyRun r = run_in_pty({"GROW.LIB"}, box.dir, {{"GROW.LIB :5.01    : FIRST", "", 0, grow}},
                              false, {std::string("KESTROM_THREADS=") + threads});
        EXPECT_EQ(r.status, 0) << threads;
        EXPECT_NE(r.screen.find("GROW.LIB : (5.01 OBJs:1)  (5.2 OBJs:1)"), std::string::npos)
            << threads;
        EXPECT_EQ(r.screen.find("GROWN"), std::string::npos) << threads;
    }
}

namespace {
// The first two processors this test may run on, as taskset names them.
std::string two_processors() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) != 0) return {};
    std::string list;
    int found = 0;
    for (int cpu = 0; cpu < CPU_SETSIZE && found < 2; ++cpu)
        if (CPU_ISSET(cpu, &set)) list += (found++ ? "," : "") + std::to_string(cpu);
    return found == 2 ? list : std::string();
}
} // namespace

TEST(Threads, CountFollowsTheProcessorsTheRunMayUse) {
    SKIP_ON_WINDOWS("taskset and the tasks in /proc");
    const std::string processors = two_processors();
    if (processors.empty()) GTEST_SKIP() << "needs two processors";
    Sandbox box;
    write_sparse_library(box, "BIG.LIB", off_t{1} << 36, "FIRST", "LAST");
    // The default (whatever the suite's own), and a count that a 32-bit number
    // would wrap to 0, and so to 1.
    for (const char* threads : {"", "4294967296"}) {
        RunOptions o(box.dir);
        o.stdout_path = box.path("out.txt");
        o.env = {std::string("KESTROM_THREADS=") + threads};
        o.wrapper = {"/usr/bin/taskset", "-c", processors};
        SpawnedRun run = spawn_kestrom({"BIG.LIB"}, o);
        ASSERT_GT(run.pid, 0);
        close(run.stdin_fd);
        // Counted while the large library is being read.
        for (int i = 0; i < 2000 && process_bytes_read(run.pid) < (1LL << 28); ++i)
            usleep(5000);
        const int tasks = task_count(run.pid);
        kill(run.pid, SIGKILL);
        wait_for_exit(run.pid, 10000);
        // The main thread and one worker.
        EXPECT_GE(tasks, 2) << threads;
        EXPECT_LE(tasks, 2 + runtime_tasks) << threads;
    }
}

TEST(Threads, AbortAtTheQuestionWhileADenseLibraryWaitsForRoomEndsTheRun) {
    SKIP_ON_WINDOWS("a POSIX shell's pipeline");
    Sandbox box;
    box.write("A.OBJ", object("A", "CLIPPER501"));
    box.write("B.LIB", many_modules("M", 5000));
    box.write_text("RECOMP.BAT", "keep\r\n");
    // The question waits a second for its answer, then standard input ends:
    // by then B.LIB's worker has filled its slot and waits for room.
    RunOptions o = with_threads(box.dir, 4);
    o.wrapper = {"/bin/bash", "-c", "sleep 1 | \"$@\"", "x"};
    RunResult r = run_kestrom({"A.OBJ;B.LIB", "/BAT"}, bounded(o, sanitized_build ? 240 : 60));
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_EQ(box.read("RECOMP.BAT"), "keep\r\n");
}

TEST(Threads, ReadFailureKeepsItsReasonWhileItsWorkerMovesOn) {
    SKIP_ON_WINDOWS("the fault interposer is a POSIX preload");
    Sandbox box;
    write_sparse_library(box, "A.LIB", off_t{1} << 31, "FIRST", "LAST");
    box.write("B.LIB", cat({theadr("ONE"), bytes("CLIPPER501"), filler(300 * 1024)}));
    for (int i = 0; i < 50; ++i)
        box.write("C" + std::to_string(i) + ".OBJ", object("C", "CLIPPER520"));
    RunOptions o = preloaded(with_threads(box.dir, 2), FAULT_PRELOAD);
    o.env.push_back("FAULT_PREAD_PATH=B.LIB");
    o.env.push_back("FAULT_PREAD_MODE=fail");
    RunResult r = run_kestrom({"A.LIB;B.LIB;C*.OBJ"}, bounded(o, sanitized_build ? 240 : 60));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "kestrom: could not read B.LIB: " + std::string(std::strerror(EIO)) + "\n");
    EXPECT_NE(r.out.find("C49.OBJ"), std::string::npos);
}
