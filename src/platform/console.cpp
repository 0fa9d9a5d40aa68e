#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>

#include "platform/console.h"
#include "platform/console_host.h"

namespace {
constexpr std::size_t block_size = 64 * 1024;
// Room past the block that only the last lines of a run out of memory use: they
// go in after whatever is pending with no flush, which may find no room then.
constexpr std::size_t end_reserve = out_of_memory_room + 1;
char pending[block_size + end_reserve];
// Bytes [written, used) of the buffer are still to go out. Both move only
// inside host_console_enter/leave, so a handler that flushes sees them whole.
std::atomic<std::size_t> used{0};
std::atomic<std::size_t> written{0};
bool on_terminal = false;
bool text_dropped = false;
bool errors_on_terminal = false;
std::atomic<bool> write_failed{false};
// A reader that has gone (`| head`) wants no more: the rest is dropped, and
// it is no failure.
std::atomic<bool> reader_gone{false};
bool failure_told = false;
// The last lines of a run out of memory, built where they go; set and read
// inside host_console_enter/leave only.
OutOfMemoryLines out_of_memory_lines{};
// True while a JSON line longer than the block is written through, part of it out.
bool line_through = false;

// Writes what is pending, advancing after each partial write so that no byte
// goes out twice, whatever interrupts it; a failure drops the run's output.
// When the run ends or stops and the output takes no more at once, the rest
// stays pending.
void flush_inside() {
    while (true) {
        std::size_t from = written.load(std::memory_order_relaxed);
        std::size_t to = used.load(std::memory_order_relaxed);
        if (from == to || write_failed.load(std::memory_order_relaxed) ||
            reader_gone.load(std::memory_order_relaxed))
            break;
        std::int64_t n = host_write_stdout(pending + from, to - from);
        if (n == 0) return;
        if (n == write_reader_gone) {
            reader_gone.store(true, std::memory_order_relaxed);
            break;
        }
        if (n < 0) {
            write_failed.store(true, std::memory_order_relaxed);
            break;
        }
        written.store(from + static_cast<std::size_t>(n), std::memory_order_relaxed);
    }
    written.store(0, std::memory_order_relaxed);
    used.store(0, std::memory_order_relaxed);
}

void append(const char* data, std::size_t len) {
    while (len > 0) {
        std::size_t at = used.load(std::memory_order_relaxed);
        if (at == block_size) {
            flush_inside();
            // An end or a stop that the output keeps waiting: the rest is dropped.
            if (used.load(std::memory_order_relaxed) == block_size) return;
            continue;
        }
        std::size_t n = std::min(len, block_size - at);
        std::memcpy(pending + at, data, n);
        used.store(at + n, std::memory_order_relaxed);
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
// A diagnostic names files too: on a terminal their control bytes show as
// '?', as in the report.
void write_error_line(std::string_view text) {
    std::string line(text);
    if (errors_on_terminal)
        for (char& c : line) {
            unsigned char b = static_cast<unsigned char>(c);
            if (b < 32 || b == 127) c = '?';
        }
    line += host_line_end();
    host_write_stderr(line.data(), line.size());
}

// Once, where the first failed write happened: what follows it on standard
// error came after it.
void tell_write_failure() {
    if (failure_told || !write_failed.load(std::memory_order_relaxed)) return;
    failure_told = true;
    write_error_line("kestrom: cannot write the report: " + host_write_failure_reason());
}
} // namespace

void console_set_terminal(bool terminal) {
    on_terminal = terminal;
}

void console_set_error_terminal(bool terminal) {
    errors_on_terminal = terminal;
}

void print_error_line(std::string_view text) {
    console_flush();
    tell_write_failure();
    write_error_line(text);
}

bool console_told_failure() {
    console_flush();
    tell_write_failure();
    return write_failed.load(std::memory_order_relaxed);
}

bool console_write_failed() {
    return write_failed.load(std::memory_order_relaxed);
}

void console_flush() {
    host_console_enter();
    flush_inside();
    host_console_leave();
}

void console_set_form(OutputForm form) {
    text_dropped = form == OutputForm::json_lines;
}

namespace {
// Writes the line's parts straight out, past an empty buffer, as far as the
// output takes them.
void write_through(std::initializer_list<std::string_view> parts) {
    line_through = true;
    for (std::string_view part : parts) {
        while (!part.empty() && !write_failed.load(std::memory_order_relaxed) &&
               !reader_gone.load(std::memory_order_relaxed)) {
            std::int64_t n = host_write_stdout(part.data(), part.size());
            if (n == 0) break;
            if (n == write_reader_gone) reader_gone.store(true, std::memory_order_relaxed);
            if (n < 0) {
                if (n != write_reader_gone) write_failed.store(true, std::memory_order_relaxed);
                break;
            }
            part.remove_prefix(static_cast<std::size_t>(n));
        }
    }
    line_through = false;
}

void put_json_line(std::initializer_list<std::string_view> parts, std::int64_t* count) {
    host_console_enter();
    // Escaped as JSON, a line holds no control byte to show as '?'. The buffer
    // holds whole lines whenever it is flushed: a signal that ends the run while
    // a flush waits adds its last lines after a whole line, never inside one.
    std::size_t at = used.load(std::memory_order_relaxed);
    std::size_t length = 0;
    for (std::string_view part : parts)
        length += part.size();
    if (at + length > block_size && at > 0) {
        flush_inside();
        at = used.load(std::memory_order_relaxed);
    }
    if (at + length <= block_size) {
        // An empty part may come with no buffer at all: nothing to copy.
        for (std::string_view part : parts) {
            if (part.empty()) continue;
            std::memcpy(pending + at, part.data(), part.size());
            at += part.size();
        }
        used.store(at, std::memory_order_relaxed);
    } else if (at == 0) {
        write_through(parts);
    }
    if (count != nullptr) ++*count;
    if (on_terminal) flush_inside();
    host_console_leave();
    tell_write_failure();
}
} // namespace

void print_json_line(std::initializer_list<std::string_view> parts) {
    put_json_line(parts, nullptr);
}

void print_counted_json_line(std::initializer_list<std::string_view> parts, std::int64_t& count) {
    put_json_line(parts, &count);
}

void count_with_output(std::int64_t& count) {
    host_console_enter();
    ++count;
    host_console_leave();
}

void print_texts(std::initializer_list<std::string_view> texts) {
    if (text_dropped) return;
    host_console_enter();
    for (std::string_view t : texts)
        append_text(t);
    host_console_leave();
    tell_write_failure();
}

void print_line_of(std::initializer_list<std::string_view> texts) {
    if (text_dropped) return;
    host_console_enter();
    std::size_t at = used.load(std::memory_order_relaxed);
    std::size_t length = 2;
    for (std::string_view t : texts)
        length += t.size();
    if (!on_terminal && at + length <= block_size) {
        // The usual case of a redirected report: copies and one length update.
        for (std::string_view t : texts) {
            if (t.empty()) continue;
            std::memcpy(pending + at, t.data(), t.size());
            at += t.size();
        }
        std::memcpy(pending + at, "\r\n", 2);
        used.store(at + 2, std::memory_order_relaxed);
    } else {
        for (std::string_view t : texts)
            append_text(t);
        append("\r\n", 2);
        if (on_terminal) flush_inside();
    }
    host_console_leave();
    tell_write_failure();
}

void print_line(std::string_view text) {
    print_line_of({text});
}

void print_host_line(std::string_view text) {
    if (text_dropped) return;
    host_console_enter();
    append_text(text);
    std::string_view end = host_line_end();
    append(end.data(), end.size());
    if (on_terminal) flush_inside();
    host_console_leave();
    tell_write_failure();
}

void set_out_of_memory_output(OutOfMemoryLines lines) {
    host_console_enter();
    out_of_memory_lines = lines;
    host_console_leave();
}

void console_add_out_of_memory_output() {
    host_console_enter();
    if (out_of_memory_lines.build != nullptr) {
        // The reserve past the block always has room for them: no flush, no wait.
        std::size_t at = used.load(std::memory_order_relaxed);
        // A line written through and cut short ends here, so that the last lines are whole.
        if (line_through) pending[at++] = '\n';
        at += out_of_memory_lines.build(out_of_memory_lines.context, pending + at,
                                        out_of_memory_room);
        used.store(at, std::memory_order_relaxed);
    }
    host_console_leave();
}

void console_tell_out_of_memory() {
    constexpr std::string_view said = "kestrom: out of memory";
    char line[40];
    std::memcpy(line, said.data(), said.size());
    const std::size_t end = std::strlen(host_line_end());
    std::memcpy(line + said.size(), host_line_end(), end);
    host_write_stderr(line, said.size() + end);
}

bool standard_output_failed() {
    return console_write_failed();
}

bool standard_output_gone() {
    return reader_gone.load(std::memory_order_relaxed);
}
