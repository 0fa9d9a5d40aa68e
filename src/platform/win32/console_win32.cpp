#include <algorithm>
#include <cstring>
#include <string>
#include <windows.h>

#include "platform/console.h"
#include "platform/win32/console_host.h"

namespace {
constexpr std::size_t block_size = 64 * 1024;
char pending[block_size];
volatile std::size_t pending_len = 0;
HANDLE out = INVALID_HANDLE_VALUE;
bool on_console = false;
bool write_failed = false;

void write_all(const char* data, std::size_t len) {
    while (len > 0 && !write_failed) {
        DWORD n = 0;
        DWORD want = static_cast<DWORD>(std::min<std::size_t>(len, 1 << 30));
        if (!WriteFile(out, data, want, &n, nullptr) || n == 0) {
            write_failed = true;
            return;
        }
        data += n;
        len -= n;
    }
}

void append(const char* data, std::size_t len) {
    while (len > 0) {
        std::size_t used = pending_len;
        if (used == block_size) {
            console_flush();
            continue;
        }
        std::size_t n = std::min(len, block_size - used);
        std::memcpy(pending + used, data, n);
        pending_len = used + n;
        data += n;
        len -= n;
    }
}

void append_text(std::string_view text) {
    if (!on_console) {
        append(text.data(), text.size());
        return;
    }
    // A file name must not be able to drive the user's console.
    char shown[256];
    std::size_t n = 0;
    for (char c : text) {
        unsigned char b = static_cast<unsigned char>(c);
        shown[n++] = (b < 32 || b == 127) ? '?' : c;
        if (n == sizeof shown) {
            append(shown, n);
            n = 0;
        }
    }
    append(shown, n);
}

BOOL WINAPI on_console_event(DWORD) {
    console_flush();
    restore_console_input();
    return FALSE; // the default handler then ends the process
}
} // namespace

void console_start() {
    out = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    on_console = out != INVALID_HANDLE_VALUE && out != nullptr && GetConsoleMode(out, &mode);
    SetConsoleCtrlHandler(on_console_event, TRUE);
}

void console_flush() {
    std::size_t len = pending_len;
    if (len == 0) return;
    write_all(pending, len);
    pending_len = 0;
}

void print_texts(std::initializer_list<std::string_view> texts) {
    for (std::string_view t : texts)
        append_text(t);
}

void print_line(std::string_view text) {
    append_text(text);
    append("\r\n", 2);
    if (on_console) console_flush();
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
    return (status == 0 && write_failed) ? 1 : status;
}
