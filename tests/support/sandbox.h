#pragma once
// Temporary directories, files and runs of the built tool for the tests.

#include <functional>
#include <string>
#include <vector>

#include "omf_writer.h"

// A fresh directory, removed with everything in it at the end of the test.
struct Sandbox {
    // Made in `parent` when given (a tmpfs, say), else in the temporary directory.
    explicit Sandbox(const std::string& parent = {});
    ~Sandbox();
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;

    std::string path(const std::string& name) const { return dir + "/" + name; }
    void write(const std::string& name, const omf::Bytes& bytes) const;
    void write_text(const std::string& name, const std::string& text) const;
    // A file of head, a hole up to offset `tail_at`, then tail: gigabytes that
    // take no disk.
    void write_sparse(const std::string& name, const omf::Bytes& head, long long tail_at,
                      const omf::Bytes& tail = {}) const;
    std::string read(const std::string& name) const;
    bool exists(const std::string& name) const;
    void mkdir(const std::string& name) const;

    std::string dir;
};

struct RunResult {
    std::string out;
    std::string err;
    int status = -1; // exit status, or 128 + signal
};

struct RunOptions {
    RunOptions(std::string dir = {}, std::string in = {})
        : cwd(std::move(dir)), input(std::move(in)) {}
    std::string cwd;
    std::string input;                // standard input's bytes (a pipe, closed after them)
    bool stdin_null = false;          // /dev/null instead of a pipe
    std::vector<std::string> env;     // extra NAME=value entries
    long file_size_limit = -1;        // RLIMIT_FSIZE in bytes, with SIGXFSZ ignored
    std::string stdout_path;          // standard output to this file instead of a pipe
    bool stdout_append = false;       // ...appended to it, as the shell's >> does
    std::vector<std::string> wrapper; // a command that runs the tool (e.g. setpriv ...)
    std::string tool;                 // the tool's path, when not kestrom_path()
};

// The tool under test: build/kestrom, or $KESTROM_EXE (run through
// $KESTROM_RUNNER when set, e.g. Wine for kestrom.exe).
std::string kestrom_path();

// True when the tool under test is the Windows build.
bool testing_windows_build();

// The host's directory separator in the tool's full paths.
char separator();

// The text with each '/' turned into the tool's separator.
std::string host_dirs(std::string text);

// The end of a line on standard error: LF on POSIX, CR LF on Windows.
std::string eol();

// Lines given with '\n' between them, each ending in the host's line end, as
// the diagnostics are written.
std::string host_lines(const std::string& lines);

// A rule line of n glyphs as the tool writes it: U+2500 in the tests' UTF-8
// locale on POSIX, byte 0xC4 (code page 437) on Windows.
std::string rule(int n);

// Skips a test that needs what only the POSIX build has.
#define SKIP_ON_WINDOWS(why)                                                                       \
    if (testing_windows_build()) GTEST_SKIP() << "not on Windows: " << why

// True in a build with AddressSanitizer or ThreadSanitizer (KESTROM_SANITIZED).
#ifdef KESTROM_SANITIZED
constexpr bool sanitized_build = true;
#else
constexpr bool sanitized_build = false;
#endif

// Skips a test that a sanitizer's runtime cannot run under, e.g. one that sets
// `ulimit -v`: the shadow memory alone needs terabytes of address space.
#define SKIP_UNDER_SANITIZER(why)                                                                  \
    if (sanitized_build) GTEST_SKIP() << "not under a sanitizer: " << why

// Runs the tool with the words as its arguments.
RunResult run_kestrom(const std::vector<std::string>& args, const RunOptions& options);

// A run left going for the test to signal, in a process group of its own
// (a stop signal stops it): standard output to
// options.stdout_path (a FIFO opens once a reader has it), standard error to
// err_path (/dev/null when empty), standard input a pipe whose write end the
// test holds (or /dev/null with options.stdin_null).
struct SpawnedRun {
    int pid = -1;
    int stdin_fd = -1; // the test closes it
};
SpawnedRun spawn_kestrom(const std::vector<std::string>& args, const RunOptions& options,
                         const std::string& err_path = {});

// Waits up to timeout_ms for the process to end: its status as in RunResult,
// or -1 while it still runs (the test kills it then).
int wait_for_exit(int pid, int timeout_ms);

// A run on a pseudo-terminal: standard input and /dev/tty are the terminal,
// standard output goes to the terminal unless stdout_file is given.
struct PtyRun {
    std::string screen; // every byte the terminal received
    std::string stdout_file_bytes;
    int status = -1;
    bool echo_restored = false; // the terminal's ECHO and ICANON were back after the run
    int erase_after = -1;       // the terminal's erase character after the run
};

struct PtyStep {
    std::string wait_for; // output text to wait for before sending (empty: none)
    std::string send;
    int delay_ms = 0;
    std::function<void(int pid)> action = {}; // run after the wait, before sending
};

// After the steps, signal_after (when not 0) is sent to the tool.
PtyRun run_in_pty(const std::vector<std::string>& args, const std::string& cwd,
                  const std::vector<PtyStep>& steps, bool stdout_to_file,
                  const std::vector<std::string>& env = {}, int signal_after = 0);

// The banner as it reaches redirected standard output: rule, title, notice,
// three empty lines (UTF-8 rule in the tests' locale).
std::string banner_text();

// Lines joined with CR LF, each ending in one.
std::string dos_lines(const std::vector<std::string>& lines);

// The run's closing lines.
std::string closing_lines();

// A whole batch file: its three opening lines, the entries, its two closing lines.
std::string batch_of(const std::vector<std::string>& entries);

// An interactive bash with job control on a pseudo-terminal, for the tests
// where the shell's handling of a stopped or continued tool is the point.
struct Shell {
    explicit Shell(const std::string& cwd);
    ~Shell();
    Shell(const Shell&) = delete;
    Shell& operator=(const Shell&) = delete;

    // Types the text at the terminal.
    void type(const std::string& text);
    // Waits until the terminal shows the text after what was waited for last.
    bool wait_for(const std::string& text, int timeout_ms = 20000);
    // Waits for the shell's prompt.
    bool wait_prompt(int timeout_ms = 20000) { return wait_for(prompt, timeout_ms); }
    // The first process below the shell whose command name is `name`, or -1.
    int child(const std::string& name, int timeout_ms = 10000);

    std::string screen;
    std::size_t seen = 0;
    int master = -1;
    int pid = -1;
    static constexpr const char* prompt = "kestrom-test$ ";
};

// A process's state letter from /proc (T when stopped), or '?'.
char process_state(int pid);

// The processor time a process has used, in clock ticks.
long process_cpu_ticks(int pid);

// The bytes a process has read so far (-1 when it is gone).
long long process_bytes_read(int pid);

// The bytes a process has written so far (-1 when it is gone).
long long process_bytes_written(int pid);
