#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

#include "platform/file.h"
#include "platform/file_host.h"
#include "platform/posix/file_status.h"
#include "platform/posix/host_paths.h"

std::int64_t host_read_at(NativeFile native, unsigned char* into, std::size_t count,
                          FileOffset at) {
    const int fd = static_cast<int>(native);
    std::size_t got = 0;
    while (got < count) {
        ssize_t n = pread(fd, into + got, count - got, at + static_cast<FileOffset>(got));
        if (n < 0) {
            if (errno == EINTR) continue;
            return got > 0 ? static_cast<std::int64_t>(got) : -1;
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    return static_cast<std::int64_t>(got);
}

bool host_file_size(NativeFile native, FileOffset& size) {
    struct stat st;
    if (fstat(static_cast<int>(native), &st) != 0) return false;
    size = st.st_size;
    return true;
}

bool host_write_all(NativeFile native, const char* data, std::size_t count) {
    while (count > 0) {
        ssize_t n = write(static_cast<int>(native), data, count);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        count -= static_cast<std::size_t>(n);
    }
    return true;
}

namespace {
// The bytes an ending clean-up writes last. Only the main thread writes lines
// and takes the ending signals, and it changes these with them held off: the
// clean-up never finds them half changed.
struct Ending {
    char bytes[most_ending_bytes];
    std::size_t size = 0;
    int fd = -1;
};
Ending ending;
volatile sig_atomic_t ending_set = 0;
} // namespace

bool host_write_then_ending(NativeFile native, const char* data, std::size_t count,
                            std::string_view bytes) {
    // Every signal but those a fault raises.
    sigset_t held, before;
    sigfillset(&held);
    for (int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGABRT, SIGSYS})
        sigdelset(&held, fault);
    pthread_sigmask(SIG_BLOCK, &held, &before);
    const bool written = host_write_all(native, data, count);
    if (written) {
        ending_set = 0;
        std::atomic_signal_fence(std::memory_order_seq_cst);
        // An empty ending may come with no buffer at all: nothing to copy.
        if (!bytes.empty()) std::memcpy(ending.bytes, bytes.data(), bytes.size());
        ending.size = bytes.size();
        ending.fd = static_cast<int>(native);
        std::atomic_signal_fence(std::memory_order_seq_cst);
        ending_set = bytes.empty() ? 0 : 1;
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return written;
}

void host_drop_ending(NativeFile native) {
    if (ending.fd == static_cast<int>(native)) ending_set = 0;
}

void host_write_ending() {
    if (ending_set == 0) return;
    ending_set = 0;
    const int saved_errno = errno;
    host_write_all(ending.fd, ending.bytes, ending.size);
    errno = saved_errno;
}

bool host_close(NativeFile native) {
    return close(static_cast<int>(native)) == 0;
}

namespace {
// Standard output's file, when it is one: a report redirected into a searched
// directory must not be scanned while it grows.
struct OwnOutput {
    bool regular = false;
    dev_t dev = 0;
    ino_t ino = 0;
};

const OwnOutput& own_output() {
    static const OwnOutput out = [] {
        OwnOutput o;
        struct stat st;
        if (fstat(STDOUT_FILENO, &st) == 0 && S_ISREG(st.st_mode)) {
            o.regular = true;
            o.dev = st.st_dev;
            o.ino = st.st_ino;
        }
        return o;
    }();
    return out;
}

int open_for_reading(int at, const char* host) {
    // O_NONBLOCK keeps a FIFO that took a file's place from hanging the run.
    constexpr int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    return at == AT_FDCWD ? open(host, flags) : openat(at, host, flags);
}

int open_for_reading(const char* host) {
    return open_for_reading(AT_FDCWD, host);
}

#ifdef O_PATH
constexpr int through_flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
constexpr int through_flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

// A path past the host's longest is reached a piece at a time, each from the
// descriptor of the directory the last one reached: the file is then opened
// from a directory's descriptor like any other. Gives the directory the rest
// lies in (AT_FDCWD for a path the host takes whole), -1 on a failure.
int directory_of(const std::string& path, std::string& rest) {
    rest = path;
    int at = AT_FDCWD;
    while (rest.size() >= PATH_MAX) {
        const std::size_t cut = rest.rfind('/', PATH_MAX - 2);
        int fd = -1;
        if (cut == std::string::npos || cut == 0)
            errno = ENAMETOOLONG;
        else
            fd = openat(at, rest.substr(0, cut).c_str(), through_flags);
        const int error = errno;
        if (at != AT_FDCWD) close(at);
        errno = error;
        if (fd < 0) return -1;
        at = fd;
        rest.erase(0, cut + 1);
    }
    return at;
}
} // namespace

// Worker threads read files too: the reason comes from this thread's errno,
// through a conversion that shares no buffer between threads.
std::string host_error_text() {
    return std::generic_category().message(errno);
}

bool host_is_own_output(const struct stat& st) {
    const OwnOutput& out = own_output();
    return out.regular && st.st_dev == out.dev && st.st_ino == out.ino;
}

namespace {
// What the search would have made of the file, with read-only files passed
// over or examined as asked.
OpenResult judged_at_open(const struct stat& st, ReadOnlyFiles read_only) {
    if (host_is_read_only_file(st))
        return read_only == ReadOnlyFiles::passed_over ? OpenResult::read_only : OpenResult::opened;
    return !host_is_dos_file(st)    ? OpenResult::passed_over
           : host_is_own_output(st) ? OpenResult::own_output
                                    : OpenResult::opened;
}
} // namespace

OpenResult host_open_found(std::string_view native, EntryJudged judged, ReadOnlyFiles read_only,
                           NativeFile& file, FileOffset& size) {
    std::string rest;
    const int at = directory_of(std::string(native), rest);
    int fd = at == -1 ? -1 : open_for_reading(at, rest.c_str());
    struct stat st;
    if (fd < 0) {
        // What the search left to the open: a file it would have passed over
        // (read-only, say, and unreadable too) is passed over still; one that
        // is gone, or read-only and to be examined, could not be opened.
        OpenResult r = OpenResult::failed;
        if (judged == EntryJudged::at_open && at != -1 && fstatat(at, rest.c_str(), &st, 0) == 0)
            r = judged_at_open(st, read_only);
        if (at >= 0) close(at);
        if (r == OpenResult::read_only || r == OpenResult::passed_over) return r;
        return OpenResult::failed;
    }
    if (at >= 0) close(at);
    if (fstat(fd, &st) != 0) {
        close(fd);
        return OpenResult::failed;
    }
    if (judged == EntryJudged::at_open) {
        OpenResult r = judged_at_open(st, read_only);
        if (r != OpenResult::opened) {
            close(fd);
            return r;
        }
    } else if (!S_ISREG(st.st_mode)) {
        close(fd);
        return OpenResult::failed;
    }
    file = fd;
    size = st.st_size;
    return OpenResult::opened;
}

bool host_open_path(std::string_view path, NativeFile& file, FileOffset& size) {
    int fd = open_for_reading(host_path(path).c_str());
    if (fd < 0) return false;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return false;
    }
    file = fd;
    size = st.st_size;
    return true;
}

bool host_ordinary_file_exists(std::string_view name) {
    std::string host = host_path(name);
    struct stat st;
    return lstat(host.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

FileHandle create_file(std::string_view name) {
    if (name.empty()) return -1;
    std::string host = host_path(name);
    // Opened without following a link and cut only after a look at what was
    // opened, so nothing can swap the file between the test and the cut.
    int fd = open(host.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK,
                  0666);
    if (fd < 0) return -1;
    struct stat st;
    // DOS refuses to cut read-only and system files; root is no exception.
    if (fstat(fd, &st) != 0 || !host_is_dos_file(st) || ftruncate(fd, 0) != 0) {
        close(fd);
        return -1;
    }
    int flags = fcntl(fd, F_GETFL);
    if (flags != -1) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return add_open_file(fd);
}

FileIdentity identity_of_path(std::string_view path) {
    struct stat st;
    FileIdentity id;
    if (path.empty() || stat(host_path(path).c_str(), &st) != 0) return id;
    id.known = true;
    id.volume = static_cast<std::uint64_t>(st.st_dev);
    id.index = static_cast<std::uint64_t>(st.st_ino);
    return id;
}

bool is_same_file(const InputFile& file, const FileIdentity& identity) {
    struct stat st;
    return identity.known && file.native != no_native_file &&
           fstat(static_cast<int>(file.native), &st) == 0 &&
           static_cast<std::uint64_t>(st.st_dev) == identity.volume &&
           static_cast<std::uint64_t>(st.st_ino) == identity.index;
}
