// The terminal under job control: Ctrl-Z and fg, bg, pagers, hang-ups and the
// signals that end a run, in bash on a pseudo-terminal where the shell matters.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <thread>
#include <unistd.h>

#include "support/fixtures.h"
#include "support/sandbox.h"

using namespace fixture;

namespace {
// A library with a module at its start and, when given, one at its very end,
// sparse in between: its scan lasts long enough to be interrupted.
void sparse_library(const Sandbox& box, const std::string& name, off_t size,
                    const omf::Bytes& last = {}) {
    omf::Module first{"FIRST", 501, 10, {"FIRST"}, true, false, 500, 1, 3};
    box.write_sparse(name, omf::module(first), size, last);
}

void pause_ms(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

bool wait_state(int pid, char state, int timeout_ms = 10000) {
    for (int waited = 0; waited < timeout_ms; waited += 10) {
        if (process_state(pid) == state) return true;
        pause_ms(10);
    }
    return false;
}

// The command that runs the tool, for the shell.
std::string tool() {
    return "'" + kestrom_path() + "'";
}
// Types the command, lets the run begin and stops it with SIGTSTP: its pid once
// it is stopped and the shell's prompt is back, else -1.
int run_then_stop(Shell& sh, const std::string& command) {
    sh.type(command + "\r");
    int pid = sh.child("kestrom");
    if (pid <= 0) return -1;
    pause_ms(200);
    kill(pid, SIGTSTP);
    return wait_state(pid, 'T') && sh.wait_prompt() ? pid : -1;
}
} // namespace

TEST(JobControl, CtrlZAtThePromptThenFg) {
    SKIP_ON_WINDOWS("POSIX job control");
    Sandbox box;
    box.write("A.OBJ", object("A", "CLIPPER520"));
    Shell sh(box.dir);
    sh.type(tool() + "\r");
    ASSERT_TRUE(sh.wait_for("File Names (wildcards ok): "));
    int pid = sh.child("kestrom");
    ASSERT_GT(pid, 0);
    sh.type("\x1a");
    ASSERT_TRUE(sh.wait_prompt()) << sh.screen;
    ASSERT_TRUE(wait_state(pid, 'T'));
    // Stopped means no processor time at all.
    long before = process_cpu_ticks(pid);
    pause_ms(300);
    EXPECT_EQ(process_cpu_ticks(pid), before);
    EXPECT_EQ(process_state(pid), 'T');
    sh.type("fg\r");
    ASSERT_TRUE(sh.wait_for(kestrom_path()));
    pause_ms(100);
    sh.type("A.OBJ\r");
    ASSERT_TRUE(sh.wait_for("A.OBJ :     5.2: A")) << sh.screen;
    ASSERT_TRUE(sh.wait_for("Finished..."));
    ASSERT_TRUE(sh.wait_prompt());
    sh.type("echo status=$?\r");
    EXPECT_TRUE(sh.wait_for("status=0"));
}

TEST(JobControl, StopAndContinueDuringAScanChangeNothing) {
    SKIP_ON_WINDOWS("POSIX job control");
    Sandbox box;
    sparse_library(box, "BIG.LIB", off_t{1} << 32, object("LAST", "CLIPPER520"));
    box.write("NEXT.LIB", object("N", "CLIPPER501"));
    RunResult plain = run_kestrom({"BIG.LIB;NEXT.LIB"}, {box.dir});
    ASSERT_EQ(plain.status, 0);
    ASSERT_NE(plain.out.find("LAST"), std::string::npos);

    Shell sh(box.dir);
    ASSERT_GT(run_then_stop(sh, tool() + " 'BIG.LIB;NEXT.LIB' > out.txt"), 0);
    sh.type("fg\r");
    ASSERT_TRUE(sh.wait_prompt(60000));
    sh.type("echo status=$?\r");
    EXPECT_TRUE(sh.wait_for("status=0"));
    EXPECT_EQ(box.read("out.txt"), plain.out);
}

TEST(JobControl, StopAtTheQuestionThenFgAndY) {
    SKIP_ON_WINDOWS("POSIX job control");
    Sandbox box;
    box.write("MAIN.OBJ", object("MAIN", "CLIPPER501"));
    box.write_text("RECOMP.BAT", "old\r\n");
    Shell sh(box.dir);
    sh.type("stty -g > before.txt\r");
    ASSERT_TRUE(sh.wait_prompt());
    sh.type(tool() + " MAIN.OBJ /BAT\r");
    ASSERT_TRUE(sh.wait_for("Overwrite? (Y/N): "));
    int pid = sh.child("kestrom");
    ASSERT_GT(pid, 0);
    kill(pid, SIGTSTP);
    ASSERT_TRUE(wait_state(pid, 'T'));
    ASSERT_TRUE(sh.wait_prompt());
    // The shell's own settings while the tool is stopped are the user's.
    sh.type("stty -g > stopped.txt\r");
    ASSERT_TRUE(sh.wait_prompt());
    sh.type("fg\r");
    ASSERT_TRUE(sh.wait_for(kestrom_path()));
    pause_ms(200);
    sh.type("y");
    ASSERT_TRUE(sh.wait_for("MAIN.OBJ :5.01    : MAIN")) << sh.screen;
    ASSERT_TRUE(sh.wait_prompt());
    sh.type("echo status=$?; stty -g > after.txt\r");
    EXPECT_TRUE(sh.wait_for("status=0"));
    ASSERT_TRUE(sh.wait_prompt());
    EXPECT_NE(box.read("RECOMP.BAT").find("CLIPPER MAIN\r\n"), std::string::npos);
    EXPECT_EQ(box.read("after.txt"), box.read("before.txt"));
    EXPECT_EQ(box.read("stopped.txt"), box.read("before.txt"));
}

TEST(JobControl, CtrlZTypedAtTheQuestionStopsTheTool) {
    SKIP_ON_WINDOWS("POSIX job control");
    Sandbox box;
    box.write("MAIN.OBJ", object("MAIN", "CLIPPER501"));
    box.write_text("RECOMP.BAT", "old\r\n");
    Shell sh(box.dir);
    sh.type(tool() + " MAIN.OBJ /BAT\r");
    ASSERT_TRUE(sh.wait_for("Overwrite? (Y/N): "));
    int pid = sh.child("kestrom");
    ASSERT_GT(pid, 0);
    sh.type("\x1a");
    ASSERT_TRUE(wait_state(pid, 'T'));
    ASSERT_TRUE(sh.wait_prompt());
    sh.type("fg\r");
    ASSERT_TRUE(sh.wait_for(kestrom_path()));
    pause_ms(200);
    sh.type("n");
    ASSERT_TRUE(sh.wait_prompt());
    sh.type("echo status=$?\r");
    EXPECT_TRUE(sh.wait_for("status=0"));
    EXPECT_EQ(box.read("RECOMP.BAT"), "old\r\n");
}

TEST(JobControl, BgAfterAStopNeverStopsAgain) {
    SKIP_ON_WINDOWS("POSIX job control");
    Sandbox box;
    sparse_library(box, "BIG.LIB", off_t{1} << 32, object("LAST", "CLIPPER520"));
    Shell sh(box.dir);
    sh.type("stty -g > before.txt\r");
    ASSERT_TRUE(sh.wait_prompt());
    ASSERT_GT(run_then_stop(sh, tool() + " BIG.LIB > out.txt"), 0);
    sh.type("bg\r");
    ASSERT_TRUE(sh.wait_prompt());
    sh.type("wait %1; echo status=$?\r");
    EXPECT_TRUE(sh.wait_for("status=0", 60000)) << sh.screen;
    ASSERT_TRUE(sh.wait_prompt());
    sh.type("stty -g > after.txt\r");
    ASSERT_TRUE(sh.wait_prompt());
    EXPECT_EQ(sh.screen.find("Stopped", sh.screen.find("bg\r")), std::string::npos) << sh.screen;
    EXPECT_NE(box.read("out.txt").find("BIG.LIB : (5.01 OBJs:1)  (5.2 OBJs:1)"), std::string::npos);
    EXPECT_EQ(box.read("after.txt"), box.read("before.txt"));
}

TEST(JobControl, PagerSettingsWin) {
    SKIP_ON_WINDOWS("POSIX terminals");
    if (access("/usr/bin/less", X_OK) != 0) GTEST_SKIP() << "less is not installed";
    Sandbox box;
    std::vector<omf::Bytes> modules;
    for (int i = 0; i < 400; ++i)
        modules.push_back(object("M" + std::to_string(i), i % 2 ? "CLIPPER501" : "CLIPPER520"));
    omf::Bytes lib;
    for (const auto& m : modules)
        lib.insert(lib.end(), m.begin(), m.end());
    box.write("BIG.LIB", lib);
    box.write("MAIN.OBJ", object("MAIN", "CLIPPER501"));
    box.write_text("RECOMP.BAT", "old\r\n");

    Shell sh(box.dir);
    sh.type("stty -g > before.txt\r");
    ASSERT_TRUE(sh.wait_prompt());
    // q at once, on the first page.
    sh.type(tool() + " BIG.LIB | less\r");
    ASSERT_TRUE(sh.wait_for("Kestrom - Checks"));
    sh.type("q");
    ASSERT_TRUE(sh.wait_prompt());
    sh.type("stty -g > after.txt\r");
    ASSERT_TRUE(sh.wait_prompt());
    EXPECT_EQ(box.read("after.txt"), box.read("before.txt"));

    // With the question: Y typed to the tool, which may have to share the keys
    // with the pager; then q. The tool starts once the pager has the terminal:
    // a pager that starts after the question was put saves the tool's key mode
    // as the terminal's own and puts it back when it quits, which no tool can
    // prevent.
    sh.type("(while [ ! -e go ]; do sleep 0.02; done; " + tool() +
            " 'MAIN.OBJ;BIG.LIB' /BAT) | less\r");
    // less sets its own mode before it sends the terminal's init string.
    ASSERT_TRUE(sh.wait_for("\x1b[?1049h"));
    box.write_text("go", "");
    ASSERT_TRUE(sh.wait_for("Overwrite? (Y/N): "));
    for (int i = 0; i < 50 && box.read("RECOMP.BAT") == "old\r\n"; ++i) {
        sh.type("Y");
        pause_ms(100);
    }
    EXPECT_NE(box.read("RECOMP.BAT"), "old\r\n");
    bool back = false;
    for (int i = 0; i < 50 && !back; ++i) {
        sh.type("q");
        back = sh.wait_for(Shell::prompt, 200);
    }
    ASSERT_TRUE(back);
    sh.type("stty -g > after.txt\r");
    ASSERT_TRUE(sh.wait_prompt());
    EXPECT_EQ(box.read("after.txt"), box.read("before.txt"));
}

TEST(JobControl, HangUpAtTheQuestion) {
    SKIP_ON_WINDOWS("POSIX signals");
    Sandbox box;
    box.write("MAIN.OBJ", object("MAIN", "CLIPPER501"));
    box.write_text("RECOMP.BAT", "keep\r\n");
    auto start = std::chrono::steady_clock::now();
    PtyRun r = run_in_pty({"MAIN.OBJ", "/BAT"}, box.dir, {{"Overwrite? (Y/N): ", "", 100}}, false,
                          {}, SIGHUP);
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(r.status, 128 + SIGHUP);
    EXPECT_LT(took, std::chrono::seconds(2));
    EXPECT_TRUE(r.echo_restored);
    EXPECT_EQ(box.read("RECOMP.BAT"), "keep\r\n");
}

TEST(JobControl, EndingSignalsRestoreTheTerminal) {
    SKIP_ON_WINDOWS("POSIX signals");
    Sandbox box;
    sparse_library(box, "BIG.LIB", off_t{1} << 36);
    for (int sig : {SIGQUIT, SIGALRM, SIGUSR1, SIGUSR2, SIGVTALRM, SIGPROF}) {
        PtyRun r = run_in_pty({"BIG.LIB"}, box.dir, {{"BIG.LIB :5.01    : FIRST", "", 200}}, false,
                              {}, sig);
        EXPECT_EQ(r.status, 128 + sig) << sig;
        EXPECT_TRUE(r.echo_restored) << sig;
    }
}

TEST(JobControl, TermDuringAScanKeepsTheReportWrittenOnce) {
    SKIP_ON_WINDOWS("POSIX signals");
    Sandbox box;
    box.write("A.OBJ", object("A", "CLIPPER501"));
    sparse_library(box, "BIG.LIB", off_t{1} << 36);
    // Redirected, the first file's line waits in the buffer when the signal comes.
    PtyRun r = run_in_pty({"A.OBJ;BIG.LIB"}, box.dir, {{"", "", 500}}, true, {}, SIGTERM);
    EXPECT_EQ(r.status, 128 + SIGTERM);
    EXPECT_EQ(r.stdout_file_bytes,
              banner_text() + dos_lines({"A.OBJ   :5.01    : A", "BIG.LIB :5.01    : FIRST"}));
}

TEST(JobControl, QuestionShownOnTheTerminalWhenTheReportIsRedirected) {
    SKIP_ON_WINDOWS("POSIX terminals");
    Sandbox box;
    box.write("MAIN.OBJ", object("MAIN", "CLIPPER501"));
    box.write_text("RECOMP.BAT", "old\r\n");
    PtyRun r = run_in_pty({"MAIN.OBJ", "/BAT"}, box.dir, {{"Overwrite? (Y/N): ", "y", 100}}, true);
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.screen.find("RECOMP.BAT exists, Overwrite? (Y/N): \r\n"), std::string::npos);
    // Standard output gets the question as before, and nothing else changes.
    EXPECT_EQ(r.stdout_file_bytes,
              banner_text() +
                  dos_lines({"Creating recompilation batch file: RECOMP.BAT",
                             "RECOMP.BAT exists, Overwrite? (Y/N): ", "MAIN.OBJ :5.01    : MAIN"}) +
                  closing_lines());
    EXPECT_NE(box.read("RECOMP.BAT").find("CLIPPER MAIN"), std::string::npos);
}

TEST(JobControl, EscDuringTheDeeperNameSearchEndsThatFileOnly) {
    SKIP_ON_WINDOWS("Wine's terminal console holds a lone Esc");
    Sandbox box;
    // One marker far behind its header: the search back to it is long.
    const off_t at = off_t{1} << 32;
    box.write_sparse("DEEP.OBJ", theadr("FAR"), at, bytes("CLIPPER501"));
    box.write("NEXT.LIB", cat({object("N1", "CLIPPER520"), object("N2", "CLIPPER501")}));
    // Esc once the forward search has read past the marker and the search
    // back to its header is under way.
    auto in_the_deeper_search = [&](int pid) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (process_bytes_read(pid) >= 0 && process_bytes_read(pid) < at + (off_t{64} << 20) &&
               std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    };
    PtyRun r =
        run_in_pty({"DEEP.OBJ;NEXT.LIB"}, box.dir, {{"", "\x1b", 0, in_the_deeper_search}}, false);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.screen.find("FAR"), std::string::npos) << r.screen;
    EXPECT_NE(r.screen.find("NEXT.LIB :     5.2: N1"), std::string::npos);
    EXPECT_NE(r.screen.find("NEXT.LIB : (5.01 OBJs:1)  (5.2 OBJs:1)"), std::string::npos);
    EXPECT_TRUE(r.echo_restored);
}

TEST(JobControl, LargeRedirectedReportKeepsEveryLineEnd) {
    Sandbox box;
    omf::Bytes lib;
    std::vector<std::string> names;
    for (int i = 0; i < 3000; ++i) {
        names.push_back("MODULE" + std::to_string(i));
        omf::Bytes m = object(names.back(), "CLIPPER520");
        lib.insert(lib.end(), m.begin(), m.end());
    }
    for (const char* dir : {"a", "ab", "abc", "abcdefg"}) {
        box.mkdir(dir);
        box.write(std::string(dir) + "/BIG.LIB", lib);
        const std::string path = host_dirs(std::string(dir) + "/BIG.LIB");
        std::vector<std::string> lines;
        for (const auto& n : names)
            lines.push_back(path + " :     5.2: " + n);
        lines.push_back(path + " : (5.01 OBJs:0)  (5.2 OBJs:3000)");
        lines.push_back("");
        RunResult r = run_kestrom({host_dirs(std::string(dir) + "/*.LIB")}, {box.dir});
        ASSERT_GT(r.out.size(), 64u * 1024);
        EXPECT_EQ(r.out, banner_text() + dos_lines(lines) + closing_lines()) << dir;
    }
}
