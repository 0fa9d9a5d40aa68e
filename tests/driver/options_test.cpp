/*
 * Pins down how the words of the command line are read, in tables of input and expected result.
 * take_host_switches runs first and takes the host's own switches out; the words it leaves are
 * what the DOS-style rules for the batch file, help and the default extension work on. The batch
 * and help rules are checked under both SwitchRule values, because a '/' inside a path can start a
 * switch under one and not under the other.
 */
#include <gtest/gtest.h>

#include "driver/options.h"
#include "platform/command_line.h"

namespace {
// One command tail and the batch file name expected under each rule. The two names differ only in
// the rows where the switch text is part of a longer word or path.
struct OptionCase {
    const char* tail;
    const char* name_anywhere; // "" for no batch file
    const char* name_whole_word;
};
} // namespace

TEST(BatchOptions, PrecedenceOnEitherHost) {
    // A later /BAT replaces an earlier one even when it carries no name: '/BAT:A.BAT /BAT:' goes
    // back to RECOMP.BAT. A /B without a name asks for no batch file, whereas a bare /BAT does.
    // The switch is matched in either case, but the name keeps the case it was typed in.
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
        // Both rules get the same words and the same raw tail, so a difference in the result comes
        // from the rule alone.
        BatchChoice anywhere = batch_options(args, c.tail, SwitchRule::anywhere);
        BatchChoice whole = batch_options(args, c.tail, SwitchRule::whole_word);
        // A choice that is not enabled is compared as the empty name, whatever its name field
        // holds.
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

// Directories and every ';' part count in the search for a dot: '..\lib\*' stays as it is because
// of its leading dots. The extension goes once at the very end, so 'a;b' becomes 'a;b.OBJ' and its
// first part gets none.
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

// Switches are recognised wherever they stand before '--', and the words left keep their order.
// Case is settled switch by switch: -R and --Recursive work like their lower-case forms, but -v is
// unknown although -V is not, and so is --HELP. Short options cannot be joined, as -rf shows.
TEST(HostSwitches, TakenOutBeforeTheDosRulesRun) {
    using Words = std::vector<std::string>;
    const Walk here = Walk::this_directory, below = Walk::below_too;
    struct Case {
        Words in;
        Words left; // what the DOS rules see
        Walk walk;
        Check check;
        // Of help and version the first given wins; an unknown option overrides both even when it
        // comes later, as in '--help -v'.
        HostAction action;
        // The unknown option as typed, empty when there is none. Further unknown ones are still
        // taken out of the words: '-x -y' leaves nothing and names -x.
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
        // The flag must agree with the words themselves: a lone '--' sets it, since it is taken
        // out, while '/? /BAT' passes through and leaves it false.
        EXPECT_EQ(w.changed, w.args != c.in) << line;
    }
}

// Each row states all the settings, not just the one its switch is for, so a switch that disturbs
// another setting fails too. The last row, where '--' comes first, shows the values that hold when
// no switch is given.
TEST(HostSwitches, ScriptSwitchesAndValuedOptions) {
    using Words = std::vector<std::string>;
    struct Case {
        Words in;
        Words left;
        Overwrite overwrite;
        ReadOnlyFiles read_only;
        ListEnd list_end;
        // Exclusions add up in the order given, under either spelling of the option. A value may
        // itself begin with a dash: '--EXCLUDE-DIR=-x' gives '-x'.
        Words exclude;
        // A repeated depth replaces the one before, so 3 and then 12 gives 12. Zero is a real
        // limit and must stay distinct from no_depth_limit.
        std::size_t max_depth;
    } cases[] = {
        {{"/Y", "*.OBJ"},
         {"*.OBJ"},
         Overwrite::yes,
         ReadOnlyFiles::passed_over,
         ListEnd::line,
         {},
         no_depth_limit},
        {{"*.OBJ", "/BAT", "/y"},
         {"*.OBJ", "/BAT"},
         Overwrite::yes,
         ReadOnlyFiles::passed_over,
         ListEnd::line,
         {},
         no_depth_limit},
        {{"-Y", "--YES", "--yes", "-y"},
         {},
         Overwrite::yes,
         ReadOnlyFiles::passed_over,
         ListEnd::line,
         {},
         no_depth_limit},
        {{"--read-only", "--NULL"},
         {},
         Overwrite::ask,
         ReadOnlyFiles::examined,
         ListEnd::nul,
         {},
         no_depth_limit},
        {{"-0", "-"},
         {"-"},
         Overwrite::ask,
         ReadOnlyFiles::passed_over,
         ListEnd::nul,
         {},
         no_depth_limit},
        // Values: the next word or after '='; names keep their case, a trailing separator goes.
        {{"--exclude", "Old", "--exclude=BACK*/", "--exclude-dir", "tmp\\", "--EXCLUDE-DIR=-x"},
         {},
         Overwrite::ask,
         ReadOnlyFiles::passed_over,
         ListEnd::line,
         {"Old", "BACK*", "tmp", "-x"},
         no_depth_limit},
        {{"--max-depth", "0", "*.OBJ"},
         {"*.OBJ"},
         Overwrite::ask,
         ReadOnlyFiles::passed_over,
         ListEnd::line,
         {},
         0},
        {{"--max-depth=3", "--max-depth", "12"},
         {},
         Overwrite::ask,
         ReadOnlyFiles::passed_over,
         ListEnd::line,
         {},
         12},
        // Past any host's depth is no limit, never a wrapped number.
        {{"--max-depth=99999999999999999999999"},
         {},
         Overwrite::ask,
         ReadOnlyFiles::passed_over,
         ListEnd::line,
         {},
         no_depth_limit},
        // After "--" all of them are names.
        {{"--", "/Y", "--exclude", "X"},
         {"/Y", "--exclude", "X"},
         Overwrite::ask,
         ReadOnlyFiles::passed_over,
         ListEnd::line,
         {},
         no_depth_limit},
    };
    for (const Case& c : cases) {
        const std::string line = join_tail(c.in);
        HostWords w = take_host_switches(c.in);
        // Holds for the oversized depth too: it is accepted, not turned into a bad value.
        EXPECT_EQ(w.action, HostAction::run) << line;
        EXPECT_EQ(w.args, c.left) << line;
        EXPECT_EQ(w.switches.overwrite, c.overwrite) << line;
        EXPECT_EQ(w.switches.read_only, c.read_only) << line;
        EXPECT_EQ(w.switches.list_end, c.list_end) << line;
        EXPECT_EQ(w.switches.exclude, c.exclude) << line;
        EXPECT_EQ(w.switches.max_depth, c.max_depth) << line;
    }
}

// A problem text ends in the value exactly as typed, trailing separator included, and in nothing
// when the value is absent or empty. A depth with a sign, a leading blank or a trailing letter is
// refused. An exclusion has to be a single name, so a separator inside it is refused, and
// --exclude-dir is reported under the name --exclude.
TEST(HostSwitches, BadValuesAndWhereTheNamesBegin) {
    using Words = std::vector<std::string>;
    struct Case {
        Words in;
        HostAction action;
        // Empty for an unknown option, which is told through the unknown field instead.
        const char* problem;
    } cases[] = {
        {{"--exclude"}, HostAction::bad_value, "kestrom: --exclude takes a directory name: "},
        {{"--exclude="}, HostAction::bad_value, "kestrom: --exclude takes a directory name: "},
        {{"--exclude", "/"}, HostAction::bad_value, "kestrom: --exclude takes a directory name: /"},
        {{"--exclude-dir=a/b"},
         HostAction::bad_value,
         "kestrom: --exclude takes a directory name: a/b"},
        {{"--exclude", "a\\b\\"},
         HostAction::bad_value,
         "kestrom: --exclude takes a directory name: a\\b\\"},
        {{"--max-depth"}, HostAction::bad_value, "kestrom: --max-depth needs a number: "},
        {{"--max-depth=-1"}, HostAction::bad_value, "kestrom: --max-depth needs a number: -1"},
        {{"--max-depth", "2x"}, HostAction::bad_value, "kestrom: --max-depth needs a number: 2x"},
        {{"--max-depth", " 2"}, HostAction::bad_value, "kestrom: --max-depth needs a number:  2"},
        // A bad value wins over help and version; the first problem is named.
        {{"--help", "--max-depth=x", "--exclude="},
         HostAction::bad_value,
         "kestrom: --max-depth needs a number: x"},
        // Between an unknown option and a bad value, the first given is named.
        {{"--bogus", "--max-depth=x"}, HostAction::unknown_option, ""},
    };
    for (const Case& c : cases) {
        const std::string line = join_tail(c.in);
        HostWords w = take_host_switches(c.in);
        EXPECT_EQ(w.action, c.action) << line;
        EXPECT_EQ(w.problem, c.problem) << line;
    }
    // The last row's two mistakes in the other order: the bad value comes first, so the unknown
    // option goes unnamed.
    HostWords later = take_host_switches({"--max-depth=x", "--bogus"});
    EXPECT_EQ(later.action, HostAction::bad_value);
    EXPECT_EQ(later.unknown, "");
    // The words after "--" are names; names_from tells where they begin.
    EXPECT_EQ(take_host_switches({"A", "--", "-", "@L"}).names_from, 1u);
    // The index counts in the words that are left, not in the input: '/S' and '--' are both gone,
    // so '-' stands at 0.
    EXPECT_EQ(take_host_switches({"/S", "--", "-"}).names_from, 0u);
    // Without '--' the index equals the number of words left, here 2, so no word is forced to be a
    // name.
    EXPECT_EQ(take_host_switches({"A", "-"}).names_from, 2u);
}
