#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>
#include <unistd.h>

#include "platform/console.h"
#include "platform/posix/terminal_posix.h"

namespace {
constexpr std::size_t block_size = 64 * 1024;
char pending[block_size];
std::atomic<std::size_t> pending_len{0};
bool on_terminal = false;
bool write_failed = false;

// Writes the bytes whole, or notes the failure and drops the rest of the run's output.
void write_all(const char* data, std::size_t len) {
    while (len > 0 && !write_failed) {
        ssize_t n = write(STDOUT_FILENO, data, len);
        if (n < 0) {
            if (errno == EINTR) continue;
            write_failed = true;
            return;
        }
        data += n;
        len -= static_cast<std::size_t>(n);
    }
}

void append(const char* data, std::size_t len) {
    while (len > 0) {
        std::size_t used = pending_len.load(std::memory_order_relaxed);
        if (used == block_size) {
            console_flush();
            continue;
        }
        std::size_t n = std::min(len, block_size - used);
        std::memcpy(pending + used, data, n);
        // The length grows only after the bytes are in place, so a signal
        // handler that flushes never writes stale bytes.
        pending_len.store(used + n, std::memory_order_release);
        data += n;
        len -= n;
    }
}

void append_text(std::string_view text) {
    if (!on_terminal) {
        append(text.data(), text.size());
        return;
    }
    // A file name must not be able to drive the user's terminal.
    char shown[256];
    std::size_t n = 0;
    for (char c : text) {
        unsigned char b = static_cast<unsigned char>(c);
        shown[n++] = (b < 32 || b == 127) ? '?' : c;
        if (n == sizeof shown) {
            append(shown, n);
            n = 0;
        }
    }
    append(shown, n);
}

void flush_from_signal() {
    std::size_t len = pending_len.load(std::memory_order_acquire);
    const char* p = pending;
    while (len > 0) {
        ssize_t n = write(STDOUT_FILENO, p, len);
        if (n <= 0) break;
        p += n;
        len -= static_cast<std::size_t>(n);
    }
    pending_len.store(0);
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

void console_start() {
    on_terminal = isatty(STDOUT_FILENO) == 1;
    install(SIGINT, on_fatal_signal);
    install(SIGTERM, on_fatal_signal);
    install(SIGHUP, on_fatal_signal);
    install(SIGTSTP, on_stop_signal);
    // A closed pipe or a file size limit shows as a failed write, not a sudden death.
    signal(SIGPIPE, SIG_IGN);
    signal(SIGXFSZ, SIG_IGN);
}

void console_flush() {
    std::size_t len = pending_len.load(std::memory_order_acquire);
    if (len == 0) return;
    write_all(pending, len);
    pending_len.store(0, std::memory_order_release);
}

void print_texts(std::initializer_list<std::string_view> texts) {
    for (std::string_view t : texts)
        append_text(t);
}

void print_line(std::string_view text) {
    std::size_t used = pending_len.load(std::memory_order_relaxed);
    if (!on_terminal && used + text.size() + 2 <= block_size) {
        // The usual case of a redirected report: one copy, one length update.
        std::memcpy(pending + used, text.data(), text.size());
        std::memcpy(pending + used + text.size(), "\r\n", 2);
        pending_len.store(used + text.size() + 2, std::memory_order_release);
        return;
    }
    append_text(text);
    append("\r\n", 2);
    if (on_terminal) console_flush();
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
    return (status == 0 && write_failed) ? 1 : status;
}
