// Preloaded into the tool by the thread tests: thread creation fails as it does
// under a low `ulimit -u` or without memory for a stack. Set by the environment:
//   FAULT_THREAD_NTH=N   the N-th pthread_create of the run (counting from 1)
//                        fails with EAGAIN, and so does every later one
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <dlfcn.h>
#include <pthread.h>

namespace {
std::atomic<long> calls{0};

using CreateFunction = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
} // namespace

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*body)(void*),
                              void* arg) {
    static auto real = reinterpret_cast<CreateFunction>(dlsym(RTLD_NEXT, "pthread_create"));
    const char* nth = std::getenv("FAULT_THREAD_NTH");
    if (nth != nullptr && ++calls >= std::strtol(nth, nullptr, 10)) return EAGAIN;
    return real(thread, attr, body, arg);
}
