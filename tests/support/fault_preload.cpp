// Preloaded into the tool by the fault tests, to make system calls fail the
// way no ordinary file does. Set by the environment:
//   FAULT_PREAD_NTH=N     the N-th pread of the run (counting from 1) fails...
//   FAULT_PREAD_MODE=...  ...with EIO ("fail"), or gives half the bytes and every
//                         later read of that file the end, as when it shrinks ("short")
//   FAULT_PREAD_PATH=NAME every pread of a file whose path ends in /NAME fails so too,
//                         whichever thread reads it
//   FAULT_PREAD_BACKWARD=1 the first pread of a file at an offset below one read before
//                         fails the same way
//   FAULT_OPEN_GONE=NAME  a file whose path ends in /NAME cannot be opened for reading: the
//                         open fails with ENOENT, as for a file removed since it was listed
//   FAULT_GONE_AFTER_LISTING=NAME  the file NAME in the working directory is removed when
//                         a listing first reaches its end: the first pass saw it, the second
//                         does not
//   FAULT_HALF_WRITES=1   every write to standard output takes half its bytes (at least one),
//                         as a pipe whose reader takes a little at a time may
//   FAULT_ZERO_WRITES=1   two writes of every three to standard output take nothing and say so
//                         (returns 0), as a device may; FAULT_ZERO_WRITES=always: every one
//   FAULT_TREE_GONE_AFTER_LISTINGS=N:DIR  the directory DIR, and all below it, is removed
//                         once N listings have reached their end, on whichever thread
//                         reads the N-th
//   FAULT_LISTING_GONE=NAME  reading a directory whose path ends in /NAME fails with
//                         ENOENT, as for one removed between its opening and its reading
//   FAULT_WORKER_DIR_ENFILE=1  on every thread but the main one, opening a directory
//                         fails with ENFILE, as when the system's table of files is full
//   FAULT_FILES_AFTER_LISTING=N:FILE  when a listing first reaches its end, N copies of
//                         FILE are written in the working directory as A1.OBJ...AN.OBJ:
//                         files the first pass did not see and the second finds before
//                         those it saw (names from B on)
//   FAULT_MALLOC_AFTER_WRITES=N  (malloc_preload only) every malloc fails once N writes to standard
//   output
//                         have been made, as when the machine's memory runs out
//   FAULT_MALLOC_FROM=N  (malloc_preload only) the N-th allocation by malloc or calloc
//                         (counting from 1) and every one after it fail, on any thread
//   FAULT_MALLOC_AT_FULL_PIPE=1  (malloc_preload only) every malloc fails once a write to standard
//   output
//                         found no room (EAGAIN): memory runs out while the reader is slow
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <ftw.h>
#include <string>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

namespace {
// The tool reads files on several threads at once, each file opened, read and
// closed by one thread, whose descriptors may be its own (the same number can
// name another file on another thread): what is kept is kept per thread and
// descriptor.
constexpr int most_fds = 4096;
std::atomic<int> pread_calls{0};
thread_local bool shrunk[most_fds];
thread_local off_t furthest[most_fds];
std::atomic<bool> backward_failed{false};

bool tracked(int fd) {
    return fd >= 0 && fd < most_fds;
}

bool path_ends_in(const char* path, const char* name) {
    std::size_t n = std::strlen(name), p = std::strlen(path);
    return (p > n && path[p - n - 1] == '/' && std::strcmp(path + p - n, name) == 0) ||
           std::strcmp(path, name) == 0;
}

// The file stays in its directory, so that whenever the tool lists it, early
// or late, the open that follows fails the same way.
bool gone_at_open(const char* path) {
    const char* name = std::getenv("FAULT_OPEN_GONE");
    return name != nullptr && path_ends_in(path, name);
}

long env_number(const char* name) {
    const char* v = std::getenv(name);
    return v == nullptr ? -1 : std::strtol(v, nullptr, 10);
}

ssize_t fault(ssize_t (*real)(int, void*, size_t, off_t), int fd, void* buf, size_t n, off_t at) {
    const char* mode = std::getenv("FAULT_PREAD_MODE");
    if (mode != nullptr && std::strcmp(mode, "short") == 0 && n > 1) {
        if (tracked(fd)) shrunk[fd] = true;
        return real(fd, buf, n / 2, at);
    }
    errno = EIO;
    return -1;
}

// Whether the descriptor, in the calling thread's own table, names that file.
bool names_faulty_file(int fd) {
    const char* name = std::getenv("FAULT_PREAD_PATH");
    if (name == nullptr) return false;
    char link[64], path[4096];
    std::snprintf(link, sizeof link, "/proc/thread-self/fd/%d", fd);
    const ssize_t got = readlink(link, path, sizeof path - 1);
    if (got <= 0) return false;
    path[got] = 0;
    return path_ends_in(path, name);
}

ssize_t faulty_pread(ssize_t (*real)(int, void*, size_t, off_t), int fd, void* buf, size_t n,
                     off_t at) {
    const int call = ++pread_calls;
    if (!tracked(fd)) return real(fd, buf, n, at);
    if (names_faulty_file(fd)) return fault(real, fd, buf, n, at);
    if (shrunk[fd]) return 0;
    if (at < furthest[fd] && std::getenv("FAULT_PREAD_BACKWARD") != nullptr &&
        !backward_failed.exchange(true))
        return fault(real, fd, buf, n, at);
    if (at > furthest[fd]) furthest[fd] = at;
    if (call == env_number("FAULT_PREAD_NTH")) return fault(real, fd, buf, n, at);
    return real(fd, buf, n, at);
}
} // namespace

extern "C" ssize_t pread(int fd, void* buf, size_t n, off_t at) {
    static auto real =
        reinterpret_cast<ssize_t (*)(int, void*, size_t, off_t)>(dlsym(RTLD_NEXT, "pread"));
    return faulty_pread(real, fd, buf, n, at);
}

extern "C" ssize_t pread64(int fd, void* buf, size_t n, off_t at) {
    static auto real =
        reinterpret_cast<ssize_t (*)(int, void*, size_t, off_t)>(dlsym(RTLD_NEXT, "pread64"));
    return faulty_pread(real, fd, buf, n, at);
}

namespace {
int remove_entry(const char* path, const struct stat*, int, FTW*) {
    return remove(path) == 0 ? 0 : 1;
}

// Removes the directory and all below it, once.
void remove_tree(const char* dir, std::atomic<bool>& done) {
    if (dir != nullptr && !done.exchange(true)) nftw(dir, remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

std::atomic<bool> listed_enough{false};
std::atomic<long> listings_ended{0};

std::atomic<bool> files_added{false};

void copy_file(const char* from, const char* to) {
    int in = ::open(from, O_RDONLY);
    int out = ::open(to, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    char buffer[4096];
    ssize_t n = 0;
    while (in >= 0 && out >= 0 && (n = ::read(in, buffer, sizeof buffer)) > 0)
        if (::write(out, buffer, static_cast<size_t>(n)) != n) break;
    if (in >= 0) ::close(in);
    if (out >= 0) ::close(out);
}

void add_files() {
    const char* v = std::getenv("FAULT_FILES_AFTER_LISTING");
    const char* colon = v == nullptr ? nullptr : std::strchr(v, ':');
    if (colon == nullptr || files_added.exchange(true)) return;
    char name[32];
    for (long k = 1, n = std::strtol(v, nullptr, 10); k <= n; ++k) {
        std::snprintf(name, sizeof name, "A%ld.OBJ", k);
        copy_file(colon + 1, name);
    }
}

void after_listing_end() {
    add_files();
    const char* v = std::getenv("FAULT_TREE_GONE_AFTER_LISTINGS");
    const char* colon = v == nullptr ? nullptr : std::strchr(v, ':');
    if (colon != nullptr && ++listings_ended == std::strtol(v, nullptr, 10))
        remove_tree(colon + 1, listed_enough);
}

using OpenFunction = int (*)(const char*, int, ...);

bool worker_dir_refused(int flags) {
    return (flags & O_DIRECTORY) != 0 && std::getenv("FAULT_WORKER_DIR_ENFILE") != nullptr &&
           syscall(SYS_gettid) != getpid();
}

int forward_open(OpenFunction real, const char* path, int flags, va_list ap) {
    mode_t mode = (flags & O_CREAT) ? static_cast<mode_t>(va_arg(ap, int)) : 0;
    if ((flags & O_ACCMODE) == O_RDONLY && gone_at_open(path)) {
        errno = ENOENT;
        return -1;
    }
    if (worker_dir_refused(flags)) {
        errno = ENFILE;
        return -1;
    }
    int fd = real(path, flags, mode);
    if (tracked(fd)) {
        shrunk[fd] = false;
        furthest[fd] = -1;
    }
    return fd;
}
} // namespace

extern "C" int open(const char* path, int flags, ...) {
    static auto real = reinterpret_cast<OpenFunction>(dlsym(RTLD_NEXT, "open"));
    va_list ap;
    va_start(ap, flags);
    int fd = forward_open(real, path, flags, ap);
    va_end(ap);
    return fd;
}

extern "C" int open64(const char* path, int flags, ...) {
    static auto real = reinterpret_cast<OpenFunction>(dlsym(RTLD_NEXT, "open64"));
    va_list ap;
    va_start(ap, flags);
    int fd = forward_open(real, path, flags, ap);
    va_end(ap);
    return fd;
}

extern "C" int openat(int at, const char* path, int flags, ...) {
    static auto real =
        reinterpret_cast<int (*)(int, const char*, int, ...)>(dlsym(RTLD_NEXT, "openat"));
    va_list ap;
    va_start(ap, flags);
    mode_t mode = (flags & O_CREAT) ? static_cast<mode_t>(va_arg(ap, int)) : 0;
    va_end(ap);
    if (worker_dir_refused(flags)) {
        errno = ENFILE;
        return -1;
    }
    return real(at, path, flags, mode);
}

extern "C" int close(int fd) {
    static auto real = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "close"));
    if (tracked(fd)) {
        shrunk[fd] = false;
        furthest[fd] = -1;
    }
    return real(fd);
}

namespace {
std::atomic<bool> listing_ended{false};

dirent* after_readdir(dirent* e) {
    const char* name = std::getenv("FAULT_GONE_AFTER_LISTING");
    if (e == nullptr && name != nullptr && !listing_ended.exchange(true)) unlink(name);
    if (e == nullptr) add_files();
    return e;
}
} // namespace

extern "C" dirent* readdir(DIR* d) {
    static auto real = reinterpret_cast<dirent* (*)(DIR*)>(dlsym(RTLD_NEXT, "readdir"));
    return after_readdir(real(d));
}

namespace {
// The descriptor's path as this thread's table names it: a worker's may be its own.
bool listing_gone(int fd) {
    const char* name = std::getenv("FAULT_LISTING_GONE");
    if (name == nullptr) return false;
    char path[4096];
    const std::string link = "/proc/thread-self/fd/" + std::to_string(fd);
    ssize_t n = readlink(link.c_str(), path, sizeof path - 1);
    if (n <= 0) return false;
    path[n] = 0;
    const std::size_t size = std::strlen(name);
    return static_cast<std::size_t>(n) > size && path[n - size - 1] == '/' &&
           std::strcmp(path + n - size, name) == 0;
}
} // namespace

// Linux listings are read with getdents64 itself: its end is a return of 0.
extern "C" ssize_t getdents64(int fd, void* buffer, size_t length) {
    static auto real =
        reinterpret_cast<ssize_t (*)(int, void*, size_t)>(dlsym(RTLD_NEXT, "getdents64"));
    if (listing_gone(fd)) {
        errno = ENOENT;
        return -1;
    }
    ssize_t n = real(fd, buffer, length);
    const char* name = std::getenv("FAULT_GONE_AFTER_LISTING");
    if (n == 0 && name != nullptr && !listing_ended.exchange(true)) unlink(name);
    if (n == 0) after_listing_end();
    return n;
}

extern "C" dirent64* readdir64(DIR* d) {
    static auto real = reinterpret_cast<dirent64* (*)(DIR*)>(dlsym(RTLD_NEXT, "readdir64"));
    dirent64* e = real(d);
    after_readdir(reinterpret_cast<dirent*>(e));
    return e;
}

namespace {
std::atomic<bool> malloc_fails{false};
std::atomic<long> stdout_writes_made{0};

#ifdef FAULT_PRELOAD_MALLOC
std::atomic<long> allocations_made{0};

// Whether this allocation fails: by the writes seen so far, or by its count.
bool allocation_fails() {
    if (malloc_fails.load(std::memory_order_relaxed)) return true;
    static const long from = env_number("FAULT_MALLOC_FROM");
    return from > 0 && ++allocations_made >= from;
}
#endif

// After the write: whether memory runs out from now on.
void after_stdout_write(ssize_t result, int error) {
    const long after = env_number("FAULT_MALLOC_AFTER_WRITES");
    if (after > 0 && ++stdout_writes_made >= after) malloc_fails = true;
    if (result < 0 && error == EAGAIN && std::getenv("FAULT_MALLOC_AT_FULL_PIPE") != nullptr)
        malloc_fails = true;
}
} // namespace

// Only in the build of this file that fails allocations: a sanitizer's own
// allocator cannot be preloaded over.
#ifdef FAULT_PRELOAD_MALLOC
extern "C" void* __libc_malloc(size_t);

// The next malloc (a sanitizer's, when there is one) does the work: a failure
// is all this adds.
extern "C" void* malloc(size_t n) {
    using MallocFunction = void* (*)(size_t);
    static MallocFunction real = nullptr;
    static thread_local bool resolving = false;
    if (real == nullptr) {
        // Whatever the look-up itself allocates, libc's own allocator gives.
        if (resolving) return __libc_malloc(n);
        resolving = true;
        real = reinterpret_cast<MallocFunction>(dlsym(RTLD_NEXT, "malloc"));
        resolving = false;
    }
    if (allocation_fails()) {
        errno = ENOMEM;
        return nullptr;
    }
    return real(n);
}

// The C library allocates some of its own state (a thread's destructor list)
// with calloc; the look-up of the next calloc itself calls calloc.
extern "C" void* __libc_calloc(size_t, size_t);
extern "C" void* calloc(size_t count, size_t size) {
    using CallocFunction = void* (*)(size_t, size_t);
    static CallocFunction real = nullptr;
    static thread_local bool resolving = false;
    if (real == nullptr) {
        if (resolving) return __libc_calloc(count, size);
        resolving = true;
        real = reinterpret_cast<CallocFunction>(dlsym(RTLD_NEXT, "calloc"));
        resolving = false;
    }
    if (allocation_fails()) {
        errno = ENOMEM;
        return nullptr;
    }
    return real(count, size);
}
#endif

extern "C" ssize_t write(int fd, const void* buf, size_t n) {
    static auto real =
        reinterpret_cast<ssize_t (*)(int, const void*, size_t)>(dlsym(RTLD_NEXT, "write"));
    if (fd == STDOUT_FILENO && n > 1 && std::getenv("FAULT_HALF_WRITES") != nullptr) n /= 2;
    static std::atomic<unsigned> stdout_writes{0};
    const char* zero = std::getenv("FAULT_ZERO_WRITES");
    if (fd == STDOUT_FILENO && n > 0 && zero != nullptr &&
        (std::strcmp(zero, "always") == 0 || stdout_writes++ % 3 != 2))
        return 0;
    const ssize_t result = real(fd, buf, n);
    if (fd == STDOUT_FILENO) {
        const int error = errno;
        after_stdout_write(result, error);
        errno = error;
    }
    return result;
}
