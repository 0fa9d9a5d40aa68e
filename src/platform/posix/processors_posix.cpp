#include <algorithm>
#include <cerrno>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include "platform/processors.h"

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
