#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/dir_search.h"
#include "platform/file.h"
#include "platform/file_host.h"
#include "platform/keyboard.h"
#include "platform/text.h"

namespace {
// Bytes read ahead per block (small enough that the buffer stays in the
// processor cache, which makes the host's copy into it fastest), and bytes kept
// from before a block so that the name recovery's backward reads are served
// from memory.
constexpr std::size_t block_bytes = 64 * 1024;
constexpr std::size_t history_bytes = 16 * 1024;
constexpr std::uint64_t poll_interval = 64 * 1024;
constexpr const char* short_read_text = "the file ended before the size it had when opened";

struct OpenFile {
    NativeFile native = no_native_file;
    FileOffset pos = 0;
    std::vector<unsigned char> cache;
    FileOffset cache_start = 0;
    std::size_t cache_len = 0;
    std::uint64_t since_poll = poll_interval; // the first search polls at once
    FileOffset size_at_open = 0;
    std::string failure; // why the last read failed or came up short
};

std::vector<OpenFile> files;
std::vector<unsigned char> spare_cache; // kept from a closed file, so a run allocates once

OpenFile* lookup(FileHandle h) {
    if (h < 1 || static_cast<std::size_t>(h) > files.size() ||
        files[h - 1].native == no_native_file)
        return nullptr;
    return &files[h - 1];
}

// Makes the cache hold bytes from p on, keeping what came just before p when p
// lies within or at the end of what is held. False when the read failed or gave
// fewer bytes than the size promised; read_at and got tell where it stopped.
bool refill(OpenFile& f, FileOffset p, FileOffset size, FileOffset& read_at, std::int64_t& got) {
    if (f.cache.empty()) {
        f.cache.swap(spare_cache);
        f.cache.resize(history_bytes + block_bytes + 64);
    }
    FileOffset cache_end = f.cache_start + static_cast<FileOffset>(f.cache_len);
    if (f.cache_len > 0 && p >= f.cache_start && p <= cache_end) {
        FileOffset keep_from = std::max(f.cache_start, p - static_cast<FileOffset>(history_bytes));
        std::size_t keep = static_cast<std::size_t>(cache_end - keep_from);
        std::memmove(f.cache.data(), f.cache.data() + (keep_from - f.cache_start), keep);
        f.cache_start = keep_from;
        f.cache_len = keep;
        read_at = cache_end;
    } else {
        f.cache_start = p;
        f.cache_len = 0;
        read_at = p;
    }
    std::size_t want = static_cast<std::size_t>(
        std::min<FileOffset>(static_cast<FileOffset>(block_bytes), size - read_at));
    got = host_read_at(f.native, f.cache.data() + f.cache_len, want, read_at);
    if (got > 0) f.cache_len += static_cast<std::size_t>(got);
    return got == static_cast<std::int64_t>(want);
}

} // namespace

FileHandle add_open_file(NativeFile native, FileOffset size) {
    std::size_t slot = 0;
    while (slot < files.size() && files[slot].native != no_native_file)
        ++slot;
    if (slot == files.size()) files.emplace_back();
    files[slot] = OpenFile{};
    files[slot].native = native;
    files[slot].size_at_open = size;
    return static_cast<FileHandle>(slot + 1);
}

FileOffset seek_file(FileHandle h, FileOffset offset, SeekOrigin origin) {
    OpenFile* f = lookup(h);
    if (f == nullptr) return -1;
    FileOffset base = 0;
    if (origin == SeekOrigin::current) {
        base = f->pos;
    } else if (origin == SeekOrigin::end) {
        if (!host_file_size(f->native, base)) return -1;
    }
    if ((offset < 0 && base + offset < 0) || (offset > 0 && base > INT64_MAX - offset)) return -1;
    f->pos = base + offset;
    return f->pos;
}

std::int64_t read_file(FileHandle h, void* buffer, std::size_t count) {
    OpenFile* f = lookup(h);
    if (f == nullptr) return -1;
    FileOffset cache_end = f->cache_start + static_cast<FileOffset>(f->cache_len);
    if (f->cache_len > 0 && f->pos >= f->cache_start &&
        f->pos + static_cast<FileOffset>(count) <= cache_end) {
        std::memcpy(buffer, f->cache.data() + (f->pos - f->cache_start), count);
        f->pos += static_cast<FileOffset>(count);
        return static_cast<std::int64_t>(count);
    }
    std::int64_t got = host_read_at(f->native, static_cast<unsigned char*>(buffer), count, f->pos);
    if (got < 0) f->failure = host_error_text();
    if (got >= 0 && got < static_cast<std::int64_t>(count)) f->failure = short_read_text;
    if (got > 0) f->pos += got;
    return got;
}

FileOffset file_position(FileHandle h) {
    OpenFile* f = lookup(h);
    return f == nullptr ? -1 : f->pos;
}

int close_file(FileHandle h) {
    OpenFile* f = lookup(h);
    if (f == nullptr) return 0;
    bool closed = host_close(f->native);
    if (!f->cache.empty() && spare_cache.empty()) spare_cache.swap(f->cache);
    *f = OpenFile{};
    return closed ? 1 : 0;
}

std::string file_failure(FileHandle h) {
    OpenFile* f = lookup(h);
    return f == nullptr ? std::string() : f->failure;
}

FileOffset find_in_file(FileHandle h, std::string_view text) {
    OpenFile* f = lookup(h);
    if (f == nullptr) return -1;
    if (text.empty()) return -2;
    // The size the file had when it was opened: bytes added since (the tool's
    // own report among them) are not searched, so no scan can follow a growing file.
    const FileOffset size = f->size_at_open;
    const FileOffset start = f->pos;
    if (start >= size) return -2;
    const FileOffset len = static_cast<FileOffset>(text.size());
    FileOffset p = start;
    while (true) {
        FileOffset cache_end = f->cache_start + static_cast<FileOffset>(f->cache_len);
        bool held = f->cache_len > 0 && p >= f->cache_start && p < cache_end;
        if (!held || (cache_end - p < len && cache_end < size)) {
            FileOffset read_at = 0;
            std::int64_t got = 0;
            if (!refill(*f, p, size, read_at, got)) {
                f->failure = got < 0 ? host_error_text() : short_read_text;
                f->pos = read_at + std::max<std::int64_t>(got, 0);
                return -1;
            }
            cache_end = f->cache_start + static_cast<FileOffset>(f->cache_len);
        }
        FileOffset avail_end = std::min(cache_end, size);
        FileOffset chunk_end =
            std::min(avail_end, p + static_cast<FileOffset>(poll_interval) + len - 1);
        if (f->since_poll >= poll_interval) {
            f->since_poll = 0;
            if (poll_key() == key_escape) {
                f->pos = start;
                return -3;
            }
        }
        std::int64_t q = find_bytes(f->cache.data() + (p - f->cache_start),
                                    static_cast<std::size_t>(chunk_end - p), text);
        f->since_poll += static_cast<std::uint64_t>(q >= 0 ? q + len : chunk_end - p);
        if (q >= 0) {
            f->pos = p + q;
            return f->pos;
        }
        if (chunk_end >= size) {
            f->pos = start;
            return -2;
        }
        p = std::max(p + 1, chunk_end - len + 1);
    }
}

int write_line(FileHandle h, std::string_view text) {
    OpenFile* f = lookup(h);
    if (f == nullptr) return 0;
    std::string line(text);
    line += "\r\n";
    return host_write_all(f->native, line.data(), line.size()) ? 1 : 0;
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
