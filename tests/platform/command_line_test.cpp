/*
 * Covers the way between a command tail as one string and its separate words, in both directions,
 * and the lookup of option values among the words. Joining has to quote so that splitting gives
 * back the same words. The last test covers the stored arguments, where words and tail are
 * replaced together.
 */
#include <gtest/gtest.h>

#include "platform/command_line.h"

using Words = std::vector<std::string>;

TEST(CommandTail, SplitsByTheToolsRules) {
    // A quote counts only at the start of a word: there it keeps blanks, and its partner ends the
    // word even without a blank after it. Inside a word, as in a"b, it is an ordinary character.
    struct Case {
        std::string tail;
        Words words;
    } cases[] = {
        {"", {}},
        {"*.OBJ /BAT", {"*.OBJ", "/BAT"}},
        {"  a \t\t b  ", {"a", "b"}},
        {"\"my dir\\*.obj\" /bat", {"my dir\\*.obj", "/bat"}},
        {"\"a b\"c", {"a b", "c"}},
        {"\"unclosed x y", {"unclosed x y"}},
        {"a\"b c", {"a\"b", "c"}},
        {"\"\"", {""}},
        {"a;b,c/d", {"a;b,c/d"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(split_tail(c.tail), c.words) << c.tail;
}

TEST(CommandTail, JoinedHostWordsSplitBackToTheSameWords) {
    const Words cases[] = {
        {"*.OBJ", "/BAT"},
        {"", "/BAT:x"},
        {"/tmp/my projects/*.OBJ", "/b:a\tb"},
        {"a\"b", "/?"},
    };
    for (const Words& words : cases)
        EXPECT_EQ(split_tail(join_tail(words)), words);
    // An empty word needs its quotes, or it would vanish when the tail is split again.
    EXPECT_EQ(join_tail({"", "x y"}), "\"\" \"x y\"");
}

TEST(CommandTail, OptionValueTakesTheLastMatchInTheCaseTyped) {
    // An empty last value wins over an earlier one, and it looks the same as an option that was
    // not given.
    struct Case {
        Words args;
        std::string prefix, want;
    } cases[] = {
        {{"*.OBJ", "/bat:My.Bat"}, "/BAT:", "My.Bat"},
        {{"*.OBJ", "/BAT:A.BAT", "/BAT:B.BAT"}, "/BAT:", "B.BAT"},
        {{"*.OBJ", "/BAT:A.BAT", "/BAT:"}, "/BAT:", ""},
        {{"*.OBJ", "/B:x"}, "/BAT:", ""},
        {{"*.OBJ", "/B"}, "/B:", ""},
        {{"/b:first", "*.OBJ"}, "/B:", "first"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(option_value_in(c.args, c.prefix), c.want);
}

TEST(CommandTail, ArgumentsReplacedTogetherWithTheTail) {
    // What the batch options search: the words left, and a tail that splits back to them.
    set_arguments({"*.OBJ", "/BAT:my file.bat"});
    EXPECT_EQ(arg_count(), 2);
    // Words are counted from 1.
    EXPECT_EQ(arg_text(2), "/BAT:my file.bat");
    EXPECT_EQ(command_tail(), "*.OBJ \"/BAT:my file.bat\"");
    set_arguments({});
    EXPECT_EQ(arg_count(), 0);
    EXPECT_EQ(command_tail(), "");
}
