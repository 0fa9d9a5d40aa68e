#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/byte_search.h"
#include "platform/file.h"
#include "platform/file_host.h"
#include "platform/spec_parts.h"
#include "platform/text.h"

namespace {
// Bytes read per block (small enough that a block stays in the processor's own
// cache while it is searched, with a scanning thread on every processor, large
// enough that the calls cost little), and bytes kept in front of it from before
// the search position so that the name recovery's backward reads are served in
// place: 16 KiB moved per 64 KiB read.
constexpr std::size_t block_bytes = 64 * 1024;
constexpr std::size_t history_bytes = 16 * 1024;
constexpr std::size_t front_bytes = history_bytes + 64; // history and a needle's tail
constexpr auto poll_interval = static_cast<std::uint64_t>(poll_bytes);
constexpr const char* short_read_text = "the file ended before the size it had when opened";

// Handles that create_file gave; only the main thread writes files.
std::vector<NativeFile> files;

// The native file behind a handle that create_file gave, or no_native_file.
NativeFile written_file(FileHandle h) {
    return h < 1 || static_cast<std::size_t>(h) > files.size() ? no_native_file : files[h - 1];
}

FileOffset held_end(const InputFile& f) {
    return f.held_start + static_cast<FileOffset>(f.held_len);
}

// Makes the buffer hold bytes from p on, keeping what came just before p when p
// lies within or at the end of what is held. False when the read failed or gave
// fewer bytes than the size promised; read_at and got tell where it stopped.
bool refill(InputFile& f, FileOffset p, FileOffset& read_at, std::int64_t& got) {
    // Not value-initialised: a worker that reads only objects of a few KiB
    // writes a page or two of it (the bench's small files, the default
    // threads: peak RSS 4.5 -> 3.9 MB).
    if (!f.buffer) f.buffer.reset(new unsigned char[front_bytes + block_bytes]);
    const FileOffset end = held_end(f);
    if (f.held_len > 0 && p >= f.held_start && p <= end) {
        // The bytes still wanted move in front of the block, and the next
        // block follows them.
        FileOffset keep_from = std::max({f.held_start, p - static_cast<FileOffset>(history_bytes),
                                         end - static_cast<FileOffset>(front_bytes)});
        std::size_t keep = static_cast<std::size_t>(end - keep_from);
        std::memmove(
            f.buffer.get() + front_bytes - keep,
            f.buffer.get() + f.held_at + static_cast<std::size_t>(keep_from - f.held_start), keep);
        f.held_at = front_bytes - keep;
        f.held_start = keep_from;
        f.held_len = keep;
        read_at = end;
    } else {
        f.held_at = front_bytes;
        f.held_start = p;
        f.held_len = 0;
        read_at = p;
    }
    std::size_t want = static_cast<std::size_t>(
        std::min<FileOffset>(static_cast<FileOffset>(block_bytes), f.size - read_at));
    got = host_read_at(f.native, f.buffer.get() + front_bytes, want, read_at);
    if (got > 0) f.held_len += static_cast<std::size_t>(got);
    return got == static_cast<std::int64_t>(want);
}

void start_reading(InputFile& f, NativeFile native, FileOffset size) {
    f.native = native;
    f.size = size;
    f.pos = 0;
    f.held_start = 0;
    f.held_at = 0;
    f.held_len = 0;
    f.since_poll = poll_interval; // the first search polls at once
    f.failure.clear();
}
} // namespace

FileHandle add_open_file(NativeFile native) {
    std::size_t slot = 0;
    while (slot < files.size() && files[slot] != no_native_file)
        ++slot;
    if (slot == files.size()) files.push_back(no_native_file);
    files[slot] = native;
    return static_cast<FileHandle>(slot + 1);
}

namespace {
// Set once before any scan begins, read by every thread that opens.
ReadOnlyFiles read_only_files = ReadOnlyFiles::passed_over;
} // namespace

void set_read_only_files(ReadOnlyFiles how) {
    read_only_files = how;
}

OpenResult open_found_file(std::string_view native, EntryJudged judged, InputFile& file) {
    NativeFile opened = no_native_file;
    FileOffset size = 0;
    OpenResult r = host_open_found(native, judged, read_only_files, opened, size);
    if (r == OpenResult::opened) start_reading(file, opened, size);
    return r;
}

bool open_read_file(std::string_view path, InputFile& file) {
    NativeFile opened = no_native_file;
    FileOffset size = 0;
    if (!host_open_path(path, opened, size)) return false;
    start_reading(file, opened, size);
    return true;
}

void close_read_file(InputFile& file) {
    if (file.native != no_native_file) host_close(file.native);
    file.native = no_native_file;
    file.held_len = 0;
}

FileOffset seek_file(InputFile& f, FileOffset offset, SeekOrigin origin) {
    if (f.native == no_native_file) return -1;
    FileOffset base = 0;
    if (origin == SeekOrigin::current) {
        base = f.pos;
    } else if (origin == SeekOrigin::end) {
        if (!host_file_size(f.native, base)) return -1;
    }
    if ((offset < 0 && base + offset < 0) || (offset > 0 && base > INT64_MAX - offset)) return -1;
    f.pos = base + offset;
    return f.pos;
}

const unsigned char* held_bytes(const InputFile& f, FileOffset from, std::size_t count) {
    if (f.held_len == 0 || from < f.held_start ||
        from + static_cast<FileOffset>(count) > held_end(f))
        return nullptr;
    return f.buffer.get() + f.held_at + static_cast<std::size_t>(from - f.held_start);
}

std::int64_t read_file(InputFile& f, void* buffer, std::size_t count) {
    if (f.native == no_native_file) return -1;
    if (const unsigned char* held = held_bytes(f, f.pos, count)) {
        std::memcpy(buffer, held, count);
        f.pos += static_cast<FileOffset>(count);
        return static_cast<std::int64_t>(count);
    }
    std::int64_t got = host_read_at(f.native, static_cast<unsigned char*>(buffer), count, f.pos);
    if (got < 0) f.failure = host_error_text();
    if (got >= 0 && got < static_cast<std::int64_t>(count)) f.failure = short_read_text;
    if (got > 0) f.pos += got;
    return got;
}

int close_file(FileHandle h) {
    const NativeFile native = written_file(h);
    if (native == no_native_file) return 0;
    host_drop_ending(native);
    bool closed = host_close(native);
    files[h - 1] = no_native_file;
    return closed ? 1 : 0;
}

FileOffset find_in_file(InputFile& f, std::string_view text, FilterPair filter, PollPoint poll) {
    if (f.native == no_native_file) return -1;
    if (text.empty()) return -2;
    // The size the file had when it was opened: bytes added since (the tool's
    // own report among them) are not searched, so no scan can follow a growing file.
    const FileOffset size = f.size;
    const FileOffset start = f.pos;
    if (start >= size) return -2;
    const FileOffset len = static_cast<FileOffset>(text.size());
    FileOffset p = start;
    while (true) {
        FileOffset end = held_end(f);
        bool held = f.held_len > 0 && p >= f.held_start && p < end;
        if (!held || (end - p < len && end < size)) {
            FileOffset read_at = 0;
            std::int64_t got = 0;
            if (!refill(f, p, read_at, got)) {
                f.failure = got < 0 ? host_error_text() : short_read_text;
                f.pos = read_at + std::max<std::int64_t>(got, 0);
                return -1;
            }
            end = held_end(f);
        }
        FileOffset avail_end = std::min(end, size);
        FileOffset chunk_end =
            std::min(avail_end, p + static_cast<FileOffset>(poll_interval) + len - 1);
        if (f.since_poll >= poll_interval) {
            f.since_poll = 0;
            if (poll.go_on != nullptr && !poll.go_on(poll.context)) {
                f.pos = start;
                return -3;
            }
        }
        std::int64_t q =
            find_bytes(held_bytes(f, p, 0), static_cast<std::size_t>(chunk_end - p), text, filter);
        f.since_poll += static_cast<std::uint64_t>(q >= 0 ? q + len : chunk_end - p);
        if (q >= 0) {
            f.pos = p + q;
            return f.pos;
        }
        if (chunk_end >= size) {
            f.pos = start;
            return -2;
        }
        p = std::max(p + 1, chunk_end - len + 1);
    }
}

int write_line(FileHandle h, std::string_view text) {
    const NativeFile native = written_file(h);
    if (native == no_native_file) return 0;
    std::string line(text);
    line += "\r\n";
    return host_write_all(native, line.data(), line.size()) ? 1 : 0;
}

int write_line_then_ending(FileHandle h, std::string_view text, std::string_view ending) {
    const NativeFile native = written_file(h);
    if (native == no_native_file || ending.size() > most_ending_bytes) return 0;
    std::string line(text);
    line += "\r\n";
    return host_write_then_ending(native, line.data(), line.size(), ending) ? 1 : 0;
}

bool ordinary_file_exists(std::string_view name) {
    return !name.empty() && host_ordinary_file_exists(name);
}

int file_exists(std::string_view name) {
    if (name.empty()) return 0;
    // The whole name too: a host name may hold blanks, and a file of that name
    // must never be cut without the question.
    if (host_ordinary_file_exists(name)) return 1;
    std::vector<std::string> names = split_spec_list(name, nullptr);
    if (names.empty()) return 0;
    for (const std::string& one : names)
        if (!host_ordinary_file_exists(one)) return 0;
    return 1;
}
