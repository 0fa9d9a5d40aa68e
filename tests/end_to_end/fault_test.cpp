// Failures that no ordinary file shows, injected into the built tool.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

#include "support/fixtures.h"
#include "support/sandbox.h"

using namespace fixture;

namespace {

RunOptions faulty(const std::string& dir, std::vector<std::string> env, std::string input = {}) {
    RunOptions o(dir, std::move(input));
    env.push_back(std::string("LD_PRELOAD=") + FAULT_PRELOAD);
    // A sanitized build wants its runtime first; the interposer only wraps calls.
    env.push_back("ASAN_OPTIONS=verify_asan_link_order=0");
    o.env = std::move(env);
    return o;
}

// Two modules, the second more than two read blocks past the first.
omf::Bytes two_blocks() {
    return cat({theadr("ONE"), bytes("CLIPPER501"), filler(300 * 1024), theadr("TWO"),
                bytes("CLIPPER520")});
}
} // namespace

TEST(Faults, ReadFailingOrShortInTheMiddleOfAScan) {
    SKIP_ON_WINDOWS("the fault interposer is a POSIX preload");
    for (const char* mode : {"fail", "short"}) {
        Sandbox box;
        box.write("A.LIB", two_blocks());
        RunResult r = run_kestrom(
            {"A.LIB"},
            faulty(box.dir, {"FAULT_PREAD_NTH=2", std::string("FAULT_PREAD_MODE=") + mode}));
        EXPECT_EQ(r.out, banner_text() +
                             dos_lines({"A.LIB :5.01    : ONE",
                                        "A.LIB : (5.01 OBJs:1)  (5.2 OBJs:0)", ""}) +
                             closing_lines())
            << mode;
        EXPECT_EQ(r.status, 1) << mode;
    }
}

TEST(Faults, BackwardReadOfTheRecoveryFailsOrComesUpShort) {
    SKIP_ON_WINDOWS("the fault interposer is a POSIX preload");
    for (const char* mode : {"fail", "short"}) {
        Sandbox box;
        // The header lies beyond what the read-ahead keeps, so the recovery reads
        // it back from the file: that backward read fails.
        box.write("B.OBJ", cat({theadr("FAR"), filler(300 * 1024), bytes("CLIPPER501")}));
        box.write("C.OBJ", object("NEXT", "CLIPPER520"));
        RunResult r = run_kestrom(
            {"B.OBJ;C.OBJ", "/BAT"},
            faulty(box.dir, {"FAULT_PREAD_BACKWARD=1", std::string("FAULT_PREAD_MODE=") + mode}));
        EXPECT_EQ(r.out, banner_text() +
                             dos_lines({"Creating recompilation batch file: RECOMP.BAT",
                                        "FREAD failed", "C.OBJ :     5.2: NEXT"}) +
                             closing_lines())
            << mode;
        EXPECT_EQ(r.status, 1) << mode;
        EXPECT_FALSE(box.exists("RECOMP.BAT")) << mode;
        // Without the fault the same file reports its module.
        RunResult clean = run_kestrom({"B.OBJ"}, {box.dir});
        EXPECT_NE(clean.out.find("B.OBJ :5.01    : FAR"), std::string::npos) << mode;
    }
}

TEST(Faults, ShortReadOfTheLastBackwardWindowIsAFailure) {
    SKIP_ON_WINDOWS("the fault interposer is a POSIX preload");
    // The read-ahead starts its buffer over at 64 KiB, keeping the 16 KiB
    // before that point; a marker just past it whose name search is bounded by
    // an earlier CLIPPER lying just before the kept bytes reads its last window
    // back from the file, and only that one. The header is in that window.
    const std::size_t earlier = 49097, marker = 70161;
    omf::Bytes head = cat({filler(earlier), bytes("CLIPPERxyz"), theadr("NEAR")});
    omf::Bytes file = cat({head, filler(marker - head.size()), bytes("CLIPPER501"), filler(20)});
    Sandbox box;
    box.write("X.OBJ", file);
    RunResult clean = run_kestrom({"X.OBJ"}, {box.dir});
    EXPECT_EQ(clean.out, banner_text() + dos_lines({"X.OBJ :5.01    : NEAR"}) + closing_lines());
    RunResult r = run_kestrom(
        {"X.OBJ"}, faulty(box.dir, {"FAULT_PREAD_BACKWARD=1", "FAULT_PREAD_MODE=short"}));
    EXPECT_EQ(r.out, banner_text() + dos_lines({"FREAD failed"}) + closing_lines());
    EXPECT_EQ(r.status, 1);
}

TEST(Faults, FileGoneAtItsOpenEndsTheRun) {
    SKIP_ON_WINDOWS("the fault interposer is a POSIX preload");
    Sandbox box;
    box.write("A.OBJ", object("A", "CLIPPER501"));
    box.write("B.OBJ", object("B", "CLIPPER501"));
    box.write_text("RECOMP.BAT", "keep\r\n");
    RunResult r =
        run_kestrom({"A.OBJ;B.OBJ", "/BAT"}, faulty(box.dir, {"FAULT_OPEN_GONE=B.OBJ"}, "n"));
    EXPECT_EQ(r.out, banner_text() + dos_lines({"Creating recompilation batch file: RECOMP.BAT"}) +
                         "RECOMP.BAT exists, Overwrite? (Y/N): \r\n" +
                         dos_lines({"A.OBJ :5.01    : A", "ERROR:Could not open B.OBJ"}));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(box.read("RECOMP.BAT"), "keep\r\n");

    // A batch file begun keeps what was written, without its closing lines.
    std::remove(box.path("RECOMP.BAT").c_str());
    RunResult begun =
        run_kestrom({"A.OBJ;B.OBJ", "/BAT"}, faulty(box.dir, {"FAULT_OPEN_GONE=B.OBJ"}));
    EXPECT_EQ(begun.status, 1);
    EXPECT_EQ(box.read("RECOMP.BAT"),
              dos_lines({"@echo off",
                         "rem (Only 5.01 files are listed below). Customize your CLIPPERCMD line.",
                         "Set CLIPPERCMD=/n/w/m/a", "CLIPPER A"}));
}

TEST(Faults, ShortWritesToStandardOutputGoOnWhereTheyStopped) {
    SKIP_ON_WINDOWS("the fault interposer is a POSIX preload");
    Sandbox box;
    omf::Bytes lib;
    for (int i = 0; i < 300; ++i) {
        omf::Bytes m = object("MOD" + std::to_string(i), i % 3 ? "CLIPPER520" : "CLIPPER501");
        lib.insert(lib.end(), m.begin(), m.end());
    }
    box.write("BIG.LIB", lib);
    RunResult plain = run_kestrom({"BIG.LIB"}, {box.dir});
    ASSERT_EQ(plain.status, 0);
    // Into a pipe, and into a file: every write takes half of what it is given,
    // or two of every three take nothing, which is no failure either.
    for (const char* fault : {"FAULT_HALF_WRITES=1", "FAULT_ZERO_WRITES=1"}) {
        RunResult piped = run_kestrom({"BIG.LIB"}, faulty(box.dir, {fault}));
        EXPECT_EQ(piped.status, 0) << fault;
        EXPECT_EQ(piped.out, plain.out) << fault;
        EXPECT_EQ(piped.err, "") << fault;
        RunOptions to_file = faulty(box.dir, {fault});
        to_file.stdout_path = box.path("out.txt");
        RunResult filed = run_kestrom({"BIG.LIB"}, to_file);
        EXPECT_EQ(filed.status, 0) << fault;
        EXPECT_EQ(box.read("out.txt"), plain.out) << fault;
        EXPECT_EQ(filed.err, "") << fault;
    }
}

// An output that keeps taking nothing holds the run, as a full pipe does, but
// SIGINT and SIGTERM still end it: into a pipe, a file, with 1 and 8 threads.
TEST(Faults, OutputThatTakesNothingStillEndsOnASignal) {
    SKIP_ON_WINDOWS("an interposed write and POSIX signals");
    Sandbox box;
    for (int i = 0; i < 20; ++i)
        box.write("M" + std::to_string(i) + ".OBJ", object("M", "CLIPPER501"));
    for (int sig : {SIGINT, SIGTERM}) {
        for (const char* threads : {"1", "8"}) {
            for (bool to_file : {false, true}) {
                RunOptions o = faulty(box.dir, {"FAULT_ZERO_WRITES=always",
                                                std::string("KESTROM_THREADS=") + threads});
                if (to_file) o.stdout_path = box.path("out.txt");
                o.stdin_null = true;
                // A generous bound that only tells a run that never ends (137).
                o.wrapper = {"/usr/bin/timeout",
                             "-s",
                             "KILL",
                             "120",
                             "/bin/bash",
                             "-c",
                             "(sleep 0.5; kill -" + std::to_string(sig) + " $$) & exec \"$@\"",
                             "x"};
                RunResult r = run_kestrom({"*.OBJ"}, o);
                EXPECT_EQ(r.status, 128 + sig) << "signal " << sig << ", " << threads
                                               << " threads, " << (to_file ? "a file" : "a pipe");
            }
        }
    }
}

TEST(Faults, ClosedOutputPipeStillFinishesTheBatchFile) {
    Sandbox box;
    for (int i = 0; i < 2000; ++i)
        box.write("M" + std::to_string(i) + ".OBJ", object("M", "CLIPPER501"));
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    close(fds[0]); // nobody reads: every write fails
    RunOptions o(box.dir);
    o.stdout_path = "/dev/fd/" + std::to_string(fds[1]);
    RunResult r = run_kestrom({"*.OBJ", "/BAT"}, o);
    close(fds[1]);
    // A reader that has gone is no failure, and nothing is said of it.
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    std::string bat = box.read("RECOMP.BAT");
    EXPECT_NE(bat.find("Echo Kestrom courtesy of Ardmoor\r\n"), std::string::npos);
    EXPECT_EQ(std::count(bat.begin(), bat.end(), '\n'), 2000 + 5);
}

TEST(Faults, StandardDescriptorsLeftClosedAreNoFilesOfTheRun) {
    SKIP_ON_WINDOWS("descriptors 0 to 2 are POSIX'");
    struct Case {
        const char* what;
        const char* closing; // the shell's words that close the descriptor
        int others;          // 5.2 or 5.3 objects beside the 5.01 one
        const char* other_version;
        int status;
        const char* batch; // what RECOMP.BAT holds after the run; empty: batch_of
    } cases[] = {
        // The report would fill the batch file, taking descriptor 1.
        {"standard output", ">&-", 3000, "CLIPPER520", 1, ""},
        // Every note would go into it through descriptor 2.
        {"standard error", "2>&-", 400, "CLIPPER530", 0, ""},
        // The question would read its answer from the file being scanned,
        // whose module name begins with Y.
        {"standard input", "<&-", 0, "", 2, "old\r\n"},
    };
    for (const Case& c : cases) {
        for (const char* threads : {"1", "8"}) {
            Sandbox box;
            box.write("AYES.OBJ", object("YES", "CLIPPER501"));
            for (int i = 0; i < c.others; ++i)
                box.write("M" + std::to_string(i) + ".OBJ", object("M", c.other_version));
            if (*c.batch != 0) box.write_text("RECOMP.BAT", c.batch);
            RunOptions o(box.dir);
            o.stdin_null = true;
            o.env = {std::string("KESTROM_THREADS=") + threads};
            o.wrapper = {"/bin/bash", "-c", std::string("exec \"$@\" ") + c.closing, "x"};
            RunResult r = run_kestrom({"*.OBJ", "/BAT"}, o);
            EXPECT_EQ(r.status, c.status) << c.what << ", " << threads << " threads";
            EXPECT_EQ(box.read("RECOMP.BAT"), *c.batch != 0 ? c.batch : batch_of({"CLIPPER AYES"}))
                << c.what << ", " << threads << " threads";
        }
    }
}

TEST(Faults, SignalDuringAScanAndDuringTheQuestion) {
    SKIP_ON_WINDOWS("POSIX signals on a pseudo-terminal");
    Sandbox box;
    omf::Module first{"FIRST", 501, 10, {"FIRST"}, true, false, 500, 1, 3};
    box.write_sparse("BIG.OBJ", omf::module(first), off_t{1} << 36);
    box.write_text("RECOMP.BAT", "keep\r\n");

    // SIGINT from the keyboard while the scan runs: the terminal's settings come back.
    PtyRun scan =
        run_in_pty({"BIG.OBJ"}, box.dir, {{"BIG.OBJ :5.01    : FIRST", "\x03", 200}}, false);
    EXPECT_EQ(scan.status, 128 + SIGINT);
    EXPECT_TRUE(scan.echo_restored);

    // SIGTERM while the question waits: nothing is overwritten.
    PtyRun question = run_in_pty({"BIG.OBJ", "/BAT"}, box.dir, {{"Overwrite? (Y/N): ", "", 100}},
                                 false, {}, SIGTERM);
    EXPECT_EQ(question.status, 128 + SIGTERM);
    EXPECT_TRUE(question.echo_restored);
    EXPECT_EQ(box.read("RECOMP.BAT"), "keep\r\n");
}

// The command line is read before anything else runs, and a long one
// (a shell's expanded wildcard) already needs memory.
TEST(Faults, OutOfMemoryWhileTheCommandLineIsReadIsToldToo) {
    SKIP_ON_WINDOWS("prlimit");
    SKIP_UNDER_SANITIZER("prlimit --as");
    Sandbox box;
    std::vector<std::string> args;
    for (int i = 0; i < 40000; ++i)
        args.push_back("F" + std::to_string(1000000 + i) + ".OBJ");
    RunOptions options(box.dir);
    options.stdin_null = true;
    options.wrapper = {"/usr/bin/prlimit", "--as=" + std::to_string(6000 * 1024), "--"};
    RunResult r = run_kestrom(args, options);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "kestrom: out of memory\n");
    EXPECT_EQ(r.out, "");
}

TEST(Faults, OutOfMemoryOnAnyThreadEndsTheRunAfterItsCleanUp) {
    SKIP_ON_WINDOWS("ulimit -v");
#ifdef KESTROM_SANITIZED
    GTEST_SKIP() << "skipped in a sanitizer build: its runtime does not live under ulimit -v";
#endif
    Sandbox box;
    box.mkdir("top");
    box.write("top/A.OBJ", object("A", "CLIPPER501"));
    box.mkdir("top/D");
    box.mkdir("top/D/BIG");
    // A listing of long names that needs several times the address space
    // the limit leaves, listed by the main thread alone or by a worker.
    const std::string tail(230, 'X');
    for (int i = 0; i < 60000; ++i) {
        const std::string name = box.path("top/D/BIG/F" + std::to_string(i) + tail + ".OBJ");
        int fd = open(name.c_str(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(fd, 0);
        close(fd);
    }
    RunResult whole = run_kestrom({"-r", "top/*.OBJ"}, {box.dir});
    ASSERT_EQ(whole.status, 0);
    Shell sh(box.dir);
    sh.type("stty -g > before.txt\r");
    ASSERT_TRUE(sh.wait_prompt());
    for (const char* threads : {"1", "8"}) {
        sh.type(std::string("(ulimit -v 20000; KESTROM_THREADS=") + threads + " exec '" +
                kestrom_path() + "' -r 'top/*.OBJ' > out.txt 2> err.txt); echo $? > status.txt\r");
        ASSERT_TRUE(sh.wait_prompt(60000)) << threads;
        sh.type("stty -g > after.txt\r");
        ASSERT_TRUE(sh.wait_prompt());
        EXPECT_EQ(box.read("status.txt"), "1\n") << threads;
        EXPECT_EQ(box.read("err.txt"), "kestrom: out of memory\n") << threads;
        // What was pending went out: the banner at least, and nothing but the
        // report's own beginning.
        const std::string out = box.read("out.txt");
        EXPECT_GE(out.size(), banner_text().size()) << threads;
        EXPECT_EQ(whole.out.compare(0, out.size(), out), 0) << threads << ": " << out;
        EXPECT_EQ(box.read("after.txt"), box.read("before.txt")) << threads;
    }
}

// Memory that runs out at any allocation, the C library's own among them (a
// thread's first state, a worker's buffer): the out-of-memory line and status
// 1, never an abort.
TEST(Faults, OutOfMemoryAtAnyAllocationIsToldNeverAnAbort) {
    SKIP_ON_WINDOWS("an interposed malloc");
    SKIP_UNDER_SANITIZER("the sanitizer's allocator is not the one that fails");
    Sandbox box;
    box.write("A.OBJ", object("A", "CLIPPER501"));
    for (const char* dir : {"S1", "S2", "S3"}) {
        box.mkdir(dir);
        for (int i = 0; i < 3; ++i)
            box.write(std::string(dir) + "/M" + std::to_string(i) + ".OBJ",
                      object("M", "CLIPPER520"));
    }
    RunOptions whole(box.dir);
    whole.stdin_null = true;
    ASSERT_EQ(run_kestrom({"/S", "*.OBJ"}, whole).status, 0);
    for (const char* threads : {"1", "8"}) {
        for (int from = 1; from <= 300; ++from) {
            RunOptions o(box.dir);
            o.env = {"FAULT_MALLOC_FROM=" + std::to_string(from),
                     std::string("KESTROM_THREADS=") + threads,
                     std::string("LD_PRELOAD=") + MALLOC_PRELOAD};
            o.stdin_null = true;
            RunResult r = run_kestrom({"/S", "*.OBJ"}, o);
            if (r.status == 0) continue; // memory enough before the failures began
            ASSERT_EQ(r.status, 1)
                << threads << " threads, from allocation " << from << ": " << r.err;
            EXPECT_EQ(r.err, "kestrom: out of memory\n") << threads << " threads, from " << from;
        }
    }
}

// Memory that runs out while a library is scanned, the terminal in its key
// mode: the terminal's settings come back as they were before the run.
TEST(Faults, OutOfMemoryDuringTheScanPutsTheTerminalBack) {
    SKIP_ON_WINDOWS("an interposed malloc and stty");
    SKIP_UNDER_SANITIZER("the sanitizer's allocator is not the one that fails");
    Sandbox box;
    omf::Bytes library;
    for (int i = 0; i < 20000; ++i) {
        omf::Bytes m = object("M" + std::to_string(i), "CLIPPER501");
        library.insert(library.end(), m.begin(), m.end());
    }
    box.write("BIG.LIB", library);
    Shell sh(box.dir);
    sh.type("stty -g > before.txt\r");
    ASSERT_TRUE(sh.wait_prompt());
    for (const char* threads : {"1", "8"}) {
        sh.type(std::string("(LD_PRELOAD='") + MALLOC_PRELOAD +
                "' FAULT_MALLOC_AFTER_WRITES=3 KESTROM_THREADS=" + threads + " exec '" +
                kestrom_path() + "' BIG.LIB > out.txt 2> err.txt); echo $? > status.txt\r");
        ASSERT_TRUE(sh.wait_prompt(60000)) << threads;
        sh.type("stty -g > after.txt\r");
        ASSERT_TRUE(sh.wait_prompt());
        EXPECT_EQ(box.read("status.txt"), "1\n") << threads;
        EXPECT_EQ(box.read("err.txt"), "kestrom: out of memory\n") << threads;
        EXPECT_EQ(box.read("after.txt"), box.read("before.txt")) << threads;
    }
}
