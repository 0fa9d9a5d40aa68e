#include <algorithm>
#include <atomic>
#include <cstring>

#include "platform/console.h"
#include "platform/console_host.h"

namespace {
constexpr std::size_t block_size = 64 * 1024;
char pending[block_size];
// The length grows only after the bytes are in place, so a signal handler that
// flushes never writes stale bytes.
std::atomic<std::size_t> pending_len{0};
bool on_terminal = false;
bool write_failed = false;

// Writes the bytes whole, or notes the failure and drops the rest of the run's output.
void write_all(const char* data, std::size_t len) {
    while (len > 0 && !write_failed) {
        std::int64_t n = host_write_stdout(data, len);
        if (n <= 0) {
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
} // namespace

void console_set_terminal(bool terminal) {
    on_terminal = terminal;
}

bool console_write_failed() {
    return write_failed;
}

const char* console_pending(std::size_t& len) {
    len = pending_len.load(std::memory_order_acquire);
    return pending;
}

void console_drop_pending() {
    pending_len.store(0);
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
