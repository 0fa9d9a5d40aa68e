/*
 * Keeps console output in memory: text gathers in pending until print_line moves the finished line
 * to captured_lines.
 */
#include "capture_console.h"

#include "platform/console.h"

std::vector<std::string> captured_lines;

namespace {
std::string pending;
}

void console_start() {}

void print_texts(std::initializer_list<std::string_view> texts) {
    for (std::string_view t : texts)
        pending += t;
}

void print_line(std::string_view text) {
    pending += text;
    captured_lines.push_back(std::move(pending));
    // A moved-from string has unspecified contents, so it is emptied here.
    pending.clear();
}

void console_flush() {}

void with_console_signals_blocked(void (*start)(void*), void* context) {
    start(context);
}

void print_error_line(std::string_view) {}

int console_finish(int status) {
    return status;
}
