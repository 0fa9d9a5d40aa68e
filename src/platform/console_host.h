#pragma once
// What a host backend gives the shared console buffer, and what it may ask of it.

#include <cstddef>
#include <cstdint>

#include <string>

// Tells the shared console whether standard output is a terminal (set once, at start).
void console_set_terminal(bool terminal);

// Tells the shared console whether standard error is a terminal (set once, at start).
void console_set_error_terminal(bool terminal);

// Flushes, tells a failed write of standard output once, and gives whether one failed.
bool console_told_failure();

// Writes a whole diagnostic line to standard error; nothing is told of a failure.
void host_write_stderr(const char* data, std::size_t len);

// The host's reason for the failed write to standard output.
std::string host_write_failure_reason();

// What host_write_stdout gives when the reader of standard output has gone
// (a pipe closed at its other end): no failure of the run.
constexpr std::int64_t write_reader_gone = -2;

// Writes some of the bytes to standard output: the number written, 0 when the
// run is ending or stopping and the output takes nothing at once (the bytes
// stay pending), write_reader_gone, or -1 on failure.
std::int64_t host_write_stdout(const char* data, std::size_t len);

// Brackets every change to the console buffer and every write of it, so that a
// signal handler or a control handler never sees it half changed. Nests.
void host_console_enter();
void host_console_leave();

// True once a write to standard output failed.
bool console_write_failed();

// For the end of a run out of memory, neither allocating: the lines set for it
// added to what is pending, and the out-of-memory line written to standard error.
void console_add_out_of_memory_output();
void console_tell_out_of_memory();

// The host's own line end: "\n" on POSIX, "\r\n" on Windows.
const char* host_line_end();
