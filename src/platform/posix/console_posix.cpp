#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>
#include <unistd.h>

#include "platform/console.h"
#include "platform/console_host.h"
#include "platform/posix/terminal_posix.h"

namespace {
void flush_from_signal() {
    std::size_t len = 0;
    const char* p = console_pending(len);
    while (len > 0) {
        ssize_t n = write(STDOUT_FILENO, p, len);
        if (n <= 0) break;
        p += n;
        len -= static_cast<std::size_t>(n);
    }
    console_drop_pending();
}

void on_fatal_signal(int sig) {
    flush_from_signal();
    restore_terminal();
    signal(sig, SIG_DFL);
    raise(sig);
}

void on_stop_signal(int) {
    int saved_errno = errno;
    flush_from_signal();
    restore_terminal();
    signal(SIGTSTP, SIG_DFL);
    raise(SIGTSTP);
    // Continued: take the handler back and the key mode in force.
    signal(SIGTSTP, on_stop_signal);
    reapply_terminal_mode();
    errno = saved_errno;
}

void install(int sig, void (*handler)(int)) {
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    sigaction(sig, &sa, nullptr);
}
} // namespace

std::int64_t host_write_stdout(const char* data, std::size_t len) {
    while (true) {
        ssize_t n = write(STDOUT_FILENO, data, len);
        if (n < 0 && errno == EINTR) continue;
        return n;
    }
}

void console_start() {
    console_set_terminal(isatty(STDOUT_FILENO) == 1);
    install(SIGINT, on_fatal_signal);
    install(SIGTERM, on_fatal_signal);
    install(SIGHUP, on_fatal_signal);
    install(SIGTSTP, on_stop_signal);
    // A closed pipe or a file size limit shows as a failed write, not a sudden death.
    signal(SIGPIPE, SIG_IGN);
    signal(SIGXFSZ, SIG_IGN);
}

void print_error_line(std::string_view text) {
    console_flush();
    std::string line(text);
    line += '\n';
    ssize_t ignored = write(STDERR_FILENO, line.data(), line.size());
    (void)ignored;
}

int console_finish(int status) {
    console_flush();
    restore_terminal();
    return (status == 0 && console_write_failed()) ? 1 : status;
}
