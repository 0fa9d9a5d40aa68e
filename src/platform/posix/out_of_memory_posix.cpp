#include "platform/posix/out_of_memory_posix.h"

#include <csignal>
#include <new>
#include <pthread.h>
#include <unistd.h>

#include "platform/file_host.h"
#include "platform/posix/terminal_posix.h"

namespace {
pthread_t main_thread;
void (*tell_line)() = nullptr;
volatile sig_atomic_t failed = 0;

// Nothing here allocates. Only the main thread may flush the report and touch
// the terminal, and it may be waiting for this very thread: a signal brings
// it to the console's clean-up wherever it waits, and this thread waits for
// the end. The handler never returns, so the throwing new never throws.
void on_out_of_memory() {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
    failed = 1;
    const int sig = out_of_memory_signal();
    pthread_kill(main_thread, sig);
    if (pthread_equal(pthread_self(), main_thread)) {
        // The console's handler ends the run as soon as the signal gets through.
        sigset_t just;
        sigemptyset(&just);
        sigaddset(&just, sig);
        pthread_sigmask(SIG_UNBLOCK, &just, nullptr);
        // Back here only if the main thread ran out in the middle of changing
        // the report's buffer, which allocates nothing: end without it, the
        // terminal's settings put back all the same.
        restore_terminal();
        end_if_out_of_memory();
    }
    while (true)
        pause();
}
} // namespace

int out_of_memory_signal() {
    return SIGRTMIN;
}

void out_of_memory_start(void (*tell)()) {
    main_thread = pthread_self();
    tell_line = tell;
    std::set_new_handler(on_out_of_memory);
}

bool out_of_memory_ending() {
    return failed != 0;
}

void end_if_out_of_memory() {
    if (failed == 0) return;
    host_write_ending();
    if (tell_line != nullptr) tell_line();
    _exit(1);
}
