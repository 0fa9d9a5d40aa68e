#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/dir_search_host.h"
#include "platform/posix/file_status.h"
#include "platform/posix/host_paths.h"

namespace {
std::string join(const std::string& dir, const std::string& name) {
    if (dir.empty()) return name;
    return dir.back() == '/' ? dir + name : dir + "/" + name;
}

std::string failure(const std::string& path, int error) {
    return (path.empty() ? std::string(".") : path) + ": " + std::strerror(error);
}

// Gone since it was listed, or no directory to enter: nothing to tell.
bool is_missing(int error) {
    return error == ENOENT || error == ENOTDIR || error == ELOOP;
}

ListOpen start_reading(int fd, HostDir& dir, std::string& problem) {
    if (fd < 0) {
        if (is_missing(errno)) return ListOpen::missing;
        problem = failure(dir.native, errno);
        return ListOpen::unreadable;
    }
    dir.fd = fd;
    return ListOpen::opened;
}

// The listing's own type spares a status call for most entries.
EntryType type_of(const char* name, unsigned char d_type) {
    // A leading '.' is the host's hidden file, and its hidden directory
    // (.git, .svn) is never entered.
    if (name[0] == '.') return EntryType::skipped;
    switch (d_type) {
    case DT_REG:
        return EntryType::file;
    case DT_DIR:
        return EntryType::directory;
    case DT_LNK:
        return EntryType::link;
    case DT_UNKNOWN:
        return EntryType::unknown;
    default:
        return EntryType::skipped;
    }
}

#ifdef __linux__
// Directories are read whole, one at a time, on the main thread: one buffer
// serves them all, and the entries come straight from the system call, without
// the status and flag calls a directory stream costs each directory.
struct RawEntries {
    alignas(8) char bytes[64 * 1024];
    ssize_t held = 0;
    ssize_t at = 0;
};
RawEntries raw;

struct RawEntry {
    std::uint64_t ino;
    std::int64_t off;
    unsigned short reclen;
    unsigned char type;
    char name[1];
};

const RawEntry* next_raw(HostDir& dir, int& error) {
    error = 0;
    if (dir.handle == -1) {
        raw.held = raw.at = 0;
        dir.handle = 0; // reading has begun
    }
    if (raw.at >= raw.held) {
        ssize_t got = getdents64(static_cast<int>(dir.fd), raw.bytes, sizeof raw.bytes);
        raw.held = raw.at = 0;
        if (got <= 0) {
            if (got < 0) error = errno;
            return nullptr;
        }
        raw.held = got;
    }
    const auto* e = reinterpret_cast<const RawEntry*>(raw.bytes + raw.at);
    raw.at += e->reclen;
    return e;
}
#endif

constexpr int dir_flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
} // namespace

ListOpen host_dir_open(std::string_view dos_dir, HostDir& dir, std::string& problem) {
    dir = HostDir{};
    dir.native = dos_dir.empty() ? "" : host_path(dos_dir);
    return start_reading(open(dir.native.empty() ? "." : dir.native.c_str(), dir_flags), dir,
                         problem);
}

// Entered from the parent's descriptor and never through a link: a directory
// swapped for a link since the listing cannot take the walk out of the tree.
ListOpen host_subdir_open(const HostDir& parent, const HostEntry& entry, HostDir& dir,
                          std::string& problem) {
    dir = HostDir{};
    dir.native = join(parent.native, entry.name);
    return start_reading(
        openat(static_cast<int>(parent.fd), entry.name.c_str(), dir_flags | O_NOFOLLOW), dir,
        problem);
}

bool host_dir_next(HostDir& dir, HostEntry& entry, std::string& problem) {
    if (dir.fd == -1) return false;
    const char* name = nullptr;
    unsigned char d_type = DT_UNKNOWN;
    int error = 0;
#ifdef __linux__
    if (const RawEntry* e = next_raw(dir, error)) {
        name = e->name;
        d_type = e->type;
    }
#else
    if (dir.handle == -1) {
        // A stream of its own, so that the descriptor stays the directory's.
        int copy = dup(static_cast<int>(dir.fd));
        DIR* listing = copy < 0 ? nullptr : fdopendir(copy);
        if (listing == nullptr) {
            problem = failure(dir.native, errno);
            if (copy >= 0) close(copy);
            return false;
        }
        dir.handle = reinterpret_cast<std::intptr_t>(listing);
    }
    errno = 0;
    if (const dirent* e = readdir(reinterpret_cast<DIR*>(dir.handle))) {
        name = e->d_name;
#ifdef DT_UNKNOWN
        d_type = e->d_type;
#endif
    } else {
        error = errno;
    }
#endif
    if (name == nullptr) {
        if (error != 0) problem = failure(dir.native, error);
        return false;
    }
    entry.name.assign(name);
    entry.fit = NameFit::exact;
    entry.native_name.clear();
    entry.type = type_of(name, d_type);
    return true;
}

void host_dir_done_reading(HostDir& dir) {
#ifndef __linux__
    if (dir.handle != -1) closedir(reinterpret_cast<DIR*>(dir.handle));
#endif
    dir.handle = -1;
}

void host_dir_close(HostDir& dir) {
    host_dir_done_reading(dir);
    if (dir.fd != -1) close(static_cast<int>(dir.fd));
    dir.fd = -1;
}

bool host_is_directory(const HostDir& dir, const HostEntry& entry) {
    struct stat st;
    return fstatat(static_cast<int>(dir.fd), entry.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISDIR(st.st_mode);
}

// DOS gives out only ordinary files: no directory, device, hidden or read-only one.
EntryCheck host_check_entry(const HostDir& dir, const HostEntry& entry, EntryJudged judged,
                            std::string& native, std::string& problem) {
    if (entry.type == EntryType::skipped || entry.type == EntryType::directory)
        return EntryCheck::passed_over;
    native = join(dir.native, entry.name);
    // The walk reaches directories by their descriptors, but the file is
    // opened by its path, which the host refuses past its limit.
    if (native.size() >= PATH_MAX) {
        problem = failure(native, ENAMETOOLONG);
        return EntryCheck::unreadable;
    }
    // The open that follows looks at the file itself: one status call, not two.
    if (entry.type == EntryType::file && judged == EntryJudged::at_open)
        return EntryCheck::ordinary;
    struct stat st;
    if (fstatat(static_cast<int>(dir.fd), entry.name.c_str(), &st, 0) != 0) {
        // A dangling link, or an entry gone since the listing: nothing to examine.
        if (errno == ENOENT || errno == ELOOP) return EntryCheck::passed_over;
        problem = failure(native, errno);
        return EntryCheck::unreadable;
    }
    if (host_is_read_only_file(st)) return EntryCheck::read_only;
    if (!host_is_dos_file(st)) return EntryCheck::passed_over;
    if (host_is_own_output(st)) {
        problem = native;
        return EntryCheck::own_output;
    }
    return EntryCheck::ordinary;
}

bool host_directory_exists(std::string_view dos_dir) {
    struct stat st;
    std::string host = host_path(dos_dir);
    return stat(host.empty() ? "." : host.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
