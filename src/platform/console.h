#pragma once
// Standard output as the report sees it: DOS text with CR LF line ends.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string_view>

// Prepares standard output and installs the handlers that flush it and restore
// the terminal on SIGINT, SIGTERM and SIGHUP. Call once, before any output.
void console_start();

// Calls start(context) with the signals the console handles blocked, so that the
// threads it starts leave every such signal to the thread that writes output.
void with_console_signals_blocked(void (*start)(void* context), void* context);

// Writes the text and CR LF. On a terminal control bytes show as '?'.
void print_line(std::string_view text);

// Writes the texts in order as one line, and CR LF, as print_line does.
void print_line_of(std::initializer_list<std::string_view> texts);

// Writes each text in order, with no line end.
void print_texts(std::initializer_list<std::string_view> texts);

// What standard output carries: the report as DOS text, or JSON Lines alone.
enum class OutputForm { report_text, json_lines };

// With json_lines, every text of the print_ calls above is dropped from then
// on, and only print_json_line writes to standard output.
void console_set_form(OutputForm form);

// Writes one JSON Lines object as it is, its parts in order, its LF included.
void print_json_line(std::initializer_list<std::string_view> parts);

// As print_json_line, with one added to `count` in the same step: a run that
// ends out of memory at any moment finds the count of the lines that went in.
void print_counted_json_line(std::initializer_list<std::string_view> parts, std::int64_t& count);

// Adds one to `count` in a step of the console's own, as print_counted_json_line does.
void count_with_output(std::int64_t& count);

// Writes everything pending now; called before key reads, drawing and every way out.
void console_flush();

// One line to standard error, never to standard output.
void print_error_line(std::string_view text);

// Writes the text and the host's own line end (LF on POSIX, CR LF on Windows):
// for a line read by scripts, not by DOS.
void print_host_line(std::string_view text);

// True once a write to standard output failed; the run's status is then 1.
bool standard_output_failed();

// True once the reader of standard output has gone: what is printed from then
// on is dropped, and nothing is told of it.
bool standard_output_gone();

// The most bytes the last lines of a run out of memory may take.
inline constexpr std::size_t out_of_memory_room = 512;

// Builds standard output's last lines when the run runs out of memory: into
// `out`, at most `room` bytes, allocating nothing, the number written.
struct OutOfMemoryLines {
    std::size_t (*build)(const void* context, char* out, std::size_t room) = nullptr;
    const void* context = nullptr;
};

// What a run out of memory writes last, after what was pending (none unless set).
void set_out_of_memory_output(OutOfMemoryLines lines);

// Flushes, puts the terminal back, and returns the exit status to use: 1
// instead of 0 when a write to standard output failed (said once on standard
// error, with the host's reason), otherwise the status given.
int console_finish(int status);
