// The terminal under job control: Ctrl-Z and fg, bg, pagers, hang-ups and the
// signals that end a run, in bash on a pseudo-terminal where the shell matters.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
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
    for (int waited = 0; waited < timeout_ms * 10; ++waited) {
        if (process_state(pid) == state) return true;
        usleep(100);
    }
    return false;
}

// A library of n small modules, 5.01 and 5.2 in turn: a report far larger
// than a pipe holds.
omf::Bytes library_of(int n) {
    omf::Bytes lib;
    for (int i = 0; i < n; ++i) {
        omf::Bytes m = object("M" + std::to_string(i), i % 2 ? "CLIPPER501" : "CLIPPER520");
        lib.insert(lib.end(), m.begin(), m.end());
    }
    return lib;
}

// The signals a process blocks, from /proc (its main thread's), or "".
std::string blocked_signals(int pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(f, line);)
        if (line.rfind("SigBlk:", 0) == 0) return line.substr(7);
    return "";
}

// Waits until a process catches SIGTSTP: the tool's handlers are in place, so
// a stop is the tool's own and not the default one of a process just started.
bool catches_stops(int pid, int timeout_ms = 10000) {
    for (int waited = 0; waited < timeout_ms; waited += 5) {
        std::ifstream f("/proc/" + std::to_string(pid) + "/status");
        for (std::string line; std::getline(f, line);)
            if (line.rfind("SigCgt:", 0) == 0 &&
                (std::stoull(line.substr(7), nullptr, 16) >> (SIGTSTP - 1) & 1) != 0)
                return true;
        pause_ms(5);
    }
    return false;
}

// Waits until a process has written nothing for a while: it waits on its output.
bool writes_stalled(int pid, int timeout_ms = 20000) {
    long long last = -2;
    int still = 0;
    for (int waited = 0; waited < timeout_ms; waited += 20) {
        long long now = process_bytes_written(pid);
        if (now < 0) return false;
        still = now == last ? still + 20 : 0;
        if (still >= 300) return true;
        last = now;
        pause_ms(20);
    }
    return false;
}

// A FIFO that the test holds open for reading and reads nothing from, one
// page large: the tool's first block goes out in part, then its write waits.
struct StalledFifo {
    explicit StalledFifo(const Sandbox& box) : path(box.path("out.fifo")) {
        if (mkfifo(path.c_str(), 0644) != 0) return;
        fd = open(path.c_str(), O_RDONLY | O_NONBLOCK);
        if (fd >= 0) fcntl(fd, F_SETPIPE_SZ, 4096);
    }
    ~StalledFifo() {
        if (fd >= 0) close(fd);
    }
    int queued() const {
        int n = -1;
        return ioctl(fd, FIONREAD, &n) == 0 ? n : -1;
    }
    // Waits until the tool has filled the FIFO and its write waits.
    bool full(int pid) const {
        for (int waited = 0; waited < 20000; waited += 10) {
            if (queued() == 4096 && process_state(pid) == 'S') return true;
            pause_ms(10);
        }
        return false;
    }
    // Reads everything until the writer has closed it.
    std::string drain() const {
        fcntl(fd, F_SETFL, 0);
        std::string all;
        char buf[65536];
        for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;)
            all.append(buf, static_cast<std::size_t>(n));
        return all;
    }
    std::string path;
    int fd = -1;
};

// Waits up to timeout_ms for the process to end while taking what it writes
// to the terminal: its status, or -1.
int wait_for_exit_draining(int pid, int master, std::string& screen, int timeout_ms) {
    for (int waited = 0; waited < timeout_ms; waited += 10) {
        char buf[4096];
        for (ssize_t n; (n = read(master, buf, sizeof buf)) > 0;)
            screen.append(buf, static_cast<std::size_t>(n));
        int status = wait_for_exit(pid, 0);
        if (status >= 0) return status;
        pause_ms(10);
    }
    kill(pid, SIGKILL);
    wait_for_exit(pid, 5000);
    return -1;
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

TEST(JobControl, EscStillSkipsAfterAStopThenBgThenFg) {
    SKIP_ON_WINDOWS("POSIX job control");
    Sandbox box;
    sparse_library(box, "BIG.LIB", off_t{1} << 36, object("LAST", "CLIPPER520"));
    box.write("NEXT.LIB", object("N", "CLIPPER501"));
    Shell sh(box.dir);
    ASSERT_GT(run_then_stop(sh, tool() + " 'BIG.LIB;NEXT.LIB' > out.txt"), 0);
    sh.type("bg\r");
    ASSERT_TRUE(sh.wait_prompt());
    // A job that runs in the background is brought back without a SIGCONT:
    // the key mode must come back all the same.
    sh.type("fg\r");
    // The shell names the job once it has given it the terminal; until then
    // the mode on the terminal is the shell's own line editor's.
    ASSERT_TRUE(sh.wait_for("> out.txt"));
    bool key_mode = false;
    for (int waited = 0; waited < 10000 && !key_mode; waited += 10) {
        struct termios t;
        key_mode = tcgetattr(sh.master, &t) == 0 && (t.c_lflag & ICANON) == 0;
        if (!key_mode) pause_ms(10);
    }
    ASSERT_TRUE(key_mode) << "the scan's key mode was not applied again after fg";
    sh.type("\x1b");
    ASSERT_TRUE(sh.wait_prompt(60000));
    const std::string out = box.read("out.txt");
    EXPECT_EQ(out.find("LAST"), std::string::npos) << out;
    EXPECT_NE(out.find("NEXT.LIB : (5.01 OBJs:1)  (5.2 OBJs:0)"), std::string::npos) << out;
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

    // With the question, the tool starting once the pager has the terminal in
    // its own mode: the pager's keys stay the pager's, the question is not
    // asked, and q leaves the terminal as it was.
    sh.type("(while [ ! -e go ]; do sleep 0.02; done; " + tool() +
            " 'MAIN.OBJ;BIG.LIB' /BAT 2> err.txt) | less\r");
    // less sets its own mode before it sends the terminal's init string.
    ASSERT_TRUE(sh.wait_for("\x1b[?1049h"));
    box.write_text("go", "");
    ASSERT_TRUE(sh.wait_for("Overwrite? (Y/N): "));
    sh.type("Y");
    for (int i = 0; i < 100 && box.read("err.txt").empty(); ++i)
        pause_ms(50);
    EXPECT_NE(box.read("err.txt").find("RECOMP.BAT exists and was kept"), std::string::npos);
    EXPECT_EQ(box.read("RECOMP.BAT"), "old\r\n");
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

// The words as execv takes them; they must outlive the result.
std::vector<char*> argv_of(std::vector<std::string>& words) {
    std::vector<char*> argv;
    for (auto& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    return argv;
}

// In the child of a job controller on a pseudo-terminal: the command in a
// process group of its own that holds the terminal's foreground, in the box.
[[noreturn]] void exec_in_foreground(const Sandbox& box, std::vector<char*>& argv) {
    setpgid(0, 0);
    tcsetpgrp(0, getpid());
    signal(SIGTTOU, SIG_DFL);
    if (chdir(box.dir.c_str()) != 0) _exit(126);
    setenv("TERM", "xterm", 1);
    setenv("LC_ALL", "C.UTF-8", 1);
    execv(argv[0], argv.data());
    _exit(127);
}

// The question waits with the report redirected, under a job controller of
// its own on a pseudo-terminal (a shell that survives the hang-up to tell how
// its job ended), when the terminal goes: its master closed. The tool's
// status as in RunResult, or -1; its standard output and error in the files.
int hang_up_at_the_question(const Sandbox& box, bool sighup_ignored) {
    std::vector<std::string> words = {kestrom_path(), "MAIN.OBJ", "/BAT"};
    std::vector<char*> argv = argv_of(words);
    const std::string out = box.path("out.txt"), err = box.path("err.txt");
    int master = -1;
    struct winsize ws {
        24, 80, 0, 0
    };
    pid_t controller = forkpty(&master, nullptr, nullptr, &ws);
    if (controller < 0) return -1;
    if (controller == 0) {
        signal(SIGTTOU, SIG_IGN);
        signal(SIGHUP, SIG_IGN);
        pid_t pid = fork();
        if (pid == 0) {
            if (!sighup_ignored) signal(SIGHUP, SIG_DFL);
            int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(o, 1);
            dup2(e, 2);
            exec_in_foreground(box, argv);
        }
        setpgid(pid, pid);
        tcsetpgrp(0, pid);
        int wstatus = 0;
        if (waitpid(pid, &wstatus, 0) != pid) _exit(255);
        _exit(WIFSIGNALED(wstatus) ? 128 + WTERMSIG(wstatus) : WEXITSTATUS(wstatus));
    }
    std::string screen;
    bool asked = false;
    for (int waited = 0; waited < 20000 && !asked; waited += 10) {
        struct pollfd p {
            master, POLLIN, 0
        };
        char buf[4096];
        if (poll(&p, 1, 10) > 0) {
            ssize_t n = read(master, buf, sizeof buf);
            if (n <= 0) break;
            screen.append(buf, static_cast<std::size_t>(n));
        }
        asked = screen.find("Overwrite? (Y/N): ") != std::string::npos;
    }
    // The question waits for its key in the key mode.
    pause_ms(200);
    close(master);
    int status = wait_for_exit(controller, 10000);
    if (status < 0) kill(controller, SIGKILL), wait_for_exit(controller, 5000);
    return asked ? status : -1;
}

TEST(JobControl, TerminalGoneAtTheQuestionIsNoAnswer) {
    SKIP_ON_WINDOWS("POSIX terminals");
    for (bool ignored : {false, true}) {
        Sandbox box;
        box.write("MAIN.OBJ", object("MAIN", "CLIPPER501"));
        box.write_text("RECOMP.BAT", "keep\r\n");
        int status = hang_up_at_the_question(box, ignored);
        // The hang-up's own signal ends the run; under nohup the read that
        // ends does, with status 1 and why. Never "aborted by user".
        EXPECT_EQ(status, ignored ? 1 : 128 + SIGHUP) << ignored;
        EXPECT_EQ(box.read("out.txt"),
                  banner_text() + dos_lines({"Creating recompilation batch file: RECOMP.BAT"}) +
                      "RECOMP.BAT exists, Overwrite? (Y/N): ")
            << ignored;
        EXPECT_EQ(box.read("err.txt"), ignored ? "kestrom: the terminal is gone\n" : "") << ignored;
        EXPECT_EQ(box.read("RECOMP.BAT"), "keep\r\n") << ignored;
    }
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
    // Redirected, the first file's line waits in the buffer when the signal
    // comes, once the scan has read a gigabyte past the library's first module.
    auto well_into_the_library = [](int pid) {
        for (int waited = 0; waited < 20000 && process_bytes_read(pid) < (1LL << 30); waited += 5)
            pause_ms(5);
    };
    PtyRun r = run_in_pty({"A.OBJ;BIG.LIB"}, box.dir, {{"", "", 0, well_into_the_library}}, true,
                          {}, SIGTERM);
    EXPECT_EQ(r.status, 128 + SIGTERM);
    EXPECT_EQ(r.stdout_file_bytes,
              banner_text() + dos_lines({"A.OBJ   :5.01    : A", "BIG.LIB :5.01    : FIRST"}));
}

TEST(JobControl, PromptShownOnTheTerminalWhenTheReportIsRedirected) {
    SKIP_ON_WINDOWS("POSIX terminals");
    Sandbox box;
    box.write("MAIN.OBJ", object("MAIN", "CLIPPER501"));
    PtyRun r = run_in_pty({}, box.dir, {{"File Names (wildcards ok): ", "main.obj\r", 100}}, true);
    EXPECT_EQ(r.status, 0);
    // The report's own line ends after the prompt: the terminal's echo of
    // Enter does not reach the file.
    EXPECT_EQ(r.stdout_file_bytes, banner_text() + "    File Names (wildcards ok): \r\n" +
                                       dos_lines({"MAIN.OBJ :5.01    : MAIN"}) + closing_lines());
}

TEST(JobControl, PromptInAPipelineIsNotAsked) {
    SKIP_ON_WINDOWS("POSIX job control");
    Sandbox box;
    box.write("MAIN.OBJ", object("MAIN", "CLIPPER501"));
    Shell sh(box.dir);
    sh.type("stty -g > before.txt\r");
    ASSERT_TRUE(sh.wait_prompt());
    // The pager's keys are not the prompt's: the run goes on as after Enter.
    sh.type(tool() + " | cat > out.txt; echo status=$?\r");
    ASSERT_TRUE(sh.wait_for("status=0", 10000)) << sh.screen;
    EXPECT_NE(sh.screen.find("kestrom: the file names were not asked: standard output is a pipe"),
              std::string::npos)
        << sh.screen;
    ASSERT_TRUE(sh.wait_prompt());
    sh.type("stty -g > after.txt\r");
    ASSERT_TRUE(sh.wait_prompt());
    EXPECT_EQ(box.read("out.txt"), banner_text() + "    File Names (wildcards ok): \r\n" +
                                       dos_lines({"MAIN.OBJ :5.01    : MAIN"}) + closing_lines());
    EXPECT_EQ(box.read("after.txt"), box.read("before.txt"));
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

TEST(JobControl, CtrlZInAPagerStopsAToolWaitingOnThePipe) {
    SKIP_ON_WINDOWS("POSIX job control");
    if (access("/usr/bin/less", X_OK) != 0) GTEST_SKIP() << "less is not installed";
    Sandbox box;
    box.write("HUGE.LIB", library_of(20000));
    Shell sh(box.dir);
    sh.type("stty -g > before.txt\r");
    ASSERT_TRUE(sh.wait_prompt());
    sh.type(tool() + " HUGE.LIB 2> err.txt | less\r");
    ASSERT_TRUE(sh.wait_for("HUGE.LIB :"));
    int pid = sh.child("kestrom");
    int pager = sh.child("less");
    ASSERT_GT(pid, 0);
    ASSERT_GT(pager, 0);
    // The pager has its first page and reads no more: the tool waits in a write.
    ASSERT_TRUE(writes_stalled(pid));
    sh.type("\x1a");
    ASSERT_TRUE(sh.wait_prompt(5000)) << "the shell did not get the terminal back";
    EXPECT_TRUE(wait_state(pid, 'T', 2000));
    EXPECT_TRUE(wait_state(pager, 'T', 2000));
    sh.type("fg\r");
    ASSERT_TRUE(wait_state(pid, 'S'));
    pause_ms(300);
    bool back = false;
    for (int i = 0; i < 50 && !back; ++i) {
        sh.type("q");
        back = sh.wait_for(Shell::prompt, 200);
    }
    ASSERT_TRUE(back) << sh.screen;
    sh.type("stty -g > after.txt\r");
    ASSERT_TRUE(sh.wait_prompt());
    EXPECT_EQ(box.read("after.txt"), box.read("before.txt"));
    // The pager quit before the report's end: a reader that has gone is told nothing.
    EXPECT_EQ(box.read("err.txt"), "");
}

TEST(JobControl, StopAndContinueWhileTheOutputWaits) {
    SKIP_ON_WINDOWS("FIFOs and POSIX signals");
    Sandbox box;
    box.write("HUGE.LIB", library_of(20000));
    RunResult plain = run_kestrom({"HUGE.LIB"}, {box.dir});
    ASSERT_EQ(plain.status, 0);
    StalledFifo fifo(box);
    ASSERT_GE(fifo.fd, 0);
    RunOptions o(box.dir);
    o.stdin_null = true;
    o.stdout_path = fifo.path;
    SpawnedRun run = spawn_kestrom({"HUGE.LIB"}, o);
    close(run.stdin_fd);
    ASSERT_TRUE(fifo.full(run.pid));
    const std::string mask = blocked_signals(run.pid);
    ASSERT_NE(mask, "");
    // Twice: a stop and continue leaves the signal mask as it found it, so the
    // second Ctrl-Z stops the tool as the first did.
    for (int round = 0; round < 2; ++round) {
        kill(run.pid, SIGTSTP);
        EXPECT_TRUE(wait_state(run.pid, 'T', 1000)) << round;
        kill(run.pid, SIGCONT);
        EXPECT_TRUE(wait_state(run.pid, 'S', 1000)) << round;
        bool same = false;
        for (int i = 0; i < 100 && !same; ++i, pause_ms(10))
            same = blocked_signals(run.pid) == mask;
        EXPECT_TRUE(same) << round << ": " << blocked_signals(run.pid) << " against " << mask;
    }
    // The write goes on with the bytes still pending: none twice, none lost.
    std::string out = fifo.drain();
    int status = wait_for_exit(run.pid, 20000);
    if (status < 0) kill(run.pid, SIGKILL), wait_for_exit(run.pid, 5000);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(out == plain.out) << out.size() << " bytes against " << plain.out.size();
}

TEST(JobControl, StopWhileTheReportWaitsOnAFullPipeLosesNothing) {
    SKIP_ON_WINDOWS("POSIX job control");
    Sandbox box;
    // A first block that fills the pipe, the rest of the report pending while
    // a long scan goes on: the stop's flush finds no room and writes nothing,
    // which is no failure.
    box.write("HUGE.LIB", library_of(4000));
    sparse_library(box, "BIG.LIB", off_t{1} << 33, object("LAST", "CLIPPER520"));
    RunResult plain = run_kestrom({"HUGE.LIB;BIG.LIB"}, {box.dir});
    ASSERT_EQ(plain.status, 0);
    ASSERT_GT(plain.out.size(), 100000u);
    Shell sh(box.dir);
    sh.type(tool() + " 'HUGE.LIB;BIG.LIB' 2> err.txt | (while [ ! -e go ]; do sleep 0.05; done; " +
            "cat > out.txt)\r");
    int pid = sh.child("kestrom");
    ASSERT_GT(pid, 0);
    for (int waited = 0; waited < 20000 && process_bytes_read(pid) < (1LL << 30); waited += 5)
        pause_ms(5);
    ASSERT_GE(process_bytes_written(pid), 65536);
    sh.type("\x1a");
    ASSERT_TRUE(wait_state(pid, 'T'));
    ASSERT_TRUE(sh.wait_prompt()) << sh.screen;
    sh.type("fg\r");
    for (int waited = 0; waited < 10000 && process_state(pid) == 'T'; waited += 10)
        pause_ms(10);
    box.write_text("go", "");
    ASSERT_TRUE(sh.wait_prompt(60000)) << sh.screen;
    EXPECT_EQ(box.read("err.txt"), "");
    const std::string out = box.read("out.txt");
    EXPECT_TRUE(out == plain.out) << out.size() << " bytes against " << plain.out.size();
}

TEST(JobControl, StopsAnywhereInARunLeaveTheSignalMaskAsItWas) {
    SKIP_ON_WINDOWS("POSIX signals");
    Sandbox box;
    // Millions of report lines, most of the run spent printing them.
    box.write("L0.LIB", library_of(100000));
    for (int i = 1; i < 60; ++i)
        ASSERT_EQ(
            link(box.path("L0.LIB").c_str(), box.path("L" + std::to_string(i) + ".LIB").c_str()),
            0);
    RunOptions o(box.dir);
    o.stdin_null = true;
    o.stdout_path = "/dev/null";
    SpawnedRun run = spawn_kestrom({"*.LIB"}, o);
    close(run.stdin_fd);
    ASSERT_TRUE(catches_stops(run.pid));
    // The run starts with nothing blocked; stops that land in a scan, in a
    // line being printed or in a write each leave it so.
    const std::string nothing = "\t0000000000000000";
    int stops = 0;
    int status = -1;
    for (; stops < 100; ++stops) {
        status = wait_for_exit(run.pid, 0);
        if (status >= 0) break;
        kill(run.pid, SIGTSTP);
        if (!wait_state(run.pid, 'T', 1000)) {
            if (process_state(run.pid) == 'Z') break;
            ADD_FAILURE() << "stop " << stops
                          << " did not stop the run: " << process_state(run.pid);
            break;
        }
        kill(run.pid, SIGCONT);
        bool same = false;
        for (int i = 0; i < 500 && !same; ++i, usleep(1000))
            same = blocked_signals(run.pid) == nothing || process_state(run.pid) == 'Z';
        if (!same) {
            ADD_FAILURE() << "after stop " << stops << ": " << blocked_signals(run.pid);
            break;
        }
        usleep(2000);
    }
    EXPECT_GT(stops, 10);
    if (status < 0) status = wait_for_exit(run.pid, 60000);
    if (status < 0) kill(run.pid, SIGKILL), wait_for_exit(run.pid, 5000);
    EXPECT_EQ(status, 0);
}

TEST(JobControl, EndingSignalsEndARunWhoseOutputWaits) {
    Sandbox box;
    box.write("HUGE.LIB", library_of(20000));
    const bool windows = testing_windows_build();
    if (windows) {
        // Wine turns SIGINT into a console control event (Ctrl-C); see that it
        // does here with a run that waits at its prompt for a line.
        SpawnedRun calm = spawn_kestrom({}, {box.dir});
        pause_ms(3000);
        kill(calm.pid, SIGINT);
        int status = wait_for_exit(calm.pid, 10000);
        close(calm.stdin_fd);
        if (status < 0) {
            kill(calm.pid, SIGKILL);
            wait_for_exit(calm.pid, 5000);
            GTEST_SKIP() << "Wine sends no console control event for SIGINT here";
        }
    }
    const std::vector<int> signals =
        windows ? std::vector<int>{SIGINT} : std::vector<int>{SIGINT, SIGTERM, SIGHUP};
    for (int sig : signals) {
        StalledFifo fifo(box);
        ASSERT_GE(fifo.fd, 0);
        RunOptions o(box.dir);
        o.stdin_null = true;
        o.stdout_path = fifo.path;
        SpawnedRun run = spawn_kestrom({"HUGE.LIB"}, o);
        close(run.stdin_fd);
        ASSERT_TRUE(fifo.full(run.pid)) << sig;
        // The write waits; the signal still ends the run, within a second.
        pause_ms(200);
        kill(run.pid, sig);
        int status = wait_for_exit(run.pid, 1000);
        if (status < 0) {
            kill(run.pid, SIGKILL);
            wait_for_exit(run.pid, 5000);
        }
        EXPECT_GE(status, 0) << "signal " << sig << " did not end the run";
        if (!windows) {
            EXPECT_EQ(status, 128 + sig);
        }
        unlink(fifo.path.c_str());
    }
}

TEST(JobControl, EndingSignalsEndARunWhoseTerminalTakesNothing) {
    SKIP_ON_WINDOWS("POSIX terminals");
    Sandbox box;
    box.write("HUGE.LIB", library_of(20000));
    for (int sig : {SIGTERM, SIGINT}) {
        // A terminal whose reader stopped reading (a hung emulator, a stalled
        // link): poll() still finds room for a byte, a larger write waits.
        int master = -1, slave = -1;
        ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
        RunOptions o(box.dir);
        o.stdin_null = true;
        o.stdout_path = ttyname(slave);
        SpawnedRun run = spawn_kestrom({"HUGE.LIB"}, o);
        close(run.stdin_fd);
        // Small reads for a while, then none: room for a few bytes at a time.
        for (int waited = 0; waited < 200; ++waited) {
            struct pollfd p {
                master, POLLIN, 0
            };
            char some[512];
            if (poll(&p, 1, 1) > 0 && read(master, some, sizeof some) < 0) break;
        }
        ASSERT_TRUE(writes_stalled(run.pid)) << sig;
        kill(run.pid, sig);
        int status = wait_for_exit(run.pid, 1000);
        if (status < 0) {
            kill(run.pid, SIGKILL);
            wait_for_exit(run.pid, 5000);
        }
        EXPECT_EQ(status, 128 + sig) << "signal " << sig << " did not end the run";
        close(slave);
        close(master);
    }
}

TEST(JobControl, QuestionInAPagerIsNotAsked) {
    SKIP_ON_WINDOWS("POSIX terminals");
    if (access("/usr/bin/less", X_OK) != 0) GTEST_SKIP() << "less is not installed";
    Sandbox box;
    box.write("A.OBJ", object("A", "CLIPPER501"));
    box.write("B.OBJ", object("B", "CLIPPER520"));
    box.write_text("RECOMP.BAT", "old\r\n");
    // Standard output as when N is the answer.
    RunResult n = run_kestrom({"*.OBJ", "/BAT"}, {box.dir, "n"});
    ASSERT_EQ(n.status, 0);
    ASSERT_EQ(box.read("RECOMP.BAT"), "old\r\n");

    Shell sh(box.dir);
    sh.type("stty -g > before.txt\r");
    ASSERT_TRUE(sh.wait_prompt());
    for (int run = 0; run < 20; ++run) {
        sh.type(tool() + " '*.OBJ' /BAT 2> err.txt | tee out.txt | less\r");
        ASSERT_TRUE(sh.wait_for("B.OBJ :     5.2: B")) << run;
        bool back = false;
        for (int i = 0; i < 50 && !back; ++i) {
            sh.type("q");
            back = sh.wait_for(Shell::prompt, 200);
        }
        ASSERT_TRUE(back) << run;
        sh.type("stty -g > after.txt\r");
        ASSERT_TRUE(sh.wait_prompt());
        EXPECT_EQ(box.read("after.txt"), box.read("before.txt")) << run;
        EXPECT_EQ(box.read("RECOMP.BAT"), "old\r\n") << run;
        EXPECT_EQ(box.read("out.txt"), n.out) << run;
        EXPECT_EQ(box.read("err.txt"),
                  "kestrom: RECOMP.BAT exists and was kept: standard output is a pipe; give /Y "
                  "to overwrite it\n")
            << run;
    }
    // An answer on standard input is read as before.
    sh.type("printf y | " + tool() + " '*.OBJ' /BAT | cat > out.txt; echo status=$?\r");
    ASSERT_TRUE(sh.wait_for("status=0"));
    ASSERT_TRUE(sh.wait_prompt());
    EXPECT_EQ(box.read("RECOMP.BAT"), batch_of({"CLIPPER A"}));
}

TEST(JobControl, LateContinueAtTheEndLeavesTheTerminalRestored) {
    SKIP_ON_WINDOWS("POSIX signals");
    Sandbox box;
    box.write("A.LIB", library_of(2000));
    // A SIGCONT just after the settings were put back must not apply the key
    // mode again: continues rain on the run to its very end.
    for (int round = 0; round < 40; ++round) {
        std::atomic<bool> done{false};
        std::thread rain;
        auto storm = [&](int pid) {
            rain = std::thread([&, pid] {
                // Some microseconds apart: more often, and the handler's
                // work would leave the run no time to go on.
                while (!done && kill(pid, SIGCONT) == 0) {
                    auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(30);
                    while (std::chrono::steady_clock::now() < until) {
                    }
                }
            });
        };
        PtyRun r = run_in_pty({"A.LIB"}, box.dir, {{"", "", 0, storm}}, false,
                              {"ASAN_OPTIONS=detect_leaks=0"});
        done = true;
        if (rain.joinable()) rain.join();
        EXPECT_EQ(r.status, 0) << round;
        EXPECT_TRUE(r.echo_restored) << round;
    }
}

TEST(JobControl, RunEndingInTheBackgroundLeavesTheTerminalAlone) {
    SKIP_ON_WINDOWS("POSIX job control");
    Sandbox box;
    sparse_library(box, "BIG.LIB", off_t{1} << 32, object("LAST", "CLIPPER520"));
    std::vector<std::string> words = {kestrom_path(), "BIG.LIB"};
    std::vector<char*> argv = argv_of(words);
    int master = -1;
    struct winsize ws {
        24, 80, 0, 0
    };
    // A job controller of its own: it hands the terminal to the tool, and once
    // the tool has set its key mode takes the foreground back without putting
    // any settings back, as a shell that keeps none would. Exit status 0: the
    // tool ended normally and left the terminal alone; 3: it was stopped (by
    // SIGTTOU); 6: it changed the settings from the background.
    pid_t controller = forkpty(&master, nullptr, nullptr, &ws);
    ASSERT_GE(controller, 0);
    if (controller == 0) {
        signal(SIGTTOU, SIG_IGN);
        pid_t pid = fork();
        if (pid == 0) exec_in_foreground(box, argv);
        setpgid(pid, pid);
        tcsetpgrp(0, pid);
        struct termios t;
        for (int i = 0; i < 1000; ++i) {
            if (tcgetattr(0, &t) == 0 && (t.c_lflag & ICANON) == 0) break;
            usleep(10000);
        }
        tcsetpgrp(0, getpgrp());
        int wstatus = 0;
        if (waitpid(pid, &wstatus, WUNTRACED) != pid) _exit(4);
        if (WIFSTOPPED(wstatus)) {
            kill(pid, SIGKILL);
            _exit(3);
        }
        if (!WIFEXITED(wstatus) || WEXITSTATUS(wstatus) != 0) _exit(5);
        // From the background the tool puts no settings back: the key mode it
        // set is still there for the controller to deal with.
        _exit(tcgetattr(0, &t) == 0 && (t.c_lflag & ICANON) == 0 ? 0 : 6);
    }
    fcntl(master, F_SETFL, O_NONBLOCK);
    std::string screen;
    int status = wait_for_exit_draining(controller, master, screen, 60000);
    close(master);
    EXPECT_EQ(status, 0) << screen;
    EXPECT_NE(screen.find("BIG.LIB : (5.01 OBJs:1)  (5.2 OBJs:1)"), std::string::npos) << screen;
}
