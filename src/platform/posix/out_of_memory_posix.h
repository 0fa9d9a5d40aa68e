#pragma once
// An allocation that fails, on any thread, ends the run on the main thread
// after the console's clean-up, with the out-of-memory line and status 1.

// The signal that carries the end to the main thread; the console handles it
// as an ending signal.
int out_of_memory_signal();

// Records the calling thread as the main one and installs the new-handler;
// `tell` writes the out-of-memory line, allocating nothing.
void out_of_memory_start(void (*tell)());

// True once an allocation failed: the ending under way is the out-of-memory one.
bool out_of_memory_ending();

// Once an allocation failed, and the clean-up is done: the line, and status 1.
void end_if_out_of_memory();
