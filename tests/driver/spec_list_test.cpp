/*
 * Checks how the words left on the command line become file specs. list_lines turns the text of
 * one list into specs; gather_specs goes through the arguments and puts what '@file' and '-' read
 * in their places, through the callbacks of ListSources. host_of answers those callbacks from
 * memory, and a counter shows whether standard input was asked for. Where the shell expands
 * wildcards every argument counts; on the other kind of host only the first one and the lists do.
 */
#include <gtest/gtest.h>

#include <map>

#include "driver/spec_list.h"

using namespace std::string_literals;

namespace {
using Words = std::vector<std::string>;

// A host with the files and lists the case names, and where the shell expands wildcards or not.
ListSources host_of(ShellWildcards shell, const std::map<std::string, std::string>& lists,
                    const std::string& input, int& inputs_read) {
    ListSources s;
    s.shell = shell;
    // The rule follows the shell setting, so the rows need not name it: a host whose shell expands
    // wildcards takes only whole words as switches.
    s.rule =
        shell == ShellWildcards::expanded_by_shell ? SwitchRule::whole_word : SwitchRule::anywhere;
    s.dir_exists = [](std::string_view dir) { return dir == "My Dir" || dir == "My Dir/"; };
    // Names holding a blank or ';' that a first argument can match whole instead of being split.
    s.file_exists = [](std::string_view name) {
        return name == "MY FILE.OBJ" || name == "a;b.obj";
    };
    s.read_file = [lists](std::string_view name) {
        ListText t;
        auto it = lists.find(std::string(name));
        if (it == lists.end()) {
            t.reason = "No such file or directory";
            return t;
        }
        t.read = true;
        t.text = it->second;
        return t;
    };
    // The text is copied into the callback but the counter is held by reference, so the caller's
    // counter must outlive the returned sources.
    s.read_input = [input, &inputs_read] {
        ++inputs_read;
        ListText t;
        t.read = true;
        t.text = input;
        return t;
    };
    return s;
}
} // namespace

// Blanks at the end of an entry are cut, entries left empty give nothing, and a last line without
// a newline still counts. A leading byte order mark and the CR of a CRLF go as well. With
// ListEnd::nul a newline is part of the name.
TEST(SpecList, ListLinesAsTyped) {
    struct Case {
        // A std::string and not a char pointer, so that a text with NULs inside keeps what follows
        // them; such a literal needs the s suffix for the same reason.
        std::string text;
        ListEnd end;
        Words specs;
    } cases[] = {
        {"A.OBJ\nB\n", ListEnd::line, {"A.OBJ", "B.OBJ"}},
        {"A.OBJ\r\nmy file.obj\r\n", ListEnd::line, {"A.OBJ", "my file.obj"}},
        {"\xEF\xBB\xBF"
         "A.OBJ\n",
         ListEnd::line,
         {"A.OBJ"}},
        {"A.OBJ \t\n\n   \n\r\nB.LIB", ListEnd::line, {"A.OBJ", "B.LIB"}},
        // As typed: no split at ';', ',' or blanks, leading blanks kept, '@' and '-' names.
        {" a;b,c d.obj\n@L\n-\n-x\n", ListEnd::line, {" a;b,c d.obj", "@L.OBJ", "-.OBJ", "-x.OBJ"}},
        {"A.OBJ\0my\nname.obj \0\0B"s, ListEnd::nul, {"A.OBJ", "my\nname.obj", "B.OBJ"}},
        {"", ListEnd::line, {}},
        {"\n\r\n", ListEnd::line, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(list_lines(c.text, c.end), c.specs) << c.text;
}

TEST(SpecList, EveryArgumentAfterTheFirstItems) {
    const ShellWildcards posix = ShellWildcards::expanded_by_shell;
    const ShellWildcards windows = ShellWildcards::left_to_tool;
    const std::map<std::string, std::string> lists = {{"objs.txt", "L1.OBJ\nL2\n"},
                                                      {"empty.txt", ""}};
    struct Case {
        ShellWildcards shell;
        Words args;
        std::size_t names_from; // where "--" stood; args.size() without one
        Walk walk;
        Words specs;
        // Keeps the first argument unsplit, as in 'A;B.OBJ'. Of twelve specs ten are written out,
        // followed by 'and 2 more'.
        std::string text;
        // Arguments passed over where only the first counts. Slash words are not reported: of 'C',
        // '/BAT' and '/Q' only 'C' is.
        Words stray;
    } cases[] = {
        {posix,
         {"A;B", "C", "D.LIB"},
         3,
         Walk::this_directory,
         {"A", "B.OBJ", "C.OBJ", "D.LIB"},
         "A;B.OBJ C.OBJ D.LIB",
         {}},
        // Later words are taken as typed; batch words are the batch file's.
        {posix,
         {"A.OBJ", "a;b.obj", "x y", "/BAT", "/B:R.BAT", "/srv/x"},
         6,
         Walk::this_directory,
         {"A.OBJ", "a;b.obj", "x y.OBJ", "/srv/x.OBJ"},
         "A.OBJ a;b.obj x y.OBJ /srv/x.OBJ",
         {}},
        // A first word holding a blank, ';' or ',' that names a file is that file.
        {posix, {"MY FILE.OBJ"}, 1, Walk::this_directory, {"MY FILE.OBJ"}, "MY FILE.OBJ", {}},
        {posix,
         {"a;b.obj", "Z"},
         2,
         Walk::this_directory,
         {"a;b.obj", "Z.OBJ"},
         "a;b.obj Z.OBJ",
         {}},
        {posix,
         {"My Dir/*.OBJ;x y"},
         1,
         Walk::this_directory,
         {"My Dir/*.OBJ", "x", "y"},
         "My Dir/*.OBJ;x y",
         {}},
        // Lists in their places; after "--" they are names.
        {posix,
         {"A", "@objs.txt", "B", "-", "--x"},
         5,
         Walk::this_directory,
         {"A.OBJ", "L1.OBJ", "L2.OBJ", "B.OBJ", "S1.OBJ", "S 2.OBJ", "--x.OBJ"},
         "A.OBJ L1.OBJ L2.OBJ B.OBJ S1.OBJ S 2.OBJ --x.OBJ",
         {}},
        {posix,
         {"@objs.txt", "A"},
         2,
         Walk::this_directory,
         {"L1.OBJ", "L2.OBJ", "A.OBJ"},
         "L1.OBJ L2.OBJ A.OBJ",
         {}},
        {posix,
         {"-", "@objs.txt"},
         0,
         Walk::this_directory,
         {"-.OBJ", "@objs.txt"},
         "-.OBJ @objs.txt",
         {}},
        {posix, {"@empty.txt"}, 1, Walk::this_directory, {}, "(an empty list: empty.txt)", {}},
        {posix,
         {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12"},
         12,
         Walk::this_directory,
         {"1.OBJ", "2.OBJ", "3.OBJ", "4.OBJ", "5.OBJ", "6.OBJ", "7.OBJ", "8.OBJ", "9.OBJ", "10.OBJ",
          "11.OBJ", "12.OBJ"},
         "1.OBJ 2.OBJ 3.OBJ 4.OBJ 5.OBJ 6.OBJ 7.OBJ 8.OBJ 9.OBJ 10.OBJ and 2 more",
         {}},
        {posix, {"@"}, 1, Walk::this_directory, {"@.OBJ"}, "@.OBJ", {}},
        // Walking, a batch word first is the switch: the next word is the list.
        {posix, {"/BAT"}, 1, Walk::below_too, {"*.OBJ"}, "*.OBJ", {}},
        {posix,
         {"/BAT:R.BAT", "/BAT", "src/*.LIB", "X"},
         4,
         Walk::below_too,
         {"src/*.LIB", "X.OBJ"},
         "src/*.LIB X.OBJ",
         {}},
        {posix, {"/BAT"}, 1, Walk::this_directory, {"/BAT.OBJ"}, "/BAT.OBJ", {}},
        // Only the first argument where the shell expands nothing; lists still count.
        {windows,
         {"A;B", "C", "/BAT", "/Q", "@objs.txt", "-"},
         6,
         Walk::this_directory,
         {"A", "B.OBJ", "L1.OBJ", "L2.OBJ", "S1.OBJ", "S 2.OBJ"},
         "A;B.OBJ L1.OBJ L2.OBJ S1.OBJ S 2.OBJ",
         {"C"}},
        {windows,
         {"A", "@objs.txt", "x y"},
         1,
         Walk::this_directory,
         {"A.OBJ"},
         "A.OBJ",
         {"@objs.txt", "x y"}},
        {windows, {"MY FILE.OBJ"}, 1, Walk::this_directory, {"MY", "FILE.OBJ"}, "MY FILE.OBJ", {}},
        {windows, {"/BAT", "*.LIB"}, 2, Walk::below_too, {"*.LIB"}, "*.LIB", {}},
    };
    for (const Case& c : cases) {
        int inputs = 0;
        HostWords words;
        words.args = c.args;
        // The words are set by hand as they stand once '--' is taken out, so only this index
        // remembers it. With 0, '-' and '@objs.txt' are plain names and nothing is read.
        words.names_from = c.names_from;
        words.switches.walk = c.walk;
        // The input gives S1.OBJ and 'S 2.OBJ': its entries are trimmed and completed like those
        // of a list file.
        SpecList list = gather_specs(words, host_of(c.shell, lists, "S1\nS 2 \n", inputs));
        const std::string what = join_tail(c.args);
        EXPECT_EQ(list.specs, c.specs) << what;
        EXPECT_EQ(list.text, c.text) << what;
        EXPECT_EQ(list.stray, c.stray) << what;
        EXPECT_FALSE(list.prompt) << what;
        EXPECT_EQ(list.from_input, inputs > 0) << what;
        EXPECT_EQ(list.unread, "") << what;
    }
}

TEST(SpecList, PromptMissingListAndNulSeparatedInput) {
    int inputs = 0;
    // One host and one counter serve the whole test, so the check for 0 below has to come before
    // the case that reads input. The host has no list files, so an '@' word cannot be read.
    const ListSources host = host_of(ShellWildcards::expanded_by_shell, {}, "X\0Y Z\0"s, inputs);
    HostWords none;
    EXPECT_TRUE(gather_specs(none, host).prompt);
    HostWords walk_only;
    walk_only.switches.walk = Walk::below_too;
    // A walk switch alone names no files, so the prompt is still due.
    EXPECT_TRUE(gather_specs(walk_only, host).prompt);

    HostWords missing;
    missing.args = {"A", "@nope.txt", "-"};
    missing.names_from = 3;
    SpecList list = gather_specs(missing, host);
    // The list is named without its '@', followed by the reason the callback gave.
    EXPECT_EQ(list.unread, "nope.txt: No such file or directory");
    EXPECT_EQ(inputs, 0); // nothing after the list that could not be read

    HostWords nul;
    nul.args = {"-"};
    nul.names_from = 1;
    nul.switches.list_end = ListEnd::nul;
    list = gather_specs(nul, host);
    // The blank in 'Y Z' stays, as only the NULs separate entries here.
    EXPECT_EQ(list.specs, (Words{"X.OBJ", "Y Z.OBJ"}));
    EXPECT_TRUE(list.from_input);
}

// A batch word has to begin with the switch under either rule, so 'x/BAT' and '/srv/BAT' are none.
// The rules part only at '/BAT/x', where a '/' follows the switch directly; after the colon a '/'
// belongs to the file name.
TEST(SpecList, BatchWordsOnEitherHost) {
    struct Case {
        const char* arg;
        bool whole_word, anywhere;
    } cases[] = {
        {"/BAT", true, true},   {"/bat:x.bat", true, true},      {"/B:R.BAT", true, true},
        {"/BATCH", true, true}, {"/BAT:/tmp/R.BAT", true, true}, {"/BAT/x", false, true},
        {"/B", false, false},   {"x/BAT", false, false},         {"/srv/BAT", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(is_batch_word(c.arg, SwitchRule::whole_word), c.whole_word) << c.arg;
        EXPECT_EQ(is_batch_word(c.arg, SwitchRule::anywhere), c.anywhere) << c.arg;
    }
}
