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
