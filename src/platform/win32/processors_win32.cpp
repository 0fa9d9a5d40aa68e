#include <bit>
#include <new>
#include <windows.h>

#include "platform/processors.h"

struct HostThread {
    HANDLE handle;
    void (*body)(void*);
    void* context;
};

namespace {
constexpr SIZE_T thread_stack_bytes = 1024 * 1024;

DWORD WINAPI run_body(LPVOID arg) {
    HostThread* t = static_cast<HostThread*>(arg);
    t->body(t->context);
    return 0;
}
} // namespace

unsigned processors_available() {
    DWORD_PTR process = 0, system = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0)
        return static_cast<unsigned>(std::popcount(static_cast<unsigned long long>(process)));
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwNumberOfProcessors > 0 ? info.dwNumberOfProcessors : 1u;
}

void lower_thread_priority() {
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL);
}

// Windows keeps handles in a table that threads do not contend for.
void own_open_files() {}

HostThread* start_thread(void (*body)(void* context), void* context) {
    HostThread* t = new (std::nothrow) HostThread{nullptr, body, context};
    if (t == nullptr) return nullptr;
    t->handle = CreateThread(nullptr, thread_stack_bytes, run_body, t,
                             STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (t->handle != nullptr) return t;
    delete t;
    return nullptr;
}

void join_thread(HostThread* thread) {
    WaitForSingleObject(thread->handle, INFINITE);
    CloseHandle(thread->handle);
    delete thread;
}

// Windows sets no limit on a process's address space that a thread would pass.
unsigned threads_address_space_allows(unsigned wanted) {
    return wanted;
}

// Windows has no small per-process limit on file handles: a bound that no
// scan ahead comes near.
std::size_t open_file_limit() {
    return 8192;
}
