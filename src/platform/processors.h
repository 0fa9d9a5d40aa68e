#pragma once
// How many processors the process may run on, how its threads share them, and
// the host resources that bound how many may work at once.

#include <cstddef>

// The processors available to this process (its affinity), at least 1.
unsigned processors_available();

// Puts the calling thread a little below the process's main thread, however
// often called: with a scanning thread on every processor, the main thread,
// which writes the report in order, still gets its processor at once.
void lower_thread_priority();

// Gives the calling thread a table of open files of its own, where the host
// keeps one a process: its opens and closes then never wait for another
// thread's. What was open before, but for the standard streams, is closed for
// it alone; what it opens after, it alone can use.
void own_open_files();

// A thread that start_thread created; the host's own, freed by join_thread.
struct HostThread;

// Runs body(context) on a new thread with a modest stack; null when the host
// could not create one (no memory, no task left), never an exception.
HostThread* start_thread(void (*body)(void* context), void* context);

// Waits for the thread to end and frees it.
void join_thread(HostThread* thread);

// How many of `wanted` threads the process's address-space limit leaves room
// for beside one thread's own needs: `wanted` when there is no limit.
unsigned threads_address_space_allows(unsigned wanted);

// How many files the process may hold open at once (its soft limit), as the
// host counts them: standard streams and directories included.
std::size_t open_file_limit();
