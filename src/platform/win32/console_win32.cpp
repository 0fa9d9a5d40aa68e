#include <algorithm>
#include <string>
#include <windows.h>

#include "platform/console.h"
#include "platform/console_host.h"
#include "platform/win32/console_input.h"

namespace {
// The control handler runs on a thread of its own: the console buffer is
// changed and written only under this lock.
CRITICAL_SECTION console_lock;

BOOL WINAPI on_console_event(DWORD) {
    console_flush();
    restore_console_input();
    return FALSE; // the default handler then ends the process
}
} // namespace

void host_console_enter() {
    EnterCriticalSection(&console_lock);
}

void host_console_leave() {
    LeaveCriticalSection(&console_lock);
}

std::int64_t host_write_stdout(const char* data, std::size_t len) {
    DWORD n = 0;
    DWORD want = static_cast<DWORD>(std::min<std::size_t>(len, 1u << 30));
    if (!WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), data, want, &n, nullptr)) return -1;
    return n;
}

void console_start() {
    InitializeCriticalSection(&console_lock);
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    console_set_terminal(out != INVALID_HANDLE_VALUE && out != nullptr &&
                         GetConsoleMode(out, &mode) != 0);
    SetConsoleCtrlHandler(on_console_event, TRUE);
}

void print_error_line(std::string_view text) {
    console_flush();
    std::string line(text);
    line += "\r\n";
    DWORD n = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), line.data(), static_cast<DWORD>(line.size()), &n,
              nullptr);
}

int console_finish(int status) {
    console_flush();
    restore_console_input();
    return (status == 0 && console_write_failed()) ? 1 : status;
}

// The control handler runs on a thread of its own and takes the console lock:
// no thread needs a mask.
void with_console_signals_blocked(void (*start)(void* context), void* context) {
    start(context);
}

const char* host_line_end() {
    return "\r\n";
}
