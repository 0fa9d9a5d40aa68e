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
        // Host options, taken out before this rule runs: after "--" they are names.
        {"--help", false, false},
        {"-h", false, false},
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

TEST(HostSwitches, TakenOutBeforeTheDosRulesRun) {
    using Words = std::vector<std::string>;
    const Walk here = Walk::this_directory, below = Walk::below_too;
    struct Case {
        Words in;
        Words left; // what the DOS rules see
        Walk walk;
        Check check;
        HostAction action;
        const char* unknown;
    } cases[] = {
        {{"/S", "*.OBJ", "/BAT"}, {"*.OBJ", "/BAT"}, below, Check::off, HostAction::run, ""},
        {{"*.OBJ", "/S", "/BAT"}, {"*.OBJ", "/BAT"}, below, Check::off, HostAction::run, ""},
        {{"*.OBJ", "/BAT", "/S"}, {"*.OBJ", "/BAT"}, below, Check::off, HostAction::run, ""},
        {{"/s"}, {}, below, Check::off, HostAction::run, ""},
        {{"-r", "*.LIB"}, {"*.LIB"}, below, Check::off, HostAction::run, ""},
        {{"-R", "*.LIB"}, {"*.LIB"}, below, Check::off, HostAction::run, ""},
        {{"--recursive"}, {}, below, Check::off, HostAction::run, ""},
        {{"--Recursive", "/S"}, {}, below, Check::off, HostAction::run, ""},
        // A path holding "/S" is no switch; nor is a longer word.
        {{"src/SUB/*.OBJ", "/S/"}, {"src/SUB/*.OBJ", "/S/"}, here, Check::off, HostAction::run, ""},
        {{"/SUB", "/S:x"}, {"/SUB", "/S:x"}, here, Check::off, HostAction::run, ""},
        {{"--check", "*.OBJ"}, {"*.OBJ"}, here, Check::on, HostAction::run, ""},
        {{"*.OBJ", "/check", "-r"}, {"*.OBJ"}, below, Check::on, HostAction::run, ""},
        // "--" ends the switches, and is taken out itself.
        {{"--", "-OLD.OBJ"}, {"-OLD.OBJ"}, here, Check::off, HostAction::run, ""},
        {{"--", "-r", "--check"}, {"-r", "--check"}, here, Check::off, HostAction::run, ""},
        {{"--", "--"}, {"--"}, here, Check::off, HostAction::run, ""},
        {{"*.OBJ", "--", "/S", "--bogus"},
         {"*.OBJ", "/S", "--bogus"},
         here,
         Check::off,
         HostAction::run,
         ""},
        {{"--"}, {}, here, Check::off, HostAction::run, ""},
        {{"--", "--help"}, {"--help"}, here, Check::off, HostAction::run, ""},
        // The DOS switches and words that only look like options stay.
        {{"/?", "/BAT"}, {"/?", "/BAT"}, here, Check::off, HostAction::run, ""},
        {{"-", "-1.OBJ", "-*.OBJ"},
         {"-", "-1.OBJ", "-*.OBJ"},
         here,
         Check::off,
         HostAction::run,
         ""},
        {{"--version"}, {}, here, Check::off, HostAction::version, ""},
        {{"-V"}, {}, here, Check::off, HostAction::version, ""},
        {{"--help"}, {}, here, Check::off, HostAction::help, ""},
        {{"*.OBJ", "-h"}, {"*.OBJ"}, here, Check::off, HostAction::help, ""},
        {{"--help", "-V"}, {}, here, Check::off, HostAction::help, ""},
        {{"-V", "--help"}, {}, here, Check::off, HostAction::version, ""},
        // Unknown options win over everything else; the first is named.
        {{"--bogus"}, {}, here, Check::off, HostAction::unknown_option, "--bogus"},
        {{"*.OBJ", "--jason"}, {"*.OBJ"}, here, Check::off, HostAction::unknown_option, "--jason"},
        {{"-x", "-y"}, {}, here, Check::off, HostAction::unknown_option, "-x"},
        {{"--help", "-v"}, {}, here, Check::off, HostAction::unknown_option, "-v"},
        {{"--HELP"}, {}, here, Check::off, HostAction::unknown_option, "--HELP"},
        {{"--check=yes"}, {}, here, Check::off, HostAction::unknown_option, "--check=yes"},
        {{"-rf"}, {}, here, Check::off, HostAction::unknown_option, "-rf"},
        {{"---"}, {}, here, Check::off, HostAction::unknown_option, "---"},
    };
    for (const Case& c : cases) {
        std::string line = join_tail(c.in);
        HostWords w = take_host_switches(c.in);
        EXPECT_EQ(w.args, c.left) << line;
        EXPECT_EQ(w.switches.walk, c.walk) << line;
        EXPECT_EQ(w.switches.check, c.check) << line;
        EXPECT_EQ(w.action, c.action) << line;
        EXPECT_EQ(w.unknown, c.unknown) << line;
        EXPECT_EQ(w.changed, w.args != c.in) << line;
    }
}
