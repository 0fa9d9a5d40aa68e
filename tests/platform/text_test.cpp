/*
 * Pins down the small text helpers at their edges: case conversion by table, searching, padding,
 * number text and the test for printable bytes. Each is called directly with fixed values.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "platform/text.h"

// The ASCII rows leave bytes from 0x80 up as they are. The code page rows may turn one into a
// plain letter, as 0x82 into 0x45, 'E'.
TEST(UpperTable, CodePage437RowsAndAsciiOnlyRows) {
    struct Case {
        unsigned char in, cp437, ascii;
    } cases[] = {
        {'a', 'A', 'A'},    {'z', 'Z', 'Z'},    {'A', 'A', 'A'},    {'0', '0', '0'},
        {0x81, 0x9A, 0x81}, {0x82, 0x45, 0x82}, {0x84, 0x8E, 0x84}, {0x87, 0x80, 0x87},
        {0x91, 0x92, 0x91}, {0x94, 0x99, 0x94}, {0x98, 0x59, 0x98}, {0xA4, 0xA5, 0xA4},
        {0x8E, 0x8E, 0x8E}, {0x8F, 0x8F, 0x8F}, {0xE2, 0xE2, 0xE2}, {0x00, 0x00, 0x00},
    };
    for (const Case& c : cases) {
        // Cast to int so that a failure prints a number and not a raw character.
        EXPECT_EQ(upper_byte_with(c.in, UpperRows::code_page_437), c.cp437) << int(c.in);
        EXPECT_EQ(upper_byte_with(c.in, UpperRows::ascii_only), c.ascii) << int(c.in);
    }
}

TEST(TextHelpers, FindTextPadTextBlankAndAnyOf) {
    EXPECT_EQ(find_text(".LIB", "D:\\WORK\\UI.LIB"), 10);
    EXPECT_EQ(find_text(".LIB", "ui.lib"), -1); // case matters
    // An empty needle is not found, unlike with `std::string::find`, which would give 0.
    EXPECT_EQ(find_text("", "abc"), -1);
    EXPECT_EQ(find_text("abc", ""), -1);
    EXPECT_EQ(find_text("abcd", "abc"), -1);
    EXPECT_EQ(find_text("OBJ", "OBJ"), 0);

    EXPECT_EQ(pad_text("UI.LIB", 8), "UI.LIB  ");
    EXPECT_EQ(pad_text("TOOLS.LIB", 4), "TOOL");
    // A negative width counts as zero.
    EXPECT_EQ(pad_text("X", -3), "");

    EXPECT_EQ(is_blank(""), 1);
    EXPECT_EQ(is_blank(" \t "), 1);
    EXPECT_EQ(is_blank(" x "), 0);
    EXPECT_EQ(has_any_of(".", "a.b"), 1);
    EXPECT_EQ(has_any_of(".", ""), 0);
    EXPECT_EQ(number_text(0), "0");
    EXPECT_EQ(number_text(-12), "-12");
    // Does not fit in 32 bits, so the value must stay wide all the way.
    EXPECT_EQ(number_text(5000000000LL), "5000000000");
}

// A zero as first byte fails, but a later one ends the check with success. Bytes past `n` are not
// looked at, and 32 and 126 are the outermost values that pass.
TEST(TextHelpers, IsPrintable) {
    struct Case {
        std::string bytes;
        std::size_t n;
        int want;
    } cases[] = {
        {std::string("MAIN"), 4, 1},     {std::string("\0AIN", 4), 4, 0},
        {std::string("MA\0N", 4), 4, 1}, {std::string("MA\x7FN"), 4, 0},
        {std::string("MA\x80N"), 4, 0},  {std::string("MA\x1FN"), 4, 0},
        {std::string("AB\x01"), 2, 1},   {std::string("~ "), 2, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(is_printable(reinterpret_cast<const unsigned char*>(c.bytes.data()), c.n), c.want)
            << c.bytes;
}
