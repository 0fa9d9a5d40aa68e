/*
 * Runs the tool under test as a child process and gathers its output, exit status and terminal
 * state. Each launcher builds the argument list first, forks, and has the child put its signals,
 * descriptors, directory and environment in order before execv. One launcher captures everything
 * through pipes, one leaves the child running for the caller to signal and wait for, and one
 * scripts it on a pseudo-terminal; an interactive bash can also be driven the same way. Around
 * these stand a temporary directory for the files of a test, builders of expected text that follow
 * the build being tested, and readers of /proc that watch a live process.
 */
#include "support/sandbox.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <pty.h>
#include <sstream>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

Sandbox::Sandbox(const std::string& parent) {
    std::string tmpl =
        ((parent.empty() ? fs::temp_directory_path() : fs::path(parent)) / "kestrom-test-XXXXXX")
            .string();
    // mkdtemp replaces the six X's in place, so it needs the string's own writable buffer, and the
    // finished name is then read back from it.
    char* made = mkdtemp(tmpl.data());
    if (made == nullptr) throw std::runtime_error("mkdtemp failed");
    dir = made;
}

Sandbox::~Sandbox() {
    std::error_code ec;
    // Read-only entries made by a test must not stop the clean-up.
    for (auto& e : fs::recursive_directory_iterator(dir, ec))
        fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, ec);
    // The error goes to ec and is dropped: a directory that cannot be removed is left behind and
    // does not fail the test.
    fs::remove_all(dir, ec);
}

void Sandbox::write(const std::string& name, const omf::Bytes& bytes) const {
    if (!omf::write_file(path(name), bytes)) throw std::runtime_error("cannot write " + name);
}

// The file is the head at offset 0, a hole up to tail_at, then the tail. A head of 10 bytes,
// tail_at 1000000 and a tail of 4 give a size of 1000004 with hardly any disk used. With an empty
// tail the size is exactly tail_at. tail_at must not be below the head's size, or ftruncate cuts
// the head.
void Sandbox::write_sparse(const std::string& name, const omf::Bytes& head, long long tail_at,
                           const omf::Bytes& tail) const {
    int fd = open(path(name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // The chain stops at the first step that fails, and a short write counts as failure. The
    // descriptor is closed before the throw, so a failure does not leak it.
    bool ok = fd >= 0 &&
              ::write(fd, head.data(), head.size()) == static_cast<ssize_t>(head.size()) &&
              ftruncate(fd, static_cast<off_t>(tail_at)) == 0 &&
              (tail.empty() || pwrite(fd, tail.data(), tail.size(), static_cast<off_t>(tail_at)) ==
                                   static_cast<ssize_t>(tail.size()));
    if (fd >= 0) close(fd);
    if (!ok) throw std::runtime_error("cannot write " + name);
}

void Sandbox::write_text(const std::string& name, const std::string& text) const {
    std::ofstream f(path(name), std::ios::binary);
    f << text;
}

// A file that cannot be opened reads as an empty string, the same as an empty file; use exists()
// where the difference matters.
std::string Sandbox::read(const std::string& name) const {
    std::ifstream f(path(name), std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

bool Sandbox::exists(const std::string& name) const {
    return fs::exists(path(name));
}

void Sandbox::mkdir(const std::string& name) const {
    fs::create_directories(path(name));
}

// The environment is asked on every call and wins over the path compiled in, so one test binary
// can be pointed at another build.
std::string kestrom_path() {
    if (const char* exe = std::getenv("KESTROM_EXE")) return exe;
    return KESTROM_BINARY;
}

// Decided by the file name alone: a path ending in ".exe", in lower case, with something before
// it. The separator, line end and rule characters expected from the tool all follow from this
// answer.
bool testing_windows_build() {
    std::string exe = kestrom_path();
    return exe.size() > 4 && exe.compare(exe.size() - 4, 4, ".exe") == 0;
}

char separator() {
    return testing_windows_build() ? '\\' : '/';
}

std::string host_dirs(std::string text) {
    for (char& c : text)
        if (c == '/') c = separator();
    return text;
}

std::string eol() {
    return testing_windows_build() ? "\r\n" : "\n";
}

// Every piece between line feeds gets the build's line end, the last one too. "a\nb" gives two
// lines, but "a\n" also gives two, the second one blank, and an empty string gives one blank line;
// leave off the final line feed to avoid the extra line.
std::string host_lines(const std::string& lines) {
    std::string out;
    std::size_t at = 0;
    while (at <= lines.size()) {
        std::size_t end = lines.find('\n', at);
        if (end == std::string::npos) end = lines.size();
        out += lines.substr(at, end - at) + eol();
        at = end + 1;
    }
    return out;
}

// n counts characters, not bytes: the Windows form takes one byte each and the UTF-8 form three,
// so rule(79) is 79 bytes long for one build and 237 for the other.
std::string rule(int n) {
    std::string out;
    for (int i = 0; i < n; ++i)
        out += testing_windows_build() ? "\xC4" : "\xE2\x94\x80";
    return out;
}

namespace {
// Puts the command together as wrapper, runner from KESTROM_RUNNER, tool, arguments. Since execv
// makes no PATH search, whichever comes first must be a path that can be executed.
std::vector<char*> c_args(const std::vector<std::string>& args, std::vector<std::string>& store,
                          const std::vector<std::string>& wrapper = {},
                          const std::string& tool = {}) {
    store = wrapper;
    if (const char* runner = std::getenv("KESTROM_RUNNER")) store.push_back(runner);
    store.push_back(tool.empty() ? kestrom_path() : tool);
    for (const auto& a : args)
        store.push_back(a);
    // The pointers lead into the strings of store, so they are taken only once store is complete.
    // The caller must keep store alive and unchanged until the exec.
    std::vector<char*> argv;
    for (auto& s : store)
        argv.push_back(s.data());
    argv.push_back(nullptr);
    return argv;
}

// "NAME=value" sets and a bare "NAME" unsets. The split is at the first '=', so "A=b=c" sets A to
// "b=c", and "A=" sets it to an empty string.
void apply_env(const std::vector<std::string>& env) {
    for (const auto& e : env) {
        auto eq = e.find('=');
        if (eq == std::string::npos)
            unsetenv(e.c_str());
        else
            setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
    }
}

// The test's own entries come last, so they can override these defaults, for instance by giving
// back a TERM.
void set_env(const std::vector<std::string>& env) {
    setenv("LC_ALL", "C.UTF-8", 1);
    setenv("WINEDEBUG", "-all", 1);
    unsetenv("TERM");
    apply_env(env);
}

// A child starts with every signal at its default action and none blocked,
// whatever the test binary inherited (nohup ignores SIGHUP, a background job
// SIGINT and SIGQUIT): the tests that send them expect their default.
void reset_child_signals() {
    for (int sig = 1; sig < NSIG; ++sig)
        if (sig != SIGKILL && sig != SIGSTOP) signal(sig, SIG_DFL);
    // An exec keeps the blocked mask and the ignored signals, so both have to be cleared on this
    // side of it.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
}

// A death by signal becomes 128 plus its number, as in a shell: SIGKILL, 9, gives 137. An exit
// with that same code cannot be told from it.
int decode(int wstatus) {
    if (WIFEXITED(wstatus)) return WEXITSTATUS(wstatus);
    if (WIFSIGNALED(wstatus)) return 128 + WTERMSIG(wstatus);
    return -1;
}
} // namespace

RunResult run_kestrom(const std::vector<std::string>& args, const RunOptions& options) {
    int in[2], out[2], err[2];
    if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) throw std::runtime_error("pipe failed");
    std::vector<std::string> store;
    auto argv = c_args(args, store, options.wrapper, options.tool);
    pid_t pid = fork();
    if (pid == 0) {
        reset_child_signals();
        setsid(); // no controlling terminal: nothing may be drawn
        if (options.stdin_null) {
            int nul = open("/dev/null", O_RDONLY);
            dup2(nul, 0);
        } else {
            dup2(in[0], 0);
        }
        // With the output going to a file, the pipe for it loses its last writer once both sides
        // have closed out[1]. The parent then reads its end at once, and the result's out stays
        // empty.
        if (!options.stdout_path.empty()) {
            int fd = open(options.stdout_path.c_str(),
                          O_WRONLY | O_CREAT | (options.stdout_append ? O_APPEND : O_TRUNC), 0644);
            dup2(fd, 1);
            close(fd);
        } else {
            dup2(out[1], 1);
        }
        dup2(err[1], 2);
        // Above all in[1] must go: a child holding the write end of its own input would never see
        // that input end.
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]})
            close(fd);
        // 126 and 127 follow the shell's habit: 126 here for a directory that cannot be entered,
        // 127 below for a program that cannot be started.
        if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(126);
        if (options.file_size_limit >= 0) {
            struct rlimit rl {
                static_cast<rlim_t>(options.file_size_limit),
                    static_cast<rlim_t>(options.file_size_limit)
            };
            setrlimit(RLIMIT_FSIZE, &rl);
            // With SIGXFSZ ignored, a write past the limit fails with EFBIG instead of killing the
            // tool. This must come after reset_child_signals, which would put the default back,
            // and it lasts through the exec.
            signal(SIGXFSZ, SIG_IGN);
        }
        set_env(options.env);
        execv(argv[0], argv.data());
        _exit(127);
    }
    // The parent drops the child's ends: its own copies of out[1] and err[1] would keep the reads
    // below from ever reaching the end.
    close(in[0]);
    close(out[1]);
    close(err[1]);
    // Input is fed on a thread of its own because a pipe holds only so much: were one thread to
    // write it all first, the tool could block on its full output while the parent blocked on the
    // full input.
    std::thread feeder([&] {
        // The disposition belongs to the whole process and stays after the run. It turns a tool
        // that exits without reading its input into a failed write, which ends the loop.
        signal(SIGPIPE, SIG_IGN);
        std::size_t done = 0;
        while (done < options.input.size()) {
            ssize_t n = ::write(in[1], options.input.data() + done, options.input.size() - done);
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        close(in[1]);
    });
    // Read until the tool has exited and its pipes are empty. EOF alone is not
    // waited for: helper processes of a runner (Wine's) may hold the pipes open.
    RunResult r;
    int wstatus = 0;
    bool exited = false;
    bool out_open = true, err_open = true, killed = false;
    // A run that never ends (a scan that follows its own output) fails the test
    // instead of hanging it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (out_open || err_open) {
        if (!exited && !killed && std::chrono::steady_clock::now() > deadline) {
            killed = true;
            kill(pid, SIGKILL);
            r.err += "[killed: the run did not end]";
        }
        // A pipe already at its end is left out, or poll would report it forever.
        struct pollfd p[2] = {{out_open ? out[0] : -1, POLLIN, 0},
                              {err_open ? err[0] : -1, POLLIN, 0}};
        // While the tool may still run, 20 ms of silence leads to a look at whether it has exited.
        // After that the timeout is 0: what already lies in the pipes is taken, and the first
        // empty poll ends the loop.
        int ready = poll(p, 2, exited ? 0 : 20);
        if (ready <= 0) {
            if (exited) break;
            exited = waitpid(pid, &wstatus, WNOHANG) == pid;
            continue;
        }
        char buf[65536];
        for (int k = 0; k < 2; ++k) {
            // POLLHUP may come without POLLIN; the read then returns 0, which is what marks the
            // pipe as ended.
            if ((p[k].revents & (POLLIN | POLLHUP)) == 0) continue;
            ssize_t n = read(p[k].fd, buf, sizeof buf);
            if (n <= 0)
                (k == 0 ? out_open : err_open) = false;
            else
                (k == 0 ? r.out : r.err).append(buf, static_cast<std::size_t>(n));
        }
    }
    // Both pipes can end before the exit has been noticed, so the status is still to be collected
    // here.
    if (!exited) waitpid(pid, &wstatus, 0);
    feeder.join();
    close(out[0]);
    close(err[0]);
    r.status = decode(wstatus);
    return r;
}

// Returns while the tool is still running, with its pid and the write end of its input. Output
// goes to files or /dev/null, so nobody has to drain it. The input, stdout_append and
// file_size_limit options have no effect here.
SpawnedRun spawn_kestrom(const std::vector<std::string>& args, const RunOptions& options,
                         const std::string& err_path) {
    int in[2];
    if (pipe(in) != 0) throw std::runtime_error("pipe failed");
    std::vector<std::string> store;
    auto argv = c_args(args, store, options.wrapper, options.tool);
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        reset_child_signals();
        // A group of its own below the test, not orphaned: a stop signal stops it.
        setpgid(0, 0);
        if (options.stdin_null) {
            int nul = open("/dev/null", O_RDONLY);
            dup2(nul, 0);
        } else {
            dup2(in[0], 0);
        }
        // A FIFO opens once a reader has it open.
        int out = open(options.stdout_path.empty() ? "/dev/null" : options.stdout_path.c_str(),
                       O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open(err_path.empty() ? "/dev/null" : err_path.c_str(),
                       O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out, 1);
        dup2(err, 2);
        for (int fd : {in[0], in[1], out, err})
            close(fd);
        if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(126);
        set_env(options.env);
        execv(argv[0], argv.data());
        _exit(127);
    }
    // Here too, as a shell does: a signal sent as soon as this returns must not
    // find the child still in the test's group, which in a session of its own
    // (setsid) is orphaned and has its stops discarded.
    setpgid(pid, pid);
    close(in[0]);
    // The child sees its input end only when this descriptor is closed.
    return {pid, in[1]};
}

// Looks every 5 ms. A timeout gives -1 and leaves the child running and unreaped; a second call
// after a success also gives -1, as the child has been reaped by then.
int wait_for_exit(int pid, int timeout_ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (true) {
        int wstatus = 0;
        pid_t got = waitpid(pid, &wstatus, WNOHANG);
        if (got == pid) return decode(wstatus);
        if (got < 0 || std::chrono::steady_clock::now() > deadline) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// Each step waits for its text, runs its action, sleeps, then sends its keys, in that order. The
// 60 seconds cover the whole run, not each step.
PtyRun run_in_pty(const std::vector<std::string>& args, const std::string& cwd,
                  const std::vector<PtyStep>& steps, bool stdout_to_file,
                  const std::vector<std::string>& env, int signal_after) {
    std::vector<std::string> store;
    auto argv = c_args(args, store);
    std::string out_file = cwd + "/.stdout-capture";
    int master = -1;
    struct winsize ws {
        24, 80, 0, 0
    };
    pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
    if (pid < 0) throw std::runtime_error("forkpty failed");
    if (pid == 0) {
        reset_child_signals();
        if (chdir(cwd.c_str()) != 0) _exit(126);
        if (stdout_to_file) {
            int fd = open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(fd, 1);
            close(fd);
        }
        set_env({"TERM=xterm"});
        // Applied after set_env, so a test can replace even the TERM given just above.
        apply_env(env);
        execv(argv[0], argv.data());
        _exit(127);
    }
    PtyRun r;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // False means that the terminal gave nothing though poll reported it, as when the child's side
    // has closed. A timeout without output is true, so that callers go on waiting.
    auto read_some = [&](int timeout_ms) {
        struct pollfd p {
            master, POLLIN, 0
        };
        if (poll(&p, 1, timeout_ms) > 0) {
            char buf[4096];
            ssize_t n = read(master, buf, sizeof buf);
            if (n > 0) {
                r.screen.append(buf, static_cast<std::size_t>(n));
                return true;
            }
            return false;
        }
        return true;
    };
    // Each search starts behind the last match, so two steps waiting for the same prompt need it
    // to appear twice.
    std::size_t seen = 0;
    for (const PtyStep& step : steps) {
        // A text that never comes does not end the script: at the deadline, or once the terminal
        // closes, the step still runs its action and sends its keys.
        while (!step.wait_for.empty() && r.screen.find(step.wait_for, seen) == std::string::npos &&
               std::chrono::steady_clock::now() < deadline)
            if (!read_some(50)) break;
        if (!step.wait_for.empty()) {
            auto at = r.screen.find(step.wait_for, seen);
            if (at != std::string::npos) seen = at + step.wait_for.size();
        }
        if (step.action) step.action(pid);
        if (step.delay_ms > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(step.delay_ms));
        if (!step.send.empty() && ::write(master, step.send.data(), step.send.size()) < 0) break;
    }
    if (signal_after != 0) kill(pid, signal_after);
    int wstatus = 0;
    bool exited = false;
    // Reading goes on during the wait, because a tool blocked on a full terminal buffer would
    // never exit.
    while (!exited && std::chrono::steady_clock::now() < deadline) {
        read_some(20);
        exited = waitpid(pid, &wstatus, WNOHANG) == pid;
    }
    // The last output may still be in the terminal after the exit; it is read until 100 ms pass
    // without any, or the terminal reports its end.
    if (exited) {
        while (true) {
            struct pollfd p {
                master, POLLIN, 0
            };
            char buf[4096];
            if (poll(&p, 1, 100) <= 0) break;
            ssize_t n = read(master, buf, sizeof buf);
            if (n <= 0) break;
            r.screen.append(buf, static_cast<std::size_t>(n));
        }
    } else {
        kill(pid, SIGKILL);
        waitpid(pid, &wstatus, 0);
    }
    // The settings belong to the terminal, not to the process, so they can be asked through the
    // master after the child is gone, but only before the master is closed. Both echo and line
    // mode must be on to count as restored.
    struct termios t;
    if (tcgetattr(master, &t) == 0) {
        r.echo_restored = (t.c_lflag & ECHO) != 0 && (t.c_lflag & ICANON) != 0;
        r.erase_after = t.c_cc[VERASE];
    }
    close(master);
    r.status = decode(wstatus);
    // The terminal turns each line feed into CR LF; show the tool's own bytes.
    for (std::size_t at; (at = r.screen.find("\r\r\n")) != std::string::npos;)
        r.screen.erase(at, 1);
    if (stdout_to_file) {
        std::ifstream f(out_file, std::ios::binary);
        std::stringstream s;
        s << f.rdbuf();
        r.stdout_file_bytes = s.str();
        std::remove(out_file.c_str());
    }
    return r;
}

// CR LF whatever the build, unlike host_lines, which follows the build being tested.
std::string dos_lines(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& l : lines)
        out += l + "\r\n";
    return out;
}

std::string banner_text() {
    return dos_lines({rule(79),
                      "  Kestrom - Checks OBJs and LIBs to discover Clipper versions (5.01 or 5.2)",
                      "  Copyright (c) 1993, 2026 Ardmoor", "", "", ""});
}

std::string closing_lines() {
    return dos_lines({"", "Finished... please type Kestrom /? for more information."});
}

std::string batch_of(const std::vector<std::string>& entries) {
    std::vector<std::string> all = {
        "@echo off", "rem (Only 5.01 files are listed below). Customize your CLIPPERCMD line.",
        "Set CLIPPERCMD=/n/w/m/a"};
    all.insert(all.end(), entries.begin(), entries.end());
    all.insert(all.end(), {"Echo.", "Echo Kestrom courtesy of Ardmoor"});
    return dos_lines(all);
}

// The constructor returns after waiting for the first prompt, so text typed next reaches a shell
// that is ready. The startup files are skipped and the history, pager and prompt variables set, so
// that a user's own settings do not change what appears.
Shell::Shell(const std::string& cwd) {
    struct winsize ws {
        24, 80, 0, 0
    };
    pid = forkpty(&master, nullptr, nullptr, &ws);
    if (pid < 0) throw std::runtime_error("forkpty failed");
    if (pid == 0) {
        reset_child_signals();
        if (chdir(cwd.c_str()) != 0) _exit(126);
        set_env({"TERM=xterm", std::string("PS1=") + prompt,
                 "PROMPT_COMMAND=", "HISTFILE=", "LESS=", "LESSHISTFILE=-"});
        execl("/bin/bash", "bash", "--norc", "--noprofile", "-i", static_cast<char*>(nullptr));
        _exit(127);
    }
    wait_prompt();
}

Shell::~Shell() {
    // forkpty makes bash the leader of its own session and group, so the negative pid reaches that
    // whole group.
    kill(-pid, SIGKILL);
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    close(master);
}

// Sent as it stands: the text must carry its own line end for the shell to run it.
void Shell::type(const std::string& text) {
    if (::write(master, text.data(), text.size()) < 0) return;
}

// A match moves seen past it, so the same output does not satisfy two waits; a failed wait leaves
// seen where it was. Text already read is searched before the deadline is looked at.
bool Shell::wait_for(const std::string& text, int timeout_ms) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (true) {
        auto at = screen.find(text, seen);
        if (at != std::string::npos) {
            seen = at + text.size();
            return true;
        }
        if (std::chrono::steady_clock::now() > deadline) return false;
        struct pollfd p {
            master, POLLIN, 0
        };
        if (poll(&p, 1, 20) > 0) {
            char buf[4096];
            ssize_t n = read(master, buf, sizeof buf);
            if (n <= 0) return false;
            screen.append(buf, static_cast<std::size_t>(n));
        }
    }
}

namespace {
// The fields of /proc/PID/stat after the command name.
std::vector<std::string> stat_fields(int pid) {
    // read(), not a stream: a process that ends between the listing and the
    // read makes a stream throw.
    std::string all;
    int fd = open(("/proc/" + std::to_string(pid) + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        char buf[1024];
        for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;)
            all.append(buf, static_cast<std::size_t>(n));
        close(fd);
    }
    // The name stands in parentheses and may itself hold spaces or parentheses, so the last one is
    // sought. "12 (a) b) S 7" gives "S" and "7": the state is fields[0] and the parent's pid
    // fields[1]. A process that is gone gives no fields.
    auto close_paren = all.rfind(')');
    std::vector<std::string> fields;
    if (close_paren == std::string::npos) return fields;
    std::istringstream rest(all.substr(close_paren + 2));
    for (std::string field; rest >> field;)
        fields.push_back(field);
    return fields;
}

// The kernel keeps only 15 characters of the name, so a longer one comes back cut.
std::string command_name(int pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(f, name);
    return name;
}
} // namespace

// Finds a direct child of the shell, not a grandchild. It looks again every 10 ms because a
// freshly forked child still bears bash's name until its exec; -1 means none appeared in time.
int Shell::child(const std::string& name, int timeout_ms) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < deadline) {
        for (const auto& e : fs::directory_iterator("/proc")) {
            std::string entry = e.path().filename().string();
            if (entry.find_first_not_of("0123456789") != std::string::npos) continue;
            int p = std::stoi(entry);
            auto fields = stat_fields(p);
            if (fields.size() > 1 && std::stoi(fields[1]) == pid && command_name(p) == name)
                return p;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
}

// One letter as the kernel gives it, such as T for stopped or Z for ended but not yet reaped, and
// '?' once the process is gone.
char process_state(int pid) {
    auto fields = stat_fields(pid);
    return fields.empty() ? '?' : fields[0][0];
}

long process_cpu_ticks(int pid) {
    // The list starts at field 3 of the line, so field 14 is at index 11. The sum is in clock
    // ticks, not milliseconds.
    auto fields = stat_fields(pid);
    // utime and stime, fields 14 and 15 of the whole line.
    return fields.size() > 12 ? std::stol(fields[11]) + std::stol(fields[12]) : -1;
}

namespace {
// One count of /proc/PID/io, or -1 when the process is gone.
long long io_count(int pid, const std::string& key_wanted) {
    std::ifstream io("/proc/" + std::to_string(pid) + "/io");
    std::string key;
    long long value = 0;
    // Each line reads like "rchar: 4096"; the colon stays with the key, so callers pass it as
    // well.
    while (io >> key >> value)
        if (key == key_wanted) return value;
    return -1;
}
} // namespace

// rchar counts the bytes that read calls returned, those served from the page cache or a pipe
// included, so it shows progress even when no disk is touched.
long long process_bytes_read(int pid) {
    return io_count(pid, "rchar:");
}

long long process_bytes_written(int pid) {
    return io_count(pid, "wchar:");
}
