#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <limits>
#include <new>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/processors.h"

struct HostThread {
    pthread_t id;
    void (*body)(void*);
    void* context;
};

namespace {
// A scan needs a few KiB of stack; the default (the stack limit, often 8 MiB)
// costs address space that a `ulimit -v` may not leave for many threads.
constexpr std::size_t thread_stack_bytes = 1024 * 1024;

// What one more scanning thread costs in address space, beyond its stack: its
// read-ahead buffers and events, with room to spare; and what the main thread
// keeps for itself (its listings, its output).
constexpr std::size_t thread_buffers_bytes = 3 * 1024 * 1024;
constexpr std::size_t main_thread_room_bytes = 8 * 1024 * 1024;

// Under a `ulimit -v`, the workers together take no more than this fraction of
// the address space left when they start, and so need at most that beyond what
// one thread needs: the rest is the main thread's, whose listings of a large
// directory are not known yet.
constexpr std::size_t workers_share_of_address_space = 8;

// The address space the process has used so far; 0 when the host cannot tell.
std::size_t address_space_used() {
    FILE* statm = std::fopen("/proc/self/statm", "r");
    if (statm == nullptr) return 0;
    unsigned long pages = 0;
    const bool read = std::fscanf(statm, "%lu", &pages) == 1;
    std::fclose(statm);
    return read ? pages * static_cast<std::size_t>(sysconf(_SC_PAGESIZE)) : 0;
}

// The soft RLIMIT_AS, or none.
std::size_t address_space_limit() {
    struct rlimit rl;
    if (getrlimit(RLIMIT_AS, &rl) != 0 || rl.rlim_cur == RLIM_INFINITY)
        return std::numeric_limits<std::size_t>::max();
    return static_cast<std::size_t>(rl.rlim_cur);
}

// Under a `ulimit -v`, whether one more thread leaves the process room to
// allocate what its threads need: a thread that starts and cannot allocate its
// buffers would end the run. No limit, or no way to tell what is used: yes.
bool address_space_allows_a_thread() {
    const std::size_t limit = address_space_limit();
    if (limit == std::numeric_limits<std::size_t>::max()) return true;
    const std::size_t used = address_space_used();
    if (used == 0) return true;
    const std::size_t needed =
        used + thread_stack_bytes + thread_buffers_bytes + main_thread_room_bytes;
    return needed <= limit;
}

void* run_body(void* arg) {
    HostThread* t = static_cast<HostThread*>(arg);
    t->body(t->context);
    return nullptr;
}
} // namespace

unsigned processors_available() {
#ifdef CPU_COUNT
    // A process pinned to some processors (taskset, a container's cpuset)
    // gains nothing from threads for the others.
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        int n = CPU_COUNT(&set);
        if (n > 0) return static_cast<unsigned>(n);
    }
#endif
    long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? static_cast<unsigned>(n) : 1u;
}

void lower_thread_priority() {
#ifdef __linux__
    // Linux keeps a nice value per thread, and the main thread's id is the
    // process id; elsewhere this call would renice the whole process. Relative
    // to what the user chose for the process, never above it.
    errno = 0;
    int main_thread = getpriority(PRIO_PROCESS, static_cast<id_t>(getpid()));
    if (main_thread == -1 && errno != 0) return;
    setpriority(PRIO_PROCESS, 0, std::min(main_thread + 5, 19));
#endif
}

#if defined(__SANITIZE_THREAD__)
#define KESTROM_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define KESTROM_THREAD_SANITIZER 1
#endif
#endif

void own_open_files() {
    // The thread sanitizer keeps one table of descriptors for the process: a
    // number open on two tables at once would look to it like a race.
#if defined(__linux__) && !defined(KESTROM_THREAD_SANITIZER)
    if (unshare(CLONE_FILES) != 0) return;
#ifdef SYS_close_range
    syscall(SYS_close_range, 3u, ~0u, 0u);
#endif
#endif
}

HostThread* start_thread(void (*body)(void* context), void* context) {
#ifdef __GLIBC__
    // glibc gives each new thread a heap of its own, 64 MiB of address space
    // each: under a `ulimit -v` the threads that started would then fail to
    // allocate. With a limit, they share the process's heap; without one, a
    // heap each keeps them from waiting on each other's allocations.
    static const bool shared_heap = [] {
        struct rlimit rl;
        return getrlimit(RLIMIT_AS, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY &&
               mallopt(M_ARENA_MAX, 1) == 1;
    }();
    (void)shared_heap;
#endif
    if (!address_space_allows_a_thread()) return nullptr;
    HostThread* t = new (std::nothrow) HostThread{pthread_t{}, body, context};
    if (t == nullptr) return nullptr;
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) {
        delete t;
        return nullptr;
    }
    // A size the host refuses leaves its default in place.
    pthread_attr_setstacksize(&attr, thread_stack_bytes);
    const bool started = pthread_create(&t->id, &attr, run_body, t) == 0;
    pthread_attr_destroy(&attr);
    if (started) return t;
    delete t;
    return nullptr;
}

void join_thread(HostThread* thread) {
    pthread_join(thread->id, nullptr);
    delete thread;
}

unsigned threads_address_space_allows(unsigned wanted) {
    const std::size_t limit = address_space_limit();
    if (limit == std::numeric_limits<std::size_t>::max()) return wanted;
    const std::size_t used = address_space_used();
    if (used == 0) return wanted;
    const std::size_t left = limit > used ? limit - used : 0;
    const std::size_t each = thread_stack_bytes + thread_buffers_bytes;
    return static_cast<unsigned>(
        std::min<std::size_t>(wanted, left / workers_share_of_address_space / each));
}

std::size_t open_file_limit() {
    struct rlimit rl;
    if (getrlimit(RLIMIT_NOFILE, &rl) != 0) return 256;
    if (rl.rlim_cur == RLIM_INFINITY) return std::numeric_limits<std::size_t>::max();
    return static_cast<std::size_t>(rl.rlim_cur);
}
