#include <gtest/gtest.h>

#include "driver/options.h"
#include "platform/command_line.h"

namespace {
struct OptionCase {
    const char* tail;
    const char* name_anywhere; // "" for no batch file
    const char* name_whole_word;
};
} // namespace

TEST(BatchOptions, PrecedenceOnEitherHost) {
    const OptionCase cases[] = {
        {"*.OBJ", "", ""},
        {"*.OBJ /bat:My.Bat", "My.Bat", "My.Bat"},
        {"*.OBJ /BAT:", "RECOMP.BAT", "RECOMP.BAT"},
        {"*.OBJ /B:", "", ""},
        {"*.OBJ /B", "", ""},
        {"*.OBJ /X", "", ""},
        {"*.OBJ /B:A.BAT /BAT:B.BAT", "B.BAT", "B.BAT"},
        {"*.OBJ /BAT:A.BAT /BAT:B.BAT", "B.BAT", "B.BAT"},
        {"*.OBJ /BAT:A.BAT /BAT:", "RECOMP.BAT", "RECOMP.BAT"},
        {"*.OBJ /BATCH", "RECOMP.BAT", "RECOMP.BAT"},
        {"*.OBJ /b:x.bat", "x.bat", "x.bat"},
        {"/BAT", "RECOMP.BAT", "RECOMP.BAT"},
        {"*.OBJ /bat", "RECOMP.BAT", "RECOMP.BAT"},
        {"*.OBJ /BAT:/tmp/out/MY.BAT", "/tmp/out/MY.BAT", "/tmp/out/MY.BAT"},
        // A '/' is a directory separator on POSIX: these are paths, not switches.
        {"/srv/batch/*.OBJ", "RECOMP.BAT", ""},
        {"/home/me/BATCH/*.OBJ", "RECOMP.BAT", ""},
        {"x.OBJ/BAT", "RECOMP.BAT", ""},
        {"*.OBJ /BAT/", "RECOMP.BAT", ""},
    };
    for (const OptionCase& c : cases) {
        auto args = split_tail(c.tail);
        BatchChoice anywhere = batch_options(args, c.tail, SwitchRule::anywhere);
        BatchChoice whole = batch_options(args, c.tail, SwitchRule::whole_word);
        EXPECT_EQ(anywhere.enabled ? anywhere.name : "", c.name_anywhere) << c.tail;
        EXPECT_EQ(whole.enabled ? whole.name : "", c.name_whole_word) << c.tail;
    }
}

TEST(HelpSwitch, FirstArgumentOnly) {
    struct Case {
        const char* first;
        bool anywhere, whole_word;
    } cases[] = {
        {"/?", true, true},
        {"/help", true, true},
        {"/HELP", true, true},
        {"x/?y", true, false},
        {"--help", true, true},
        {"-h", true, true},
        {"/srv/helpdesk/*.OBJ", true, false},
        {"/?/x", true, false},
        {"*.OBJ", false, false},
        {"/h", false, false},
        {"HELP", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(help_requested(c.first, SwitchRule::anywhere), c.anywhere) << c.first;
        EXPECT_EQ(help_requested(c.first, SwitchRule::whole_word), c.whole_word) << c.first;
    }
}

TEST(DefaultExtension, AppendedOnlyWhenTheWholeTextHasNoDot) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"test", "test.OBJ"},
        {"..\\lib\\*", "..\\lib\\*"},
        {"", ".OBJ"},
        {"a;b", "a;b.OBJ"},
        {"/?", "/?.OBJ"},
        {"*.LIB", "*.LIB"},
        {"a.d\\x;y", "a.d\\x;y"},
        {"/BAT", "/BAT.OBJ"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(with_default_extension(c.in), c.out);
}
