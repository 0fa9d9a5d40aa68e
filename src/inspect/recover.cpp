#include "inspect/recover.h"

#include <algorithm>
#include <cstring>

#include "platform/byte_search.h"
#include "platform/text.h"

namespace {
constexpr unsigned char theadr_type = 0x80;

// Searches bytes[0, limit) backwards for an acceptable candidate; bytes[0] is
// at file offset window_start, and no name may run past `end`.
bool accept_in_window(const unsigned char* bytes, FileOffset window_start, std::int64_t limit,
                      FileOffset end, ScanEvent& found) {
    BackwardByteWalk candidates = walk_back(bytes, limit, theadr_type, WalkFilter::name_after);
    while (true) {
        std::int64_t i = next_back(candidates);
        if (i < 0) return false;
        FileOffset at = window_start + i;
        if (at + 3 >= end) continue;
        std::int64_t name_length = std::min<std::int64_t>(bytes[i + 3], module_name_max);
        // A name that would run past the marker's version field is no header.
        if (at + 4 + name_length > end) continue;
        // Judged where it lies; only an accepted name is copied out, up to a zero.
        const unsigned char* candidate = bytes + i + 4;
        if (name_length > 0 &&
            is_printable(candidate, static_cast<std::size_t>(name_length)) == 1) {
            const void* zero = std::memchr(candidate, 0, static_cast<std::size_t>(name_length));
            std::size_t kept =
                zero == nullptr
                    ? static_cast<std::size_t>(name_length)
                    : static_cast<std::size_t>(static_cast<const unsigned char*>(zero) - candidate);
            std::memcpy(found.name, candidate, kept);
            found.name_length = static_cast<unsigned char>(kept);
            return true;
        }
    }
}

enum class WindowRead { read, failed, stopped };

// Makes [from, to) readable at `bytes`: in place where the read-ahead holds it,
// else read into the window. A failure is sent to the sink.
WindowRead read_window(InputFile& file, RecoverWindow& window, FileOffset from, FileOffset to,
                       SeekOrigin how, FileOffset seek_by, const ScanSink& sink,
                       const unsigned char*& bytes) {
    if (seek_file(file, seek_by, how) < 0)
        return send_event(sink, ScanEventKind::fseek_failed, file) ? WindowRead::failed
                                                                   : WindowRead::stopped;
    const std::int64_t want = to - from;
    bytes = held_bytes(file, from, static_cast<std::size_t>(want));
    if (bytes != nullptr) return WindowRead::read;
    std::int64_t got = read_file(file, window.bytes, static_cast<std::size_t>(want));
    bytes = window.bytes;
    // A short read leaves the window without the bytes before the marker.
    if (got < 1 || got < want) {
        if (!send_event(sink, ScanEventKind::fread_failed, file) ||
            !send_event(sink, ScanEventKind::read_failed, file))
            return WindowRead::stopped;
        return WindowRead::failed;
    }
    return WindowRead::read;
}
} // namespace

Recovered recover_module_name(InputFile& file, RecoverWindow& window, ScanEvent& found_name,
                              FileOffset previous_hit, const ScanSink& sink) {
    const FileOffset position = file.pos;
    FileOffset n = std::min(name_window_bytes, position);
    if (position - n < previous_hit) n = position - previous_hit + 1;
    // The first window may not reach the header of a large module; the search
    // then goes on backwards, down to the same bound.
    const FileOffset lower = std::max<FileOffset>(previous_hit - 1, 0);
    Recovered found = Recovered::none;
    const unsigned char* bytes = nullptr;
    WindowRead first =
        read_window(file, window, position - n, position, SeekOrigin::current, -n, sink, bytes);
    if (first == WindowRead::stopped) {
        found = Recovered::stopped;
    } else if (first == WindowRead::read) {
        FileOffset window_start = position - n;
        if (accept_in_window(bytes, window_start, n, position, found_name)) {
            found = Recovered::found;
        } else {
            std::int64_t since_poll = poll_bytes; // the first deeper window polls at once
            while (window_start > lower) {
                // The deeper search may run through gigabytes: it hears Esc as
                // the forward scan does, and takes the key for this file.
                if (since_poll + name_window_bytes > poll_bytes) {
                    since_poll = 0;
                    if (!send_event(sink, ScanEventKind::poll, file)) {
                        found = Recovered::stopped;
                        break;
                    }
                }
                since_poll += name_window_bytes;
                FileOffset from = std::max(lower, window_start - name_window_bytes);
                FileOffset to = std::min(position, window_start + candidate_tail);
                WindowRead deeper =
                    read_window(file, window, from, to, SeekOrigin::start, from, sink, bytes);
                if (deeper == WindowRead::stopped) found = Recovered::stopped;
                if (deeper != WindowRead::read) break;
                if (accept_in_window(bytes, from, window_start - from, position, found_name)) {
                    found = Recovered::found;
                    break;
                }
                window_start = from;
            }
        }
    }
    seek_file(file, position, SeekOrigin::start);
    return found;
}
