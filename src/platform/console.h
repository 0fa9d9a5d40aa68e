#pragma once
// Standard output as the report sees it: DOS text with CR LF line ends.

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

// Standard output's last text when the run runs out of memory, after what was
// pending (none unless set); the text must last the whole run.
void set_out_of_memory_output(std::string_view text);

// Flushes, puts the terminal back, and returns the exit status to use: 1
// instead of 0 when a write to standard output failed (said once on standard
// error, with the host's reason), otherwise the status given.
int console_finish(int status);
