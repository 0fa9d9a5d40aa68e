#include "inspect/recover.h"

#include <algorithm>

#include "driver/run_status.h"
#include "inspect/scan.h"
#include "platform/console.h"
#include "platform/keyboard.h"
#include "platform/text.h"

namespace {
constexpr unsigned char theadr_type = 0x80;
constexpr std::int64_t poll_bytes = 64 * 1024;
// Bytes a candidate needs after its type byte: two of length, one of name
// length and the name itself; a later window keeps them from the one above.
constexpr FileOffset candidate_tail = 4 + static_cast<FileOffset>(module_name_max) - 1;

unsigned char window[name_window_bytes + candidate_tail];

// Searches window[0, limit) backwards for an acceptable candidate; the window
// starts at file offset window_start, and no name may run past `end`.
bool accept_in_window(FileOffset window_start, std::int64_t limit, FileOffset end,
                      std::string& module_name) {
    while (true) {
        std::int64_t i = find_last_byte(theadr_type, window, limit);
        if (i < 0) return false;
        limit = i;
        FileOffset at = window_start + i;
        if (at + 3 >= end) continue;
        std::int64_t name_length = std::min<std::int64_t>(window[i + 3], module_name_max);
        // A name that would run past the marker's version field is no header.
        if (at + 4 + name_length > end) continue;
        // Judged where it lies; only an accepted name is copied out.
        const unsigned char* candidate = window + i + 4;
        if (name_length > 0 &&
            is_printable(candidate, static_cast<std::size_t>(name_length)) == 1) {
            unsigned char name[module_name_max + 1];
            copy_bytes(candidate, 0, name_length, name);
            name[name_length] = 0;
            module_name.assign(reinterpret_cast<const char*>(name));
            return true;
        }
    }
}

// Reads [from, to) into the window; false after printing why it could not.
bool read_window(FileHandle handle, FileOffset from, FileOffset to, SeekOrigin how,
                 FileOffset seek_by, std::string_view full_path) {
    if (seek_file(handle, seek_by, how) < 0) {
        print_line("FSEEK failed");
        mark_run_failed();
        return false;
    }
    std::int64_t want = to - from;
    std::int64_t got = read_file(handle, window, static_cast<std::size_t>(want));
    // A short read leaves the window without the bytes before the marker.
    if (got < 1 || got < want) {
        print_line("FREAD failed");
        report_read_failure(handle, full_path);
        return false;
    }
    return true;
}
} // namespace

std::int64_t find_last_byte(unsigned char byte, const unsigned char* buffer, std::int64_t n) {
    return last_byte_index(buffer, n, byte);
}

void copy_bytes(const unsigned char* source, std::int64_t offset, std::int64_t n,
                unsigned char* destination) {
    if (n <= 0) return;
    std::copy(source + offset, source + offset + n, destination);
}

int recover_module_name(FileHandle handle, std::string& module_name, FileOffset previous_hit,
                        std::string_view full_path) {
    const FileOffset position = file_position(handle);
    if (position < 0) {
        print_line("FSEEK failed");
        mark_run_failed();
        return 0;
    }
    FileOffset n = std::min(name_window_bytes, position);
    if (position - n < previous_hit) n = position - previous_hit + 1;
    // The first window may not reach the header of a large module; the search
    // then goes on backwards, down to the same bound.
    const FileOffset lower = std::max<FileOffset>(previous_hit - 1, 0);
    int found = 0;
    if (read_window(handle, position - n, position, SeekOrigin::current, -n, full_path)) {
        FileOffset window_start = position - n;
        if (accept_in_window(window_start, n, position, module_name)) {
            found = 1;
        } else {
            std::int64_t since_poll = poll_bytes; // the first deeper window polls at once
            while (window_start > lower) {
                // The deeper search may run through gigabytes: it hears Esc as
                // the forward scan does, and takes the key for this file.
                if (since_poll + name_window_bytes > poll_bytes) {
                    since_poll = 0;
                    if (poll_key() == key_escape) {
                        found = -3;
                        break;
                    }
                }
                since_poll += name_window_bytes;
                FileOffset from = std::max(lower, window_start - name_window_bytes);
                FileOffset to = std::min(position, window_start + candidate_tail);
                if (!read_window(handle, from, to, SeekOrigin::start, from, full_path)) break;
                if (accept_in_window(from, window_start - from, position, module_name)) {
                    found = 1;
                    break;
                }
                window_start = from;
            }
        }
    }
    seek_file(handle, position, SeekOrigin::start);
    return found;
}
