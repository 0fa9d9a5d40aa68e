#pragma once
// What a host backend gives the shared console buffer, and what it may ask of it.

#include <cstddef>
#include <cstdint>

// Tells the shared console whether standard output is a terminal (set once, at start).
void console_set_terminal(bool terminal);

// Writes bytes to standard output; the number written, or -1 on failure.
std::int64_t host_write_stdout(const char* data, std::size_t len);

// True once a write to standard output failed.
bool console_write_failed();

// The bytes not yet written, for a signal handler that must write them itself.
const char* console_pending(std::size_t& len);

// Forgets the pending bytes once a signal handler has written them.
void console_drop_pending();
