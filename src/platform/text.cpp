/*
 * Maps, trims, searches, pads and checks text one byte at a time, with no notion of multi-byte
 * characters. Two upper-case tables are filled at program start, and host_upper_rows picks one at
 * each lookup. That variable and host_rule_glyph are shared state which text_start sets, so text
 * mapped or rules built before it runs follow the code page 437 defaults.
 */
#include "platform/text.h"
#include "platform/text_host.h"

#include <array>
#include <cstring>

namespace {

// The accented letters of code page 437 and the capitals DOS maps them to.
constexpr std::array<std::array<unsigned char, 2>, 25> accented_rows{{
    {0x81, 0x9A}, {0x82, 0x45}, {0x83, 0x41}, {0x84, 0x8E}, {0x85, 0x41},
    {0x86, 0x8F}, {0x87, 0x80}, {0x88, 0x45}, {0x89, 0x45}, {0x8A, 0x45},
    {0x8B, 0x49}, {0x8C, 0x49}, {0x8D, 0x49}, {0x91, 0x92}, {0x93, 0x4F},
    {0x94, 0x99}, {0x95, 0x4F}, {0x96, 0x55}, {0x97, 0x55}, {0x98, 0x59},
    {0xA0, 0x41}, {0xA1, 0x49}, {0xA2, 0x4F}, {0xA3, 0x55}, {0xA4, 0xA5},
}};

// The a-z mapping fills all 256 entries first and the accented rows then overwrite theirs: 0x81
// gives 0x9A with code_page_437 but stays 0x81 with ascii_only.
std::array<unsigned char, 256> make_table(UpperRows rows) {
    std::array<unsigned char, 256> table{};
    // An int counter, since an unsigned char would wrap at 255 and never end the loop.
    for (int b = 0; b < 256; ++b)
        table[b] = static_cast<unsigned char>(ascii_upper(static_cast<char>(b)));
    if (rows == UpperRows::code_page_437)
        for (const auto& row : accented_rows)
            table[row[0]] = row[1];
    return table;
}

const std::array<unsigned char, 256> table_437 = make_table(UpperRows::code_page_437);
const std::array<unsigned char, 256> table_ascii = make_table(UpperRows::ascii_only);

} // namespace

UpperRows host_upper_rows = UpperRows::code_page_437;
std::string host_rule_glyph = "\xC4";

// The size in bytes is n times the glyph's: 10 glyphs take 30 bytes under UTF-8.
std::string rule_text(std::size_t n) {
    std::string out;
    out.reserve(n * host_rule_glyph.size());
    for (std::size_t i = 0; i < n; ++i)
        out += host_rule_glyph;
    return out;
}

unsigned char upper_byte_with(unsigned char byte, UpperRows rows) {
    return rows == UpperRows::code_page_437 ? table_437[byte] : table_ascii[byte];
}

unsigned char upper_byte(unsigned char byte) {
    return upper_byte_with(byte, host_upper_rows);
}

std::string upper_copy(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        c = static_cast<char>(upper_byte(static_cast<unsigned char>(c)));
    return out;
}

std::string ascii_upper_copy(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        c = ascii_upper(c);
    return out;
}

// The result points into the caller's bytes, so it must not outlive them.
std::string_view skip_blanks(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    return text.substr(i);
}

int is_blank(std::string_view text) {
    for (char c : text)
        if (c != ' ' && c != '\t') return 0;
    return 1;
}

int has_any_of(std::string_view set, std::string_view text) {
    return text.find_first_of(set) != std::string_view::npos ? 1 : 0;
}

std::int64_t find_text(std::string_view needle, std::string_view haystack) {
    // Without this test, find would report an empty needle at 0.
    if (needle.empty() || haystack.empty() || needle.size() > haystack.size()) return -1;
    auto at = haystack.find(needle);
    return at == std::string_view::npos ? -1 : static_cast<std::int64_t>(at);
}

std::string pad_text(std::string_view text, std::int64_t n) {
    // A negative n cast to size_t would become a huge length.
    if (n < 0) n = 0;
    std::string out(text.substr(0, static_cast<std::size_t>(n)));
    out.resize(static_cast<std::size_t>(n), ' ');
    return out;
}

std::string number_text(std::int64_t value) {
    return std::to_string(value);
}

int is_printable(const unsigned char* text, std::size_t n) {
    // Read before n is looked at, so text needs one readable byte even when n is 0.
    if (text[0] == 0) return 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (text[i] == 0) return 1;
        if (text[i] < 32 || text[i] > 126) return 0;
    }
    return 1;
}
