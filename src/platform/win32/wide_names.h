#pragma once
// Names between the tool's OEM code page texts and Windows' own UTF-16 names.

#include <string>
#include <string_view>

// The OEM text as UTF-16.
std::wstring wide_from_oem(std::string_view text);

// The UTF-16 name in the OEM code page, each character outside it as its best
// fit; exact is false when the name does not come back the same.
std::string oem_from_wide(const std::wstring& name, bool& exact);

// Typed or listed names in the OEM code page: a word between breaks that the
// code page cannot hold exactly has those characters and its wildcards as '|',
// which no name holds, so that it matches no file instead of others.
std::string oem_from_typed(std::wstring_view text, std::wstring_view breaks);

// A UTF-16 name kept losslessly in a byte string (UTF-8), and back.
std::string utf8_from_wide(const std::wstring& name);
std::wstring wide_from_utf8(std::string_view text);

// The text of a Windows error code.
std::string windows_error_text(unsigned long code);
