#include <cwchar>
#include <string>
#include <windows.h>

#include "platform/command_line.h"
#include "platform/command_line_host.h"

SwitchRule switch_rule() {
    return SwitchRule::anywhere;
}

ShellWildcards shell_wildcards() {
    return ShellWildcards::left_to_tool;
}

void command_line_start(int, char**) {
    const wchar_t* line = GetCommandLineW();
    // The program's name by the Windows rules: quoted to the next quote, else
    // to the first blank or tab; the rest is the command tail.
    const wchar_t* p = line;
    if (*p == L'"') {
        ++p;
        while (*p != L'\0' && *p != L'"')
            ++p;
        if (*p == L'"') ++p;
    } else {
        while (*p != L'\0' && *p != L' ' && *p != L'\t')
            ++p;
    }
    std::string tail;
    int wide = static_cast<int>(wcslen(p));
    if (wide > 0) {
        int n = WideCharToMultiByte(CP_OEMCP, 0, p, wide, nullptr, 0, nullptr, nullptr);
        tail.resize(static_cast<std::size_t>(n));
        WideCharToMultiByte(CP_OEMCP, 0, p, wide, tail.data(), n, nullptr, nullptr);
    }
    set_command_tail(std::move(tail));
}
