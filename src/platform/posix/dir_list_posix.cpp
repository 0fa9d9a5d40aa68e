#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#ifdef __linux__
#include <linux/openat2.h>
#include <sys/syscall.h>
#endif

#include "platform/dir_list_host.h"
#include "platform/posix/file_status.h"
#include "platform/posix/host_paths.h"
#include "platform/spec_parts.h"

namespace {
// A worker thread reads directories too: no buffer shared between threads.
std::string reason_of(int error) {
    return std::generic_category().message(error);
}

// Gone since it was listed, or no directory to enter: nothing to tell.
bool is_missing(int error) {
    return error == ENOENT || error == ENOTDIR || error == ELOOP;
}

// Failures that another thread, or the same once it holds fewer, may not meet.
bool is_passing(int error) {
    return error == EMFILE || error == ENFILE || error == ENOMEM;
}

// Who the directory is, from its descriptor.
void identify(HostDir& dir) {
    struct stat st;
    if (fstat(static_cast<int>(dir.fd), &st) == 0) {
        dir.volume = static_cast<std::uint64_t>(st.st_dev);
        dir.index = static_cast<std::uint64_t>(st.st_ino);
    }
}

// Who: identified. A directory opened below one held open is identified only
// when asked: most never are, and the status call was one in six of a listing's.
enum class Who { identified, when_asked };

ListOpen start_reading(int fd, HostDir& dir, std::string& reason, Who who) {
    if (fd < 0) {
        const int error = errno;
        if (is_missing(error)) return ListOpen::missing;
        reason = reason_of(error);
        return is_passing(error) ? ListOpen::not_here : ListOpen::unreadable;
    }
    // Listed but not searchable (read without execute, as chmod -R 644 leaves
    // it): no entry of it could be examined or opened.
    if (faccessat(fd, ".", X_OK, AT_EACCESS) != 0 && errno == EACCES) {
        reason = reason_of(EACCES);
        close(fd);
        return ListOpen::unreadable;
    }
    dir.fd = fd;
    if (who == Who::identified) identify(dir);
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
// Each thread reads its directories whole, one at a time: one buffer serves
// them all, and the entries come straight from the system call, without the
// status and flag calls a directory stream costs each directory. Made for a
// thread when it first reads one: most threads never do. A plain pointer:
// a thread_local with a destructor is registered by the C library with an
// allocation of its own, whose failure aborts past the new-handler.
struct RawEntries {
    alignas(8) char bytes[64 * 1024];
    ssize_t held = 0;
    ssize_t at = 0;
};
thread_local RawEntries* raw_of_thread = nullptr;

struct RawEntry {
    std::uint64_t ino;
    std::int64_t off;
    unsigned short reclen;
    unsigned char type;
    char name[1];
};

const RawEntry* next_raw(HostDir& dir, int& error) {
    error = 0;
    // Not zeroed: the bytes are those the call gives.
    if (raw_of_thread == nullptr) raw_of_thread = new RawEntries;
    RawEntries& raw = *raw_of_thread;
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

// The directory `below` names under `from`, no link followed on the way: in
// one call where the host resolves a path so, else a name at a time.
int open_below(int from, const std::string& below) {
    if (below.find('/') == std::string::npos)
        return openat(from, below.c_str(), dir_flags | O_NOFOLLOW);
#if defined(__linux__) && defined(SYS_openat2)
    static std::atomic<bool> one_call{true};
    if (below.size() < PATH_MAX && one_call.load(std::memory_order_relaxed)) {
        open_how how{};
        how.flags = static_cast<std::uint64_t>(dir_flags | O_NOFOLLOW);
        how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_BENEATH;
        long fd = syscall(SYS_openat2, from, below.c_str(), &how, sizeof how);
        if (fd >= 0) return static_cast<int>(fd);
        // An older kernel, or a sandbox that refuses the call.
        if (errno != ENOSYS && errno != EPERM && errno != EINVAL && errno != E2BIG) return -1;
        one_call.store(false, std::memory_order_relaxed);
    }
#endif
    int at = from;
    std::size_t i = 0;
    while (true) {
        std::size_t j = below.find('/', i);
        const std::string name = below.substr(i, j == std::string::npos ? j : j - i);
        int fd = openat(at, name.c_str(), dir_flags | O_NOFOLLOW);
        const int error = errno;
        if (at != from) close(at);
        if (fd < 0 || j == std::string::npos) {
            errno = error;
            return fd;
        }
        at = fd;
        i = j + 1;
    }
}
} // namespace

std::string host_dir_native(std::string_view dos_dir) {
    return dos_dir.empty() ? std::string() : host_path(dos_dir);
}

ListOpen host_dir_open(std::string_view native, HostDir& dir, std::string& reason) {
    dir = HostDir{};
    const std::string path = native.empty() ? std::string(".") : std::string(native);
    return start_reading(open(path.c_str(), dir_flags), dir, reason, Who::identified);
}

// Entered from a descriptor and never through a link: a directory swapped
// for a link since the listing cannot take the walk out of the tree.
ListOpen host_dir_open_below(const HostDir& from, std::string_view below, HostDir& dir,
                             std::string& reason) {
    dir = HostDir{};
    return start_reading(open_below(static_cast<int>(from.fd), std::string(below)), dir, reason,
                         Who::when_asked);
}

void host_dir_identify(HostDir& dir) {
    if (dir.fd != -1 && dir.volume == 0 && dir.index == 0) identify(dir);
}

bool host_dir_open_above(const HostDir& dir, const HostDir& above, HostDir& into) {
    into = HostDir{};
    std::string reason;
    if (start_reading(openat(static_cast<int>(dir.fd), "..", dir_flags), into, reason,
                      Who::identified) != ListOpen::opened)
        return false;
    if (into.volume == above.volume && into.index == above.index) return true;
    host_dir_close(into);
    return false;
}

bool host_dir_next(HostDir& dir, HostEntry& entry, std::string& reason) {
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
            reason = reason_of(errno);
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
        // A directory removed while it is read ends there, as readdir ends it:
        // an empty directory, as one removed before its opening is missing.
        if (error != 0 && error != ENOENT) reason = reason_of(error);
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

void host_dir_thread_end() {
#ifdef __linux__
    delete raw_of_thread;
    raw_of_thread = nullptr;
#endif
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

void host_path_append(std::string& path, std::string_view name) {
    if (!path.empty() && path.back() != '/') path += '/';
    path += name;
}

std::string host_shown_path(std::string_view native) {
    return native.empty() ? std::string(".") : std::string(native);
}

bool host_entry_needs_look(const HostEntry& entry, EntryJudged judged) {
    return entry.type != EntryType::skipped && entry.type != EntryType::directory &&
           !(entry.type == EntryType::file && judged == EntryJudged::at_open);
}

// DOS gives out only ordinary files: no directory, device, hidden or read-only
// one. The entry is looked at from its directory's descriptor, so a path past
// the host's longest is examined like any other.
EntryCheck host_check_entry(const HostDir& dir, const HostEntry& entry, EntryJudged judged,
                            std::string_view, std::string& reason) {
    if (entry.type == EntryType::skipped || entry.type == EntryType::directory)
        return EntryCheck::passed_over;
    // The open that follows looks at the file itself: one status call, not two.
    if (entry.type == EntryType::file && judged == EntryJudged::at_open)
        return EntryCheck::ordinary;
    struct stat st;
    if (fstatat(static_cast<int>(dir.fd), entry.name.c_str(), &st, 0) != 0) {
        // A dangling link, or an entry gone since the listing: nothing to examine.
        if (errno == ENOENT || errno == ELOOP) return EntryCheck::passed_over;
        reason = reason_of(errno);
        return EntryCheck::unreadable;
    }
    if (host_is_read_only_file(st)) return EntryCheck::read_only;
    if (!host_is_dos_file(st)) return EntryCheck::passed_over;
    if (host_is_own_output(st)) return EntryCheck::own_output;
    return EntryCheck::ordinary;
}

bool host_directory_exists(std::string_view dos_dir) {
    struct stat st;
    std::string host = host_path(dos_dir);
    return stat(host.empty() ? "." : host.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
