#include <gtest/gtest.h>

#include "report/json_lines.h"

TEST(JsonLines, StringsAreUtf8OrTheirBytesInBase64) {
    struct Case {
        const char* what;
        std::string text;
        std::string json;
    } cases[] = {
        {"plain", "MAIN.OBJ", "\"MAIN.OBJ\""},
        {"empty", "", "\"\""},
        {"quote and backslash", "a\"b\\c", "\"a\\\"b\\\\c\""},
        {"short escapes", "\n\r\t", "\"\\n\\r\\t\""},
        {"other control bytes and 127", std::string("\x00\x01\x1f\x7f", 4),
         "\"\\u0000\\u0001\\u001f\\u007f\""},
        {"two, three and four bytes", "\xc3\xbc\xe2\x94\x80\xf0\x9f\x98\x80",
         "\"\xc3\xbc\xe2\x94\x80\xf0\x9f\x98\x80\""},
        // The C1 controls a terminal obeys, escaped; the next code point as it is.
        {"C1 controls", "a\xc2\x80\xc2\x9b\xc2\x9f\xc2\xa0", "\"a\\u0080\\u009b\\u009f\xc2\xa0\""},
        {"the last code point", "\xf4\x8f\xbf\xbf", "\"\xf4\x8f\xbf\xbf\""},
        // Not UTF-8: base64 of the bytes, padded to whole groups.
        {"a lone byte above 127", "\xff", "{\"bytes\":\"/w==\"}"},
        {"an overlong slash", "\xc0\xaf", "{\"bytes\":\"wK8=\"}"},
        {"an overlong three-byte form", "\xe0\x80\xaf", "{\"bytes\":\"4ICv\"}"},
        {"an overlong four-byte form", "\xf0\x80\x80\xaf", "{\"bytes\":\"8ICArw==\"}"},
        {"a surrogate", "\xed\xa0\x80", "{\"bytes\":\"7aCA\"}"},
        {"past U+10FFFF", "\xf4\x90\x80\x80", "{\"bytes\":\"9JCAgA==\"}"},
        {"a sequence cut short", "a\xe2\x94", "{\"bytes\":\"YeKU\"}"},
        {"a continuation byte alone",
         "\x80"
         "b",
         "{\"bytes\":\"gGI=\"}"},
    };
    for (const Case& c : cases) {
        std::string out;
        append_json_string(out, c.text);
        EXPECT_EQ(out, c.json) << c.what;
    }
}

TEST(JsonLines, ObjectOnOneLine) {
    JsonLine line;
    json_begin(line, "batch");
    json_text(line, "name", "RECOMP.BAT", TextBytes::code_page);
    json_flag(line, "written", true);
    json_number(line, "lines", -12);
    json_end(line);
    EXPECT_EQ(line.text,
              "{\"type\":\"batch\",\"name\":\"RECOMP.BAT\",\"written\":true,\"lines\":-12}\n");
    // The buffer is reused: the next object starts afresh.
    json_begin(line, "aborted");
    json_end(line);
    EXPECT_EQ(line.text, "{\"type\":\"aborted\"}\n");
}

namespace {
// UTF-8 as the standard defines it, decoded the long way: a lead byte gives
// the length, each further byte holds six bits, and the code point must need
// that length, be no surrogate and lie at most at U+10FFFF.
bool reference_utf8(const unsigned char* p, std::size_t n) {
    std::size_t i = 0;
    while (i < n) {
        const unsigned char b = p[i];
        std::size_t length = b < 0x80         ? 1
                             : (b >> 5) == 6  ? 2
                             : (b >> 4) == 14 ? 3
                             : (b >> 3) == 30 ? 4
                                              : 0;
        if (length == 0 || i + length > n) return false;
        unsigned long cp = length == 1 ? b : b & (0x7F >> length);
        for (std::size_t k = 1; k < length; ++k) {
            if ((p[i + k] >> 6) != 2) return false;
            cp = cp << 6 | (p[i + k] & 63);
        }
        const unsigned long least[] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < least[length] || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return false;
        i += length;
    }
    return true;
}

bool same_verdict(const unsigned char* p, std::size_t n) {
    return is_valid_utf8(std::string_view(reinterpret_cast<const char*>(p), n)) ==
           reference_utf8(p, n);
}
} // namespace

TEST(JsonLines, Utf8CheckAgreesWithTheStandardOnEveryShortSequence) {
    // Every sequence of one, two and three bytes.
    long disagreements = 0;
    unsigned char s[4];
    for (unsigned a = 0; a < 256; ++a) {
        s[0] = static_cast<unsigned char>(a);
        disagreements += !same_verdict(s, 1);
        for (unsigned b = 0; b < 256; ++b) {
            s[1] = static_cast<unsigned char>(b);
            disagreements += !same_verdict(s, 2);
            for (unsigned c = 0; c < 256; ++c) {
                s[2] = static_cast<unsigned char>(c);
                disagreements += !same_verdict(s, 3);
            }
        }
    }
    EXPECT_EQ(disagreements, 0);
    // Four bytes: every lead byte from F0 on, every second byte, and the last
    // two from the edges of the ranges and beyond.
    const unsigned char edges[] = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0xBF, 0xC0, 0xF4, 0xFF};
    for (unsigned a = 0xF0; a < 256; ++a)
        for (unsigned b = 0; b < 256; ++b)
            for (unsigned char c : edges)
                for (unsigned char d : edges) {
                    const unsigned char q[4] = {static_cast<unsigned char>(a),
                                                static_cast<unsigned char>(b), c, d};
                    EXPECT_TRUE(same_verdict(q, 4))
                        << std::hex << a << " " << b << " " << int(c) << " " << int(d);
                }
}
