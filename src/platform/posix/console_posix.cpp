#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <pthread.h>
#include <string>
#include <unistd.h>

#include "platform/console.h"
#include "platform/console_host.h"
#include "platform/file_host.h"
#include "platform/posix/terminal_posix.h"

namespace {
// Signals whose default action ends the process and that users or systems
// send; each ends the run after the same clean-up.
constexpr int ending_signals[] = {SIGINT,  SIGTERM, SIGHUP,  SIGQUIT,   SIGALRM,
                                  SIGUSR1, SIGUSR2, SIGXCPU, SIGVTALRM, SIGPROF};

// Depth of the console sections, and a signal that came during one: it is
// acted on when the section is left, so no handler sees the buffer half changed.
volatile sig_atomic_t section_depth = 0;
volatile sig_atomic_t deferred_signal = 0;

void install(int sig, void (*handler)(int));

// Every signal the console handles: the ending ones, the stop and the continue.
sigset_t handled_signals() {
    sigset_t handled;
    sigemptyset(&handled);
    for (int s : ending_signals)
        sigaddset(&handled, s);
    sigaddset(&handled, SIGTSTP);
    sigaddset(&handled, SIGCONT);
    return handled;
}

// Pending output is written, the terminal's settings put back, and the signal
// raised again with its default action, so the parent sees how the run ended.
// The signal's default action, and the signal unblocked: raised now, it acts at
// once, not when the handler returns and finds itself in place again.
void default_action_unblocked(int sig, sigset_t& just) {
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = SIG_DFL;
    sigemptyset(&sa.sa_mask);
    sigaction(sig, &sa, nullptr);
    sigemptyset(&just);
    sigaddset(&just, sig);
    sigprocmask(SIG_UNBLOCK, &just, nullptr);
}

[[noreturn]] void end_by(int sig) {
    console_flush();
    restore_terminal();
    sigset_t just;
    default_action_unblocked(sig, just);
    raise(sig);
    _exit(128 + sig);
}

void on_stop_signal(int);

// The default stop, after the clean-up; on continuation the key mode in force
// is applied again and the run goes on where it stood.
void stop_here(bool flush) {
    int saved_errno = errno;
    if (flush) console_flush();
    restore_terminal();
    sigset_t just;
    default_action_unblocked(SIGTSTP, just);
    raise(SIGTSTP);
    sigprocmask(SIG_BLOCK, &just, nullptr);
    install(SIGTSTP, on_stop_signal);
    reapply_terminal_mode();
    errno = saved_errno;
}

void on_ending_signal(int sig) {
    if (section_depth > 0) {
        deferred_signal = sig;
        return;
    }
    end_by(sig);
}

void on_stop_signal(int) {
    if (section_depth > 0) {
        if (deferred_signal == 0) deferred_signal = SIGTSTP;
        return;
    }
    stop_here(true);
}

void on_continue(int) {
    int saved_errno = errno;
    reapply_terminal_mode();
    errno = saved_errno;
}

void install(int sig, void (*handler)(int)) {
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = handler;
    // No handler runs inside another; no SA_RESTART, so that a blocked read or
    // write comes back and the run can act on what it was told.
    sa.sa_mask = handled_signals();
    sigaction(sig, &sa, nullptr);
}

void ignore(int sig) {
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = SIG_IGN;
    sigemptyset(&sa.sa_mask);
    sigaction(sig, &sa, nullptr);
}
} // namespace

void host_console_enter() {
    section_depth = section_depth + 1;
    std::atomic_signal_fence(std::memory_order_seq_cst);
}

void host_console_leave() {
    std::atomic_signal_fence(std::memory_order_seq_cst);
    section_depth = section_depth - 1;
    if (section_depth == 0 && deferred_signal != 0) {
        int sig = deferred_signal;
        deferred_signal = 0;
        if (sig == SIGTSTP)
            stop_here(true);
        else
            end_by(sig);
    }
}

std::int64_t host_write_stdout(const char* data, std::size_t len) {
    while (true) {
        ssize_t n = write(STDOUT_FILENO, data, len);
        if (n >= 0 || errno != EINTR) return n;
        // A write that a signal interrupted before any byte went out: a reader
        // that takes nothing (a pager kept waiting) must not keep the run alive.
        int sig = deferred_signal;
        if (sig == SIGTSTP) {
            deferred_signal = 0;
            stop_here(false);
        } else if (sig != 0) {
            return -1;
        }
    }
}

void console_start() {
    console_set_terminal(isatty(STDOUT_FILENO) == 1);
    for (int s : ending_signals) {
        // A signal the parent ignores (nohup, a background job's SIGINT) stays ignored.
        struct sigaction old;
        if (sigaction(s, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
        install(s, on_ending_signal);
    }
    install(SIGTSTP, on_stop_signal);
    install(SIGCONT, on_continue);
    // A closed pipe or a file size limit shows as a failed write, not a sudden death.
    ignore(SIGPIPE);
    ignore(SIGXFSZ);
}

void with_console_signals_blocked(void (*start)(void* context), void* context) {
    // A new thread takes its mask from its creator: the handlers run on the
    // main thread only, which alone writes the console buffer and the terminal.
    const sigset_t handled = handled_signals();
    sigset_t before;
    pthread_sigmask(SIG_BLOCK, &handled, &before);
    start(context);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

void print_error_line(std::string_view text) {
    console_flush();
    std::string line(text);
    line += '\n';
    host_write_all(STDERR_FILENO, line.data(), line.size());
}

int console_finish(int status) {
    console_flush();
    restore_terminal();
    return (status == 0 && console_write_failed()) ? 1 : status;
}

const char* host_line_end() {
    return "\n";
}
