#include <sched.h>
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
