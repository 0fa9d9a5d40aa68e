#pragma once
// How many processors the process may run on, and how its threads share them.

// The processors available to this process (its affinity), at least 1.
unsigned processors_available();

// Puts the calling thread a little below the process's main thread, however
// often called: with a scanning thread on every processor, the main thread,
// which writes the report in order, still gets its processor at once.
void lower_thread_priority();
