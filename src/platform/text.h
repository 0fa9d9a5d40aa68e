#pragma once
// Byte-string helpers in the tool's code page.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Which rows of upper_table apply: all of code page 437, or only a-z (UTF-8 hosts).
enum class UpperRows { code_page_437, ascii_only };

// Chooses the host's character rules (locale). Call once, first thing.
void text_start();

// The byte through upper_table under the host's character rules.
unsigned char upper_byte(unsigned char byte);

// The byte through the table with the given rows.
unsigned char upper_byte_with(unsigned char byte, UpperRows rows);

// a-z as A-Z, every other byte as it is: the DOS view of a host name.
inline char ascii_upper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
}

// A copy of the text with a-z in capitals and every other byte as it is: a
// name in the DOS view, a switch word in any case.
std::string ascii_upper_copy(std::string_view text);

// The text without its leading blanks and tabs.
std::string_view skip_blanks(std::string_view text);

// A copy of the text with every byte mapped through upper_table.
std::string upper_copy(std::string_view text);

// A rule line of n single horizontal line glyphs in the host's character set.
std::string rule_text(std::size_t n);

// 1 when the text is empty or holds only blanks and tabs, else 0.
int is_blank(std::string_view text);

// 1 when any byte of the set occurs in the text, else 0 (0 for an empty text).
int has_any_of(std::string_view set, std::string_view text);

// Position of the first occurrence of needle in haystack, exact bytes; -1 when
// none, when either is empty, or when the needle is the longer.
std::int64_t find_text(std::string_view needle, std::string_view haystack);

// The text cut or filled with blanks to exactly n characters (n < 0 counts as 0).
std::string pad_text(std::string_view text, std::int64_t n);

// The value in decimal, '-' before a negative one.
std::string number_text(std::int64_t value);

// 0 when the first byte is zero; otherwise looks at up to n bytes: a zero ends
// with 1, a byte below 32 or above 126 gives 0; 1 after n bytes.
int is_printable(const unsigned char* text, std::size_t n);

// What a text's bytes are: the tool's code page (the OEM code page on
// Windows), or a host name as the host keeps it (Windows' UTF-16 names as UTF-8).
enum class TextBytes { code_page, host_name };

// The text in UTF-8 as far as the host can tell it: on Windows the code page
// converted through UTF-16 (into `scratch`); on POSIX the bytes as they are,
// which may be no valid UTF-8.
std::string_view utf8_text(std::string_view text, TextBytes bytes, std::string& scratch);
