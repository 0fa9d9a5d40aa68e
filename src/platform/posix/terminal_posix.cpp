#include "platform/posix/terminal_posix.h"

#include <csignal>
#include <cstring>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {
// The settings found just before the tool's change, and the ones it set.
struct termios found_settings;
struct termios applied_settings;
volatile sig_atomic_t applied = 0; // applied_settings are on the terminal, found ones saved
volatile sig_atomic_t current_mode = static_cast<int>(TerminalMode::normal);
volatile sig_atomic_t suspend_char = -1;

bool same_settings(const struct termios& a, const struct termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// Applies the mode on top of the terminal's settings as they are now.
bool apply(TerminalMode mode) {
    struct termios now;
    if (tcgetattr(STDIN_FILENO, &now) != 0) return false;
    if (applied && same_settings(now, applied_settings)) now = found_settings;
    suspend_char = now.c_cc[VSUSP] == _POSIX_VDISABLE ? -1 : now.c_cc[VSUSP];
    if (mode == TerminalMode::normal) return true;
    struct termios t = now;
    t.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    if (mode == TerminalMode::key_wait) t.c_lflag &= static_cast<tcflag_t>(~ISIG);
    // Reads block for one byte: the scan's poll asks poll() first, so another
    // reader of the terminal (a pager) never sees reads that come back empty.
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    // TCSANOW, not TCSAFLUSH: keys typed ahead must stay waiting.
    if (tcsetattr(STDIN_FILENO, TCSANOW, &t) != 0) return false;
    found_settings = now;
    if (tcgetattr(STDIN_FILENO, &applied_settings) != 0) applied_settings = t;
    applied = 1;
    return true;
}
} // namespace

bool stdin_terminal_usable() {
    if (!isatty(STDIN_FILENO)) return false;
    pid_t fg = tcgetpgrp(STDIN_FILENO);
    return fg != -1 && fg == getpgrp();
}

bool set_terminal_mode(TerminalMode mode) {
    // A mode recorded but no longer on the terminal (a stop put the user's
    // settings back, and a job brought to the foreground again gets no SIGCONT
    // when it was running in the background) is applied again.
    if (static_cast<int>(mode) == current_mode && (mode == TerminalMode::normal || applied))
        return true;
    // Back to normal is recorded in the background too, where the settings
    // themselves cannot be put back: a later SIGCONT must not apply a key mode.
    if (mode != TerminalMode::normal && !stdin_terminal_usable()) return false;
    // A signal's clean-up must find the settings and the record of them agreeing.
    sigset_t all, before;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &before);
    bool done = true;
    if (mode == TerminalMode::normal)
        restore_terminal();
    else
        done = apply(mode);
    if (done) current_mode = static_cast<int>(mode);
    sigprocmask(SIG_SETMASK, &before, nullptr);
    return done;
}

TerminalMode terminal_mode() {
    return static_cast<TerminalMode>(current_mode);
}

void restore_terminal() {
    if (!applied || !stdin_terminal_usable()) return;
    struct termios now;
    // Another program changed them since: its settings win.
    if (tcgetattr(STDIN_FILENO, &now) == 0 && same_settings(now, applied_settings))
        tcsetattr(STDIN_FILENO, TCSANOW, &found_settings);
    applied = 0;
}

void reapply_terminal_mode() {
    if (current_mode == static_cast<int>(TerminalMode::normal) || !stdin_terminal_usable()) return;
    apply(static_cast<TerminalMode>(current_mode));
}

int terminal_suspend_char() {
    return suspend_char;
}

// Into a pipe the report goes to another program, a pager perhaps, that
// reads the same terminal and saves whatever mode it finds there as the one to
// restore: its keys are not the tool's to take, its mode not the tool's to
// change. A shell may join a pipeline by a socket pair. Standard output does
// not change during a run.
bool stdout_into_pipe() {
    static const bool pipe = [] {
        struct stat st;
        return fstat(STDOUT_FILENO, &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode));
    }();
    return pipe;
}
