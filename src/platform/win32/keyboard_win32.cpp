#include <string>
#include <windows.h>

#include "platform/console.h"
#include "platform/keyboard.h"
#include "platform/win32/console_input.h"

namespace {
// The prompt's line cannot come from the terminal of a pipeline: the empty
// line, as at the end of input, stands for it.
constexpr const char* file_names_not_asked =
    "kestrom: the file names were not asked: standard output is a pipe, so *.OBJ is used; "
    "name them on the command line, as in kestrom *.OBJ | more";
constexpr int key_other = 0x100;

HANDLE input() {
    return GetStdHandle(STD_INPUT_HANDLE);
}

bool input_is_console() {
    DWORD mode = 0;
    return GetConsoleMode(input(), &mode) != 0;
}

// The console input mode as the tool found it, shared with the control
// handler's thread: changed and put back only under the lock, so that an event
// never finds the mode changed and not yet recorded.
SRWLOCK mode_lock = SRWLOCK_INIT;
DWORD saved_mode = 0;
bool mode_changed = false;
bool mode_final = false; // the run is ending: the found mode stays

void restore_locked() {
    if (mode_changed) {
        SetConsoleMode(input(), saved_mode);
        mode_changed = false;
    }
}

// One byte of a redirected standard input; -1 at its end.
int next_byte() {
    unsigned char b = 0;
    DWORD n = 0;
    if (!ReadFile(input(), &b, 1, &n, nullptr) || n == 0) return -1;
    return b;
}

// The code of a key-down event: its character, Page Down as 3, any other key
// without a character as a code that answers nothing; 0 for other events.
int key_code(const INPUT_RECORD& r) {
    if (r.EventType != KEY_EVENT || !r.Event.KeyEvent.bKeyDown) return 0;
    unsigned char c = static_cast<unsigned char>(r.Event.KeyEvent.uChar.AsciiChar);
    if (c != 0) return c;
    if (r.Event.KeyEvent.wVirtualKeyCode == VK_NEXT) return key_page_down;
    switch (r.Event.KeyEvent.wVirtualKeyCode) {
    case VK_SHIFT:
    case VK_CONTROL:
    case VK_MENU:
    case VK_CAPITAL:
        return 0; // a modifier alone is no key press
    default:
        return key_other;
    }
}
} // namespace

// Into a pipe the report goes to another program (a pager such as more) that
// reads the same console: its keys are not the tool's to take.
bool stdout_into_pipe() {
    static const bool pipe = GetFileType(GetStdHandle(STD_OUTPUT_HANDLE)) == FILE_TYPE_PIPE;
    return pipe;
}

void restore_console_input() {
    AcquireSRWLockExclusive(&mode_lock);
    restore_locked();
    ReleaseSRWLockExclusive(&mode_lock);
}

void restore_console_input_for_good() {
    AcquireSRWLockExclusive(&mode_lock);
    restore_locked();
    mode_final = true;
    ReleaseSRWLockExclusive(&mode_lock);
}

std::string prompt_input(std::string_view prompt, std::size_t max_chars) {
    print_texts({prompt});
    console_flush();
    std::string line;
    bool console = input_is_console();
    // Into a pipe the console is the pipeline's: a pager would see neither
    // the prompt nor its own keys.
    if (console && stdout_into_pipe()) {
        print_line("");
        print_error_line(file_names_not_asked);
        return line;
    }
    show_where_keys_come_from(prompt);
    bool enter = false;
    if (console) {
        char buf[512];
        DWORD n = 0;
        while (ReadConsoleA(input(), buf, sizeof buf, &n, nullptr) && n > 0) {
            line.append(buf, n);
            if (line.find('\n') != std::string::npos) break;
        }
        enter = line.find('\n') != std::string::npos;
    } else {
        int b = next_byte();
        for (; b >= 0 && b != '\n'; b = next_byte())
            line += static_cast<char>(b);
        enter = b == '\n';
    }
    auto end = line.find_first_of("\r\n");
    if (end != std::string::npos) line.resize(end);
    if (line.size() > max_chars) line.resize(max_chars);
    // The console's echo of Enter ends the line where the console shows it; a
    // report that goes elsewhere, and a line ended without Enter, end it here.
    DWORD mode = 0;
    if (!console || !enter || !GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode))
        print_line("");
    return line;
}

int poll_key() {
    static const bool console = input_is_console() && !stdout_into_pipe();
    if (!console) return 0;
    DWORD waiting = 0;
    while (GetNumberOfConsoleInputEvents(input(), &waiting) && waiting > 0) {
        INPUT_RECORD r;
        DWORD n = 0;
        if (!ReadConsoleInputA(input(), &r, 1, &n) || n == 0) return 0;
        int code = key_code(r);
        if (code != 0) return code;
    }
    return 0;
}

int wait_key() {
    console_flush();
    if (!input_is_console()) {
        int b = next_byte();
        return b < 0 ? key_escape : b;
    }
    if (stdout_into_pipe()) return key_not_asked;
    // Without processed input Ctrl-C arrives as the key 3, not as a signal.
    AcquireSRWLockExclusive(&mode_lock);
    if (!mode_final && !mode_changed && GetConsoleMode(input(), &saved_mode)) {
        mode_changed = true;
        SetConsoleMode(input(),
                       saved_mode & ~static_cast<DWORD>(ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT |
                                                        ENABLE_ECHO_INPUT));
    }
    ReleaseSRWLockExclusive(&mode_lock);
    int code = 0;
    while (code == 0) {
        INPUT_RECORD r;
        DWORD n = 0;
        if (!ReadConsoleInputA(input(), &r, 1, &n) || n == 0) {
            code = key_escape;
            break;
        }
        code = key_code(r);
    }
    restore_console_input();
    return code;
}

void show_where_keys_come_from(std::string_view text) {
    DWORD mode = 0;
    if (!input_is_console() || stdout_into_pipe() ||
        GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode))
        return;
    HANDLE console = CreateFileA("CONOUT$", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 nullptr, OPEN_EXISTING, 0, nullptr);
    if (console == INVALID_HANDLE_VALUE) return;
    DWORD n = 0;
    WriteConsoleA(console, text.data(), static_cast<DWORD>(text.size()), &n, nullptr);
    CloseHandle(console);
}
