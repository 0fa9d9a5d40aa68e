#include <string>
#include <windows.h>

#include "platform/list_input.h"
#include "platform/win32/console_input.h"
#include "platform/win32/wide_names.h"

namespace {
// PowerShell's '>' writes UTF-16 with its byte order mark, and its
// "-Encoding utf8" and Notepad UTF-8 with theirs; the names of such a list are
// given in the OEM code page, as every other text is, line by line.
std::string oem_text(std::string bytes) {
    const std::wstring_view breaks(L"\r\n\0", 3);
    if (bytes.rfind("\xEF\xBB\xBF", 0) == 0)
        return oem_from_typed(wide_from_utf8(std::string_view(bytes).substr(3)), breaks);
    if (bytes.size() < 2) return bytes;
    const auto first = static_cast<unsigned char>(bytes[0]);
    const auto second = static_cast<unsigned char>(bytes[1]);
    const bool little = first == 0xFF && second == 0xFE;
    if (!little && !(first == 0xFE && second == 0xFF)) return bytes;
    std::wstring wide;
    for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) {
        const auto low = static_cast<unsigned char>(bytes[little ? i : i + 1]);
        const auto high = static_cast<unsigned char>(bytes[little ? i + 1 : i]);
        wide += static_cast<wchar_t>(low | high << 8);
    }
    return oem_from_typed(wide, breaks);
}

ListText read_all(HANDLE h) {
    ListText list;
    char block[65536];
    while (true) {
        DWORD n = 0;
        if (!ReadFile(h, block, sizeof block, &n, nullptr)) {
            const DWORD code = GetLastError();
            // The writer of a pipe has gone: the list is at its end.
            if (code == ERROR_BROKEN_PIPE) break;
            list.reason = windows_error_text(code);
            return list;
        }
        if (n == 0) break;
        list.text.append(block, n);
    }
    list.text = oem_text(std::move(list.text));
    list.read = true;
    return list;
}
} // namespace

ListText read_list_file(std::string_view name) {
    const std::string path(name);
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        ListText list;
        list.reason = windows_error_text(GetLastError());
        return list;
    }
    ListText list = read_all(h);
    CloseHandle(h);
    return list;
}

ListText read_list_input() {
    return read_all(GetStdHandle(STD_INPUT_HANDLE));
}

ListInput list_input_kind() {
    DWORD mode = 0;
    if (GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) == 0) return ListInput::bytes;
    return stdout_into_pipe() ? ListInput::pipeline_terminal : ListInput::terminal;
}
