// Files scanned ahead on worker threads: the report keeps the order of the
// second pass, and Esc, an abort and a file that cannot be opened act at their
// place in it.
#include <gtest/gtest.h>

#include <unistd.h>

#include "support/fixtures.h"
#include "support/sandbox.h"

using namespace fixture;

namespace {
RunOptions with_threads(const std::string& dir, int threads, std::string input = {}) {
    RunOptions o(dir, std::move(input));
    o.env = {"KESTROM_THREADS=" + std::to_string(threads)};
    return o;
}

// A library of `size` bytes, mostly a hole: one module at its start and one at its end.
void write_sparse_library(const Sandbox& box, const std::string& name, off_t size,
                          const std::string& first, const std::string& last) {
    omf::Bytes tail = object(last, "CLIPPER520");
    box.write_sparse(name, object(first, "CLIPPER501"), size - static_cast<off_t>(tail.size()),
                     tail);
}
} // namespace

TEST(Threads, ReportKeepsTheOrderOfThePass) {
    Sandbox box;
    // A large library first, then small objects and libraries of many sizes.
    omf::Bytes big;
    for (int i = 0; i < 2000; ++i) {
        omf::Bytes m = object("BIG" + std::to_string(i), i % 3 ? "CLIPPER520" : "CLIPPER501");
        big.insert(big.end(), m.begin(), m.end());
    }
    box.write("A0.LIB", big);
    for (int i = 1; i < 60; ++i) {
        omf::Bytes lib;
        for (int k = 0; k < i % 7 + 1; ++k) {
            omf::Bytes m = object("M" + std::to_string(i) + "_" + std::to_string(k),
                                  (i + k) % 2 ? "CLIPPER501" : "CLIPPER520");
            lib.insert(lib.end(), m.begin(), m.end());
        }
        box.write((i % 2 ? "O" : "L") + std::to_string(i) + (i % 2 ? ".OBJ" : ".LIB"), lib);
    }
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
    write_sparse_library(box, "BIG.LIB", off_t{1} << 32, "FIRST", "LAST");
    for (int i = 0; i < 20; ++i)
        box.write("S" + std::to_string(i) + ".OBJ", object("S" + std::to_string(i), "CLIPPER520"));
    // Esc once the large file's first line is out: the later files have been
    // scanned ahead by then, the large one is still being read.
    PtyRun r = run_in_pty({"BIG.LIB;S*.OBJ"}, box.dir, {{"BIG.LIB :5.01    : FIRST", "\x1b", 100}},
                          false, {"KESTROM_THREADS=8"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.screen.find("LAST"), std::string::npos);
    EXPECT_NE(r.screen.find("BIG.LIB : (5.01 OBJs:1)  (5.2 OBJs:0)"), std::string::npos);
    for (int i = 0; i < 20; ++i) {
        std::string line = "S" + std::to_string(i) + ".OBJ";
        line.resize(8, ' ');
        line += ":     5.2: S" + std::to_string(i);
        EXPECT_NE(r.screen.find(line), std::string::npos) << line;
    }
    EXPECT_TRUE(r.echo_restored);
}

TEST(Threads, AbortAtTheQuestionEndsTheRunWhileWorkersAreBusy) {
    Sandbox box;
    box.write("A.OBJ", object("A", "CLIPPER501"));
    for (int i = 0; i < 200; ++i)
        box.write("B" + std::to_string(i) + ".OBJ", object("B", "CLIPPER520"));
    box.write_text("RECOMP.BAT", "keep\r\n");
    // Standard input ends at the question: that is Esc.
    RunResult r = run_kestrom({"A.OBJ;B*.OBJ", "/BAT"}, with_threads(box.dir, 8));
    EXPECT_EQ(r.status, 2);
    const std::string ending =
        "RECOMP.BAT exists, Overwrite? (Y/N): \r\nKestrom aborted by user\r\n";
    ASSERT_GE(r.out.size(), ending.size());
    EXPECT_EQ(r.out.substr(r.out.size() - ending.size()), ending);
    EXPECT_EQ(r.out.find("B.OBJ"), std::string::npos);
    EXPECT_EQ(box.read("RECOMP.BAT"), "keep\r\n");
}

TEST(Threads, FileThatCannotBeOpenedEndsTheRunAtItsPlace) {
    SKIP_ON_WINDOWS("the fault interposer is a POSIX preload");
    Sandbox box;
    write_sparse_library(box, "A.LIB", off_t{1} << 28, "FIRST", "LAST");
    box.write("B.OBJ", object("B", "CLIPPER520"));
    box.write("C.OBJ", object("C", "CLIPPER520"));
    RunOptions o = with_threads(box.dir, 8);
    o.env.push_back("FAULT_OPEN_GONE=B.OBJ");
    o.env.push_back(std::string("LD_PRELOAD=") + FAULT_PRELOAD);
    o.env.push_back("ASAN_OPTIONS=verify_asan_link_order=0");
    RunResult r = run_kestrom({"A.LIB;B.OBJ;C.OBJ"}, o);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, banner_text() + dos_lines({"A.LIB :5.01    : FIRST", "A.LIB :     5.2: LAST",
                                                "A.LIB : (5.01 OBJs:1)  (5.2 OBJs:1)", "",
                                                "ERROR:Could not open B.OBJ"}));
}

TEST(Threads, FileGoneBetweenThePassesIsLeftOut) {
    SKIP_ON_WINDOWS("the fault interposer is a POSIX preload");
    // The first pass queues what it finds to be scanned; the second finds one
    // file fewer, and each file keeps its own lines.
    Sandbox box;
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
        ASSERT_FALSE(box.exists("M17.OBJ")) << threads;
        RunResult without = run_kestrom({"*.OBJ"}, with_threads(box.dir, 1));
        EXPECT_EQ(r.status, 0) << threads;
        EXPECT_EQ(r.out, without.out) << threads;
        EXPECT_EQ(r.out.find("MOD17"), std::string::npos) << threads;
        EXPECT_NE(r.out.find("M18.OBJ :     5.2: MOD18"), std::string::npos) << threads;
    }
}
