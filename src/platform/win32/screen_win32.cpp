#include <algorithm>
#include <cstdlib>
#include <string>
#include <windows.h>

#include "platform/console.h"
#include "platform/screen.h"

namespace {
int default_attribute = 7;

// The console screen buffer itself, also while standard output is redirected.
HANDLE screen() {
    static HANDLE h =
        CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    return h;
}
} // namespace

void screen_write(int row, int column, std::string_view text, int attribute) {
    HANDLE h = screen();
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (h == INVALID_HANDLE_VALUE || !GetConsoleScreenBufferInfo(h, &info)) return;
    console_flush();
    int room = info.dwSize.X - column;
    if (room <= 0) return;
    DWORD len =
        static_cast<DWORD>(std::min<std::size_t>(text.size(), static_cast<std::size_t>(room)));
    COORD at{static_cast<SHORT>(column), static_cast<SHORT>(row)};
    DWORD n = 0;
    WriteConsoleOutputCharacterA(h, text.data(), len, at, &n);
    // The no-color.org convention (set to any text but an empty one): the
    // console's own colours, as the rest of its text has them.
    const char* no_color = std::getenv("NO_COLOR");
    WORD colours =
        no_color != nullptr && *no_color != '\0' ? info.wAttributes : static_cast<WORD>(attribute);
    FillConsoleOutputAttribute(h, colours, len, at, &n);
}

int screen_attribute(int attribute) {
    int before = default_attribute;
    if (attribute >= 0) default_attribute = attribute;
    return before;
}

int cursor_row() {
    CONSOLE_SCREEN_BUFFER_INFO info;
    HANDLE h = screen();
    if (h == INVALID_HANDLE_VALUE || !GetConsoleScreenBufferInfo(h, &info)) return 0;
    return info.dwCursorPosition.Y;
}
