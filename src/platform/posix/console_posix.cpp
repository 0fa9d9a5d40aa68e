#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

#include "platform/console.h"
#include "platform/console_host.h"
#include "platform/file_host.h"
#include "platform/posix/out_of_memory_posix.h"
#include "platform/posix/standard_descriptors_posix.h"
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
// Set while the run ends or stops: what is pending goes out only as far as
// the output takes it at once, so that a reader that takes nothing cannot hold
// the end or the stop back.
volatile sig_atomic_t writes_must_not_wait = 0;
// The reason of the failed write to standard output, for the closing note.
volatile sig_atomic_t stdout_errno = 0;
// The most one write may carry to an output that can keep it waiting (a pipe,
// a socket, a terminal): after poll() said it has room, a write of at most
// PIPE_BUF bytes does not block a pipe; 0 for outputs that never keep a write
// waiting.
std::size_t waiting_output_chunk = 0;
// Standard output opened anew, without waiting, where the host can (a pipe, a
// FIFO, a terminal, through /proc), and put in its place: a write then never
// blocks, whatever room poll() promised (a terminal promises one byte), and the
// flag stays off the file description that the shell and the pipeline share.
// -1: none.
int own_output = -1;

void install(int sig, void (*handler)(int));

// Every signal the console handles: the ending ones, the stop and the continue.
sigset_t handled_signals() {
    sigset_t handled;
    sigemptyset(&handled);
    for (int s : ending_signals)
        sigaddset(&handled, s);
    sigaddset(&handled, SIGTSTP);
    sigaddset(&handled, SIGCONT);
    sigaddset(&handled, out_of_memory_signal());
    return handled;
}

// The signal's default action, and the signal unblocked: raised now, it acts at
// once, not when the handler returns and finds itself in place again.
void default_action_unblocked(int sig) {
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = SIG_DFL;
    sigemptyset(&sa.sa_mask);
    sigaction(sig, &sa, nullptr);
    sigset_t just;
    sigemptyset(&just);
    sigaddset(&just, sig);
    pthread_sigmask(SIG_UNBLOCK, &just, nullptr);
}

// The batch file's way back, pending output as far as it goes at once, the
// terminal's settings put back, and the signal raised again with its default
// action, so the parent sees how the run ended; or, out of memory, status 1
// after the line that says so. No other handled signal comes in between: a
// late SIGCONT would apply the key mode again over the restored settings.
[[noreturn]] void end_by(int sig) {
    const sigset_t handled = handled_signals();
    pthread_sigmask(SIG_BLOCK, &handled, nullptr);
    writes_must_not_wait = 1;
    host_write_ending();
    if (out_of_memory_ending()) console_add_out_of_memory_output();
    console_flush();
    restore_terminal();
    end_if_out_of_memory();
    default_action_unblocked(sig);
    raise(sig);
    _exit(128 + sig);
}

void on_stop_signal(int);

// The default stop, after the clean-up; on continuation the key mode in force
// is applied again and the run goes on where it stood, with the signal mask it
// had: from a handler that is the handler's own, elsewhere the run's.
void stop_here(bool flush) {
    int saved_errno = errno;
    const sigset_t handled = handled_signals();
    sigset_t before;
    pthread_sigmask(SIG_BLOCK, &handled, &before);
    if (flush) {
        writes_must_not_wait = 1;
        console_flush();
        writes_must_not_wait = 0;
    }
    restore_terminal();
    default_action_unblocked(SIGTSTP);
    raise(SIGTSTP);
    sigset_t just;
    sigemptyset(&just);
    sigaddset(&just, SIGTSTP);
    pthread_sigmask(SIG_BLOCK, &just, nullptr);
    install(SIGTSTP, on_stop_signal);
    reapply_terminal_mode();
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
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

// What a write that failed with errno tells the console: SIGPIPE is ignored,
// so a pipe whose reader has gone answers EPIPE.
std::int64_t write_failure() {
    if (errno == EPIPE) return write_reader_gone;
    stdout_errno = errno;
    return -1;
}

// A signal deferred while a write waited: an ending one ends the run here; a
// stop stops it, and true once it goes on.
bool act_on_deferred_signal() {
    int sig = deferred_signal;
    if (sig == 0 || writes_must_not_wait != 0) return false;
    deferred_signal = 0;
    if (sig != SIGTSTP) end_by(sig);
    // The bytes not yet written stay pending and go out after SIGCONT.
    stop_here(false);
    return true;
}

// An output that takes nothing has room by poll() all the same, and a poll()
// that finds room leaves a pending signal undelivered: a pause with no
// descriptor lets it in, twice as long each time, up to 64 ms.
void pause_with_signals(const sigset_t& while_waiting, long& pause_ns) {
    const struct timespec moment { 0, pause_ns };
    ppoll(nullptr, 0, &moment, &while_waiting);
    pause_ns = std::min(pause_ns * 2, 64L * 1000 * 1000);
}

// One write once the output has room: through the run's own description that
// never waits, or of at most `most` bytes after poll() said there is room. The
// handled signals stay blocked except while poll() waits, so a signal lands
// either before the wait (and is seen below) or ends the wait: none is left
// behind a write that blocks. A write that takes nothing is no failure: it is
// tried again, after the poll, unless the run is ending or stopping.
std::int64_t write_when_ready(const char* data, std::size_t len, std::size_t most) {
    const sigset_t handled = handled_signals();
    sigset_t before;
    pthread_sigmask(SIG_BLOCK, &handled, &before);
    sigset_t while_waiting = before;
    for (int s : ending_signals)
        sigdelset(&while_waiting, s);
    sigdelset(&while_waiting, SIGTSTP);
    sigdelset(&while_waiting, SIGCONT);
    long pause_ns = 1000 * 1000;
    auto pause = [&] { pause_with_signals(while_waiting, pause_ns); };
    std::int64_t result = -1;
    while (true) {
        if (act_on_deferred_signal()) continue;
        if (own_output >= 0) {
            ssize_t n = write(own_output, data, len);
            if (n > 0 || (n == 0 && writes_must_not_wait) ||
                (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
                result = n >= 0 ? n : write_failure();
                break;
            }
            if (n == 0) {
                pause();
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
        }
        struct pollfd p {
            own_output >= 0 ? own_output : STDOUT_FILENO, POLLOUT, 0
        };
        const struct timespec at_once { 0, 0 };
        int ready = ppoll(&p, 1, writes_must_not_wait ? &at_once : nullptr, &while_waiting);
        if (own_output >= 0) {
            if (ready < 0 && errno != EINTR) {
                stdout_errno = errno;
                break;
            }
            if (ready == 0) {
                result = 0;
                break;
            }
            continue;
        }
        if (ready < 0 && errno == EINTR) continue;
        if (ready == 0) {
            result = 0;
            break;
        }
        // Any other answer (room, the reader gone, a closed descriptor): the
        // write itself tells.
        ssize_t n = write(STDOUT_FILENO, data, std::min(len, most));
        if (n == 0 && !writes_must_not_wait) pause();
        if ((n < 0 && errno == EINTR) || (n == 0 && !writes_must_not_wait)) continue;
        result = n >= 0 ? n : write_failure();
        break;
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return result;
}

} // namespace

void host_console_enter() {
    section_depth = section_depth + 1;
    std::atomic_signal_fence(std::memory_order_seq_cst);
}

void host_console_leave() {
    std::atomic_signal_fence(std::memory_order_seq_cst);
    section_depth = section_depth - 1;
    if (section_depth == 0 && deferred_signal != 0 && writes_must_not_wait == 0) {
        int sig = deferred_signal;
        deferred_signal = 0;
        if (sig == SIGTSTP)
            stop_here(true);
        else
            end_by(sig);
    }
}

std::int64_t host_write_stdout(const char* data, std::size_t len) {
    if (waiting_output_chunk != 0) return write_when_ready(data, len, waiting_output_chunk);
    // A file or a device that takes every write at once; one that says it took
    // nothing is waited for as an output that can keep a write waiting is.
    while (true) {
        ssize_t n = write(STDOUT_FILENO, data, len);
        if (n > 0 || (n == 0 && writes_must_not_wait)) return n;
        if (n == 0) return write_when_ready(data, len, len);
        if (n < 0 && errno != EINTR) return write_failure();
    }
}

void console_start() {
    hold_closed_standard_descriptors();
    const bool terminal = isatty(STDOUT_FILENO) == 1;
    console_set_terminal(terminal);
    console_set_error_terminal(isatty(STDERR_FILENO) == 1);
    struct stat st;
    if (terminal ||
        (fstat(STDOUT_FILENO, &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)))) {
        waiting_output_chunk = PIPE_BUF;
        own_output = open_own_output();
    }
    for (int s : ending_signals) {
        // A signal the parent ignores (nohup, a background job's SIGINT) stays ignored.
        struct sigaction old;
        if (sigaction(s, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
        install(s, on_ending_signal);
    }
    install(SIGTSTP, on_stop_signal);
    install(SIGCONT, on_continue);
    install(out_of_memory_signal(), on_ending_signal);
    out_of_memory_start(console_tell_out_of_memory);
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

void host_write_stderr(const char* data, std::size_t len) {
    host_write_all(STDERR_FILENO, data, len);
}

std::string host_write_failure_reason() {
    return std::generic_category().message(stdout_errno);
}

int console_finish(int status) {
    console_flush();
    // The normal mode recorded too: a SIGCONT from here on applies no key mode.
    set_terminal_mode(TerminalMode::normal);
    if (!console_told_failure()) return status;
    return status == 0 ? 1 : status;
}

const char* host_line_end() {
    return "\n";
}
