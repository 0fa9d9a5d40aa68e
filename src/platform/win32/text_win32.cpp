#include <algorithm>
#include <windows.h>

#include "platform/text_host.h"
#include "platform/win32/wide_names.h"

void text_start() {
    // Names and texts in the DOS code page of the machine, as DOS showed them.
    SetFileApisToOEM();
    host_upper_rows = GetOEMCP() == 437 ? UpperRows::code_page_437 : UpperRows::ascii_only;
    host_rule_glyph = "\xC4";
}

namespace {
std::wstring widen(UINT code_page, std::string_view text) {
    // The converter rejects a length of zero, so empty text is answered before the call.
    if (text.empty()) return {};
    // Passing the length explicitly leaves the terminator out of n, so the string needs no
    // trimming.
    int n =
        MultiByteToWideChar(code_page, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(code_page, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

std::string narrow(UINT code_page, const std::wstring& name) {
    if (name.empty()) return {};
    int n = WideCharToMultiByte(code_page, 0, name.data(), static_cast<int>(name.size()), nullptr,
                                0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(code_page, 0, name.data(), static_cast<int>(name.size()), out.data(), n,
                        nullptr, nullptr);
    return out;
}
} // namespace

std::wstring wide_from_oem(std::string_view text) {
    return widen(CP_OEMCP, text);
}

std::string oem_from_wide(const std::wstring& name, bool& exact) {
    std::string oem = narrow(CP_OEMCP, name);
    // A substituted character widens to something other than the original, so the round trip
    // exposes the loss.
    exact = widen(CP_OEMCP, oem) == name;
    return oem;
}

namespace {
// A best fit (A for A-macron) or a '?' for a lone surrogate would turn a
// name into another name or a pattern: no best fit, and '|' for the rest.
void append_typed_word(std::string& out, std::wstring_view word) {
    const int wide = static_cast<int>(word.size());
    BOOL lost = FALSE;
    const char none = '|';
    int n = WideCharToMultiByte(CP_OEMCP, WC_NO_BEST_FIT_CHARS, word.data(), wide, nullptr, 0,
                                &none, &lost);
    std::string oem(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_OEMCP, WC_NO_BEST_FIT_CHARS, word.data(), wide, oem.data(), n, &none,
                        &lost);
    if (lost || widen(CP_OEMCP, oem) != word)
        for (char& c : oem)
            if (c == '*' || c == '?') c = none;
    out += oem;
}
} // namespace

std::string oem_from_typed(std::wstring_view text, std::wstring_view breaks) {
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        const std::size_t cut = std::min(text.find_first_of(breaks), text.size());
        if (cut > 0) append_typed_word(out, text.substr(0, cut));
        if (cut < text.size()) out += static_cast<char>(text[cut]);
        text.remove_prefix(std::min(cut + 1, text.size()));
    }
    return out;
}

std::string utf8_from_wide(const std::wstring& name) {
    return narrow(CP_UTF8, name);
}

std::wstring wide_from_utf8(std::string_view text) {
    return widen(CP_UTF8, text);
}

std::string_view utf8_text(std::string_view text, TextBytes bytes, std::string& scratch) {
    if (bytes == TextBytes::host_name) return text;
    // A text that came through the OEM code page only: its best fit, in UTF-8.
    scratch = narrow(CP_UTF8, widen(CP_OEMCP, text));
    return scratch;
}

std::string windows_error_text(unsigned long code) {
    // The system's texts in UTF-16, not the ANSI code page's bytes: the run's
    // texts are OEM, and JSON converts them from there to UTF-8.
    wchar_t buf[512];
    DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                             code, 0, buf, sizeof buf / sizeof buf[0], nullptr);
    std::wstring text(buf, n);
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ' ||
                             text.back() == L'.'))
        text.pop_back();
    if (text.empty()) return "error " + std::to_string(code);
    return narrow(CP_OEMCP, text);
}
