#include <cwchar>
#include <string>
#include <windows.h>

#include "platform/command_line.h"
#include "platform/command_line_host.h"
#include "platform/win32/wide_names.h"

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
    // The tail is cut at blanks, ';' and ',' later: a word of it outside the
    // code page must not become a pattern.
    std::string tail = oem_from_typed(p, L" \t;,\"");
    set_command_tail(std::move(tail));
}
