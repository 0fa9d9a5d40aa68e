// A reader of the report that goes away before its end, as `| head` does:
// nothing said, the batch file still whole, the status the run reached.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "support/fixtures.h"
#include "support/sandbox.h"

using namespace fixture;

namespace {
// A module name long enough that a few thousand report lines hold more than
// the pipe and the tool's own block together.
std::string long_name(int i) {
    std::string n = "M" + std::to_string(i);
    return n + std::string(40 - n.size(), 'X');
}

std::string file_name(int i) {
    std::string n = std::to_string(i);
    return "F" + std::string(5 - n.size(), '0') + n;
}

// Many more files than the run scans ahead of its report, in six
// directories, each of a few 5.2 modules and some bytes to read; their size.
long long large_tree(const Sandbox& box) {
    long long tree = 0;
    for (int d = 0; d < 6; ++d) {
        const std::string dir = "D" + std::to_string(d);
        box.mkdir(dir);
        for (int i = 0; i < 1000; ++i) {
            omf::Bytes f;
            for (int m = 0; m < 4; ++m) {
                omf::Bytes one = cat({object(long_name(i), "CLIPPER520"), filler(500)});
                f.insert(f.end(), one.begin(), one.end());
            }
            box.write(dir + "/" + file_name(i) + ".OBJ", f);
            tree += static_cast<long long>(f.size());
        }
    }
    return tree;
}

// A run piped by the shell into head -1, with `threads` threads: head's
// line, what the tool said, and its status as the shell saw it.
RunResult run_into_head(const Sandbox& box, const std::vector<std::string>& args, int threads) {
    RunOptions o{box.dir};
    o.wrapper = {"/bin/bash", "-c", "\"$@\" | head -1; exit \"${PIPESTATUS[0]}\"", "bash"};
    o.env = {"KESTROM_THREADS=" + std::to_string(threads)};
    return run_kestrom(args, o);
}

// Waits until the process has ended, leaving it unreaped so that its
// counts in /proc can still be read; false when it still runs.
bool ended(int pid, int timeout_ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < deadline) {
        siginfo_t info{};
        if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
            info.si_pid == pid)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}
} // namespace

TEST(ReaderGone, BatchFileWrittenWholeBehindHead) {
    Sandbox box;
    std::vector<std::string> lines;
    for (int i = 0; i < 3000; ++i) {
        box.write(file_name(i) + ".OBJ", object(long_name(i), "CLIPPER501"));
        lines.push_back("CLIPPER " + file_name(i));
    }
    struct Case {
        std::vector<std::string> args;
        int status;
    } cases[] = {
        {{"*.OBJ", "/BAT"}, 0},
        {{"--check", "*.OBJ", "/BAT"}, 3},
    };
    for (const Case& c : cases) {
        for (int threads : {1, 8}) {
            RunResult r = run_into_head(box, c.args, threads);
            const std::string what = c.args[0] + ", " + std::to_string(threads) + " threads";
            EXPECT_EQ(r.out, rule(79) + "\r\n") << what;
            EXPECT_EQ(r.err, "") << what;
            EXPECT_EQ(r.status, c.status) << what;
            EXPECT_EQ(box.read("RECOMP.BAT"), batch_of(lines)) << what;
            unlink(box.path("RECOMP.BAT").c_str());
        }
    }
}

TEST(ReaderGone, RunWithoutABatchFileEndsAtOnce) {
    SKIP_ON_WINDOWS("the bytes a process read are counted in /proc");
    Sandbox box;
    const long long tree = large_tree(box);
    const std::string fifo = box.path("report.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (int threads : {1, 8}) {
        RunOptions o{box.dir};
        o.stdout_path = fifo;
        o.stdin_null = true;
        o.env = {"KESTROM_THREADS=" + std::to_string(threads)};
        SpawnedRun run = spawn_kestrom({"/S", "*.OBJ"}, o, box.path("err.txt"));
        close(run.stdin_fd);
        // What head -1 does: one line, and away.
        int reader = open(fifo.c_str(), O_RDONLY);
        ASSERT_GE(reader, 0);
        char c = 0;
        while (read(reader, &c, 1) == 1 && c != '\n') {
        }
        close(reader);
        // A hang guard, not a measure of time.
        const bool done = ended(run.pid, 60000);
        if (!done) kill(run.pid, SIGKILL);
        ASSERT_TRUE(done) << threads << " threads: the run went on with nobody reading";
        const long long read_bytes = process_bytes_read(run.pid);
        const int status = wait_for_exit(run.pid, 10000);
        EXPECT_EQ(status, 0) << threads << " threads";
        EXPECT_EQ(box.read("err.txt"), "") << threads << " threads";
        ASSERT_GT(read_bytes, 0);
        EXPECT_LT(read_bytes, tree / 2) << threads << " threads: the whole tree was scanned";
    }
}

TEST(ReaderGone, CheckStillGivesTheVerdictOfTheWholeRun) {
    Sandbox box;
    large_tree(box);
    // The only 5.01 module lies at the walk's end, far past what head reads.
    box.mkdir("ZZ");
    box.write("ZZ/LAST.OBJ", object("LAST", "CLIPPER501"));
    struct Case {
        std::vector<std::string> args;
        int status;
    } cases[] = {
        {{"--check", "/S", "*.OBJ"}, 3},
        {{"--check", "/S", "*.OBJ", "--exclude", "ZZ"}, 0},
    };
    for (const Case& c : cases) {
        for (int threads : {1, 8}) {
            RunResult r = run_into_head(box, c.args, threads);
            const std::string what = c.args.back() + ", " + std::to_string(threads) + " threads";
            EXPECT_EQ(r.out, rule(79) + "\r\n") << what;
            EXPECT_EQ(r.err, "") << what;
            EXPECT_EQ(r.status, c.status) << what;
        }
    }
}
