// The tool in scripts and CI: every argument read, lists from standard input
// and files, /Y, and the statuses of --check.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <sys/stat.h>
#include <unistd.h>

#include "support/fixtures.h"
#include "support/sandbox.h"

using namespace fixture;
using namespace std::string_literals;

namespace {
using Words = std::vector<std::string>;

// The prompt as it stands in captured standard output. The tool prints it even when /Y or a rule
// settles the matter without an answer, so the expected reports below hold it right after the
// "Creating" line.
const std::string question = "RECOMP.BAT exists, Overwrite? (Y/N): \r\n";

// Binary mode keeps the bytes as they are, which the copy of the tool in as_nobody depends on. A
// file that cannot be opened gives an empty string, not an error.
std::string whole_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Root reads every directory and file: runs that need the owner's permission
// bits to count are made as nobody, with a copy of the tool nobody may run.
RunOptions as_nobody(const Sandbox& box) {
    RunOptions o{box.dir};
    // Whoever the tool runs as must be able to enter and list the box; 0755 grants that to other
    // users without letting them write there.
    chmod(box.dir.c_str(), 0755);
    // A user other than root is already bound by the permission bits, so the tool then runs
    // directly, with no wrapper and no copy.
    if (geteuid() == 0 && !testing_windows_build()) {
        EXPECT_EQ(access("/usr/bin/setpriv", X_OK), 0) << "setpriv is needed to run as nobody";
        // setpriv takes the tool's command line after these options. --clear-groups drops root's
        // supplementary groups, which could otherwise still open a file through its group bits.
        o.wrapper = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
        o.tool = box.path("kestrom");
        box.write_text("kestrom", whole_file(kestrom_path()));
        // The copy is written as plain data, so it is given its execute bits here, for the owner
        // and for others.
        chmod(o.tool.c_str(), 0755);
    }
    return o;
}
} // namespace

// Each case runs twice, with and without --check, on the same files. The expected statuses follow
// one scheme: 0 when the check was complete and found no 5.01 code, 1 when something asked for was
// not checked, 3 when 5.01 code was found. A pattern that matches nothing in an existing directory
// counts as complete; a plain name or a missing directory does not.
TEST(Scripts, CheckFailsARunThatDidNotCheckEverything) {
    Sandbox box;
    box.write("U.OBJ", object("U", "CLIPPER520"));
    box.write("M.OBJ", object("M", "CLIPPER501"));
    box.write("RO.OBJ", object("R", "CLIPPER501"));
    box.mkdir("empty");
    box.mkdir("locked");
    box.write("locked/L.OBJ", object("L", "CLIPPER501"));
    RunOptions o = as_nobody(box);
    if (!testing_windows_build()) {
        chmod(box.path("RO.OBJ").c_str(), 0444);
        // Mode 0 comes after L.OBJ is written: an owner other than root could no longer create a
        // file in the directory.
        chmod(box.path("locked").c_str(), 0);
    }
    const bool posix = !testing_windows_build();
    struct Case {
        const char* what;
        Words args;
        int checked; // the status with --check
        // It is 0 in all the cases: without --check, neither a missing name nor 5.01 code makes
        // these runs fail.
        int plain;   // the status without it
        // Set for cases that need POSIX permission bits or a second argument read as a list, which
        // Windows does not do.
        bool posix_only;
        // The file exists before the tool looks for names, so a case that lists it, such as R.TXT,
        // makes the tool meet its own output. It must leave that file out: R.TXT alone gives
        // status 1, R.TXT;U.OBJ gives 0.
        const char* stdout_file = nullptr; // standard output to this file of the box
    } cases[] = {
        {"nothing matched", {"NOPE.OBJ"}, 1, 0, false},
        {"a directory that is not there", {"nodir/*.OBJ"}, 1, 0, false},
        {"a name that matched nothing beside one that did", {"U.OBJ;NOPE.OBJ"}, 1, 0, false},
        {"a pattern that matched nothing is no mistake", {"U.OBJ;*.LIB"}, 0, 0, false},
        {"a directory that is not there beside a name that matched",
         {"U.OBJ;nodir/*.OBJ"},
         1,
         0,
         false},
        {"a directory that is not there in the second argument",
         {"U.OBJ", "nodir/*.OBJ"},
         1,
         0,
         true},
        {"a wildcard directory is no excuse", {"U.OBJ;no*/U.OBJ"}, 1, 0, false},
        {"a pattern of an existing directory that matched nothing",
         {"U.OBJ;empty/*.OBJ"},
         0,
         0,
         false},
        {"5.01 code", {"M.OBJ"}, 3, 0, false},
        {"5.01 code in the second argument", {"U*.OBJ", "M*.OBJ"}, 3, 0, true},
        {"a name that matched nothing in the second argument", {"U.OBJ", "NOPE"}, 1, 0, true},
        {"an unreadable directory", {"locked/*.OBJ;U.OBJ"}, 1, 0, true},
        {"a read-only 5.01 object passed over", {"R*.OBJ;U.OBJ"}, 1, 0, true},
        {"a read-only 5.01 object examined", {"--read-only", "R*.OBJ;U.OBJ"}, 3, 0, true},
        {"only the tool's own output matched: nothing was checked",
         {"R.TXT"},
         1,
         0,
         false,
         "R.TXT"},
        {"its own output beside a file that was checked", {"R.TXT;U.OBJ"}, 0, 0, false, "R.TXT"},
        {"only the first argument is the list on Windows",
         {"U.OBJ", "M.OBJ"},
         posix ? 3 : 1,
         0,
         false},
    };
    for (const Case& c : cases) {
        if (c.posix_only && !posix) continue;
        Words checked = c.args;
        // The switch goes in front, so the names keep their order and the first of them is still
        // the list.
        checked.insert(checked.begin(), "--check");
        RunOptions run = o;
        if (c.stdout_file != nullptr) run.stdout_path = box.path(c.stdout_file);
        RunResult with = run_kestrom(checked, run);
        RunResult without = run_kestrom(c.args, run);
        EXPECT_EQ(with.status, c.checked) << c.what << "\n" << with.err;
        EXPECT_EQ(without.status, c.plain) << c.what << "\n" << without.err;
        // --check changes the status alone.
        EXPECT_EQ(with.out, without.out) << c.what;
        EXPECT_EQ(with.err, without.err) << c.what;
    }
    // The runs below depend on the modes set above, which the Windows build does not get.
    if (!posix) return;
    RunResult passed_over = run_kestrom({"--check", "R*.OBJ;U.OBJ"}, o);
    // The name column is as wide as the longest name reported. RO.OBJ is passed over, so U.OBJ
    // needs no padding here; in the --read-only run below RO.OBJ has six characters and U.OBJ gets
    // one more blank.
    EXPECT_EQ(passed_over.out, banner_text() + dos_lines({"U.OBJ :     5.2: U"}) + closing_lines());
    EXPECT_EQ(passed_over.err, "kestrom: 1 read-only file passed over, as DOS does\n");
    RunResult examined = run_kestrom({"--read-only", "R*.OBJ;U.OBJ"}, o);
    EXPECT_EQ(examined.out, banner_text() +
                                dos_lines({"RO.OBJ :5.01    : R", "U.OBJ  :     5.2: U"}) +
                                closing_lines());
    EXPECT_EQ(examined.err, "");
    // Walking, with threads too: the read-only file is examined wherever it lies.
    for (const char* threads : {"KESTROM_THREADS=1", "KESTROM_THREADS=4"}) {
        RunOptions walk = o;
        walk.env = {threads};
        RunResult r = run_kestrom({"--read-only", "-r", "R*.OBJ"}, walk);
        // The report must be the same text for both thread settings. The walk also meets the
        // directory "locked", still at mode 0, and has to get past it to finish.
        EXPECT_EQ(r.out, banner_text() + dos_lines({"RO.OBJ :5.01    : R"}) + closing_lines())
            << threads;
    }
    // Without its permissions back, the directory could not be emptied by an owner other than
    // root. The checks above are EXPECTs, which do not leave the test early, so a failed one still
    // reaches this line.
    chmod(box.path("locked").c_str(), 0755);
}

TEST(Scripts, NamesHoldingSeparatorsAsArgumentsAndAsListLines) {
    Sandbox box;
    // Each name holds one character that means something to the tool or to a shell: ';' and ','
    // and a blank, then a leading '-' and a leading '@'.
    const Words names = {"a;b.OBJ", "c,d.OBJ", "e f.OBJ", "-g.OBJ", "@h.OBJ"};
    std::string lines;
    for (std::size_t i = 0; i < names.size(); ++i) {
        // The module names N0 to N4 tie each report line to its file, whatever the tool does to
        // the file name.
        box.write(names[i], object("N" + std::to_string(i), "CLIPPER520"));
        lines += names[i] + "\n";
    }
    box.write_text("names.txt", lines);
    // Names are reported in upper case and padded to the longest, seven characters: "-G.OBJ" and
    // "@H.OBJ" have six and get one extra blank.
    const std::string report =
        banner_text() +
        dos_lines({"A;B.OBJ :     5.2: N0", "C,D.OBJ :     5.2: N1", "E F.OBJ :     5.2: N2",
                   "-G.OBJ  :     5.2: N3", "@H.OBJ  :     5.2: N4"}) +
        closing_lines();
    // As list lines, on both hosts: from a file and from standard input.
    RunResult from_file = run_kestrom({"@names.txt"}, {box.dir});
    EXPECT_EQ(from_file.out, report);
    EXPECT_EQ(from_file.err, "");
    // The second value of the options is the text given on standard input, so both runs read the
    // same lines.
    RunResult from_input = run_kestrom({"-"}, {box.dir, lines});
    EXPECT_EQ(from_input.out, report);
    EXPECT_EQ(from_input.err, "");
    if (testing_windows_build()) return;
    // As arguments: a leading '-' or '@' after "--".
    RunResult args =
        run_kestrom({"a;b.OBJ", "c,d.OBJ", "e f.OBJ", "--", "-g.OBJ", "@h.OBJ"}, {box.dir});
    // The names on both sides of "--" form one report, in the order given. A ';' separates names
    // in "U.OBJ;NOPE.OBJ" of the test above, but here the whole argument is the name of an
    // existing file and is taken whole.
    EXPECT_EQ(args.out, report);
    EXPECT_EQ(args.err, "");
    // Before "--", '-' and '@' read lists; '-g.OBJ' is an unknown option.
    RunResult option = run_kestrom({"a;b.OBJ", "-g.OBJ"}, {box.dir});
    EXPECT_EQ(option.status, 1);
    EXPECT_EQ(option.err, "kestrom: unknown option -g.OBJ\nkestrom: see kestrom --help\n");
}

TEST(Scripts, AnUnquotedWildcardInARealShellReadsEveryFile) {
    SKIP_ON_WINDOWS("cmd and PowerShell expand no wildcard");
    Sandbox box;
    box.write("A.OBJ", object("A", "CLIPPER501"));
    box.write("B.OBJ", object("B", "CLIPPER520"));
    box.write("C D.OBJ", object("C", "CLIPPER520"));
    box.write("E;F.OBJ", object("E", "CLIPPER520"));
    RunOptions o{box.dir};
    // The path of the tool follows the script, so sh sees it as $0; the quotes keep a path with
    // blanks whole. The unquoted *.OBJ is expanded by sh, which passes "C D.OBJ" as one argument.
    // With exec the status seen is the tool's own.
    o.wrapper = {"/bin/sh", "-c", "exec \"$0\" *.OBJ /BAT"};
    // No arguments are given here because the script supplies them: the names and /BAT.
    RunResult r = run_kestrom({}, o);
    EXPECT_EQ(r.out, banner_text() +
                         dos_lines({"Creating recompilation batch file: RECOMP.BAT",
                                    "A.OBJ   :5.01    : A", "B.OBJ   :     5.2: B",
                                    "C D.OBJ :     5.2: C", "E;F.OBJ :     5.2: E"}) +
                         closing_lines());
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    // Four files were read, but the batch recompiles A alone, the one with 5.01 code.
    EXPECT_EQ(box.read("RECOMP.BAT"), batch_of({"CLIPPER A"}));
}

TEST(Scripts, YesOverwritesWhateverStandardInputAndOutputAre) {
    Sandbox box;
    box.write("A.OBJ", object("A", "CLIPPER501"));
    // The question is still printed under /Y; what changes is that no answer is waited for.
    const std::string written = banner_text() +
                                dos_lines({"Creating recompilation batch file: RECOMP.BAT"}) +
                                question + dos_lines({"A.OBJ :5.01    : A"}) + closing_lines();
    for (const char* yes : {"/Y", "/y", "-y", "-Y", "--yes", "--YES"}) {
        // The old file is put back in each round, or the batch written for one spelling would
        // satisfy the check for the next.
        box.write_text("RECOMP.BAT", "old\r\n");
        RunOptions at_end{box.dir};
        // With standard input at its end no answer can come from there, so an overwritten file is
        // the work of the switch alone.
        at_end.stdin_null = true;
        RunResult r = run_kestrom({"A.OBJ", "/BAT", yes}, at_end);
        EXPECT_EQ(r.out, written) << yes;
        EXPECT_EQ(r.err, "") << yes;
        EXPECT_EQ(r.status, 0) << yes;
        EXPECT_EQ(box.read("RECOMP.BAT"), batch_of({"CLIPPER A"})) << yes;
    }
    // Without it, the end of input answers as Esc does.
    box.write_text("RECOMP.BAT", "old\r\n");
    RunOptions at_end{box.dir};
    at_end.stdin_null = true;
    RunResult aborted = run_kestrom({"A.OBJ", "/BAT"}, at_end);
    // Status 2 marks the aborted run, and the old file must come through it unchanged.
    EXPECT_EQ(aborted.status, 2);
    EXPECT_EQ(box.read("RECOMP.BAT"), "old\r\n");
    // After "--" it is a name.
    if (!testing_windows_build()) {
        RunResult named = run_kestrom({"A.OBJ", "--", "/Y", "/BAT"}, at_end);
        // RECOMP.BAT still holds the old text, so this run meets the same file as the one before.
        // It has to end with the same status 2: a /Y still read as a switch would have overwritten
        // the file.
        EXPECT_EQ(named.status, 2);
    }
}

TEST(Scripts, YesOverwritesWithTheTerminalAtTheInputAndAPipeAtTheOutput) {
    SKIP_ON_WINDOWS("a POSIX shell's pipeline on a terminal");
    Sandbox box;
    box.write("A.OBJ", object("A", "CLIPPER501"));
    box.write_text("RECOMP.BAT", "old\r\n");
    Shell sh(box.dir);
    // The single quotes keep a tool path with blanks in one piece when the line is typed into the
    // shell.
    const std::string tool = "'" + kestrom_path() + "'";
    // Without /Y the pipe rule keeps the file and tells how to overwrite it.
    sh.type(tool + " A.OBJ /BAT 2> err.txt | cat > out.txt; echo status=$?\r");
    // $? is the status of cat, the last command of the pipeline, so this wait shows that the
    // pipeline has ended and the files can be read; it says nothing of the tool's status. The
    // echoed command line holds "status=$?" and cannot satisfy the wait.
    ASSERT_TRUE(sh.wait_for("status=0"));
    // The prompt has to be back before the next command is typed.
    ASSERT_TRUE(sh.wait_prompt());
    EXPECT_EQ(box.read("RECOMP.BAT"), "old\r\n");
    EXPECT_EQ(box.read("err.txt"),
              "kestrom: RECOMP.BAT exists and was kept: standard output is a pipe; give /Y to "
              "overwrite it\n");
    sh.type(tool + " A.OBJ /BAT -y 2> err.txt | cat > out.txt; echo status=$?\r");
    ASSERT_TRUE(sh.wait_for("status=0"));
    ASSERT_TRUE(sh.wait_prompt());
    EXPECT_EQ(box.read("RECOMP.BAT"), batch_of({"CLIPPER A"}));
    // The redirection empties err.txt when the second command starts, so the message of the first
    // run cannot linger here.
    EXPECT_EQ(box.read("err.txt"), "");
    EXPECT_EQ(box.read("out.txt"),
              banner_text() + dos_lines({"Creating recompilation batch file: RECOMP.BAT"}) +
                  question + dos_lines({"A.OBJ :5.01    : A"}) + closing_lines());
}

// One set of three files is named in several list forms, and each form must give the same report.
// After that come lists named inside lists, empty lists and lists that cannot be read.
TEST(Scripts, ListsFromStandardInputAndFromFiles) {
    Sandbox box;
    box.write("A.OBJ", object("A", "CLIPPER501"));
    box.write("B.OBJ", object("B", "CLIPPER520"));
    box.mkdir("My Dir");
    box.write("My Dir/C.OBJ", object("C", "CLIPPER520"));
    const std::string e = eol();
    const std::string c_path = host_dirs("My Dir/C.OBJ");
    // The longest name, My Dir/C.OBJ, has 12 characters, so the five of A.OBJ are followed by
    // eight blanks before the colon. The plain "B" in some lists finds B.OBJ through the default
    // extension.
    const std::string three = banner_text() +
                              dos_lines({"A.OBJ        :5.01    : A", "B.OBJ        :     5.2: B",
                                         c_path + " :     5.2: C"}) +
                              closing_lines();
    const std::string my_dir = host_dirs("My Dir/*.OBJ");
    struct Case {
        const char* what;
        // A std::string, and the s suffix on the literals below, keep the NULs in the text; a
        // plain literal would end at the first one. The byte order mark is a literal of its own
        // because the 'A' after it would be read as one more hex digit of \xBF.
        std::string list;
        Words args; // "@L" names the file the list is written to; "-" gives it on standard input
    } cases[] = {
        {"LF", "A.OBJ\nB\n" + my_dir + "\n", {"@L"}},
        {"CR LF, a byte order mark, trailing blanks and blank lines",
         "\xEF\xBB\xBF"
         "A.OBJ \t\r\n\r\n  \r\nB.OBJ\r\n" +
             my_dir + "  \r\n",
         {"@L"}},
        {"no line end at the end", "A\nB\n" + my_dir, {"-"}},
        {"NUL-separated", "A.OBJ\0B.OBJ\0"s + my_dir + "\0"s, {"--null", "-"}},
        {"-0 for a file", "A.OBJ\0B.OBJ\0"s + my_dir, {"-0", "@L"}},
        {"after the first argument's items", "B\n" + my_dir + "\n", {"A.OBJ", "@L"}},
    };
    for (const Case& c : cases) {
        box.write_text("L", c.list);
        Words args = c.args;
        // The list goes both to the file L and to standard input; the arguments decide which of
        // the two is read.
        RunResult r = run_kestrom(args, {box.dir, c.list});
        EXPECT_EQ(r.out, three) << c.what;
        EXPECT_EQ(r.err, "") << c.what;
        EXPECT_EQ(r.status, 0) << c.what;
    }
    // A list is never read again: '@' and '-' in it are names.
    box.write_text("inner.txt", "A.OBJ\n");
    box.write_text("outer.txt", "@inner.txt\n-\n");
    RunResult nested = run_kestrom({"@outer.txt"}, {box.dir, "B.OBJ\n"});
    // Following either entry would show: inner.txt would bring in A.OBJ and standard input B.OBJ.
    // Neither is reported, and as a name without an extension "-" becomes "-.OBJ".
    EXPECT_EQ(nested.out, banner_text() + closing_lines());
    EXPECT_EQ(nested.err, "kestrom: no file matches @inner.txt -.OBJ" + e);

    // An empty list matches no file, and no prompt is shown.
    box.write_text("empty.txt", "\n\r\n");
    for (const Words& args : {Words{"@empty.txt"}, Words{"--check", "@empty.txt"}}) {
        // The text on standard input is bait: if the tool prompted for names, it would read A.OBJ
        // and report it.
        RunResult r = run_kestrom(args, {box.dir, "A.OBJ\n"});
        EXPECT_EQ(r.out, banner_text() + closing_lines());
        EXPECT_EQ(r.err, "kestrom: no file matches (an empty list: empty.txt)" + e);
        // One argument means the run without --check, which ends with 0; with --check nothing was
        // checked, hence 1.
        EXPECT_EQ(r.status, args.size() == 1 ? 0 : 1);
    }
    RunResult empty_input = run_kestrom({"-"}, {box.dir, ""});
    EXPECT_EQ(empty_input.out, banner_text() + closing_lines());
    EXPECT_EQ(empty_input.err, "kestrom: no file matches (an empty list: standard input)" + e);

    // A list that cannot be read: one line, nothing else, status 1.
    for (const Words& args : {Words{"@missing.txt"}, Words{"A.OBJ", "@missing.txt", "/BAT"}}) {
        // In the second round A.OBJ exists and holds 5.01 code, so by itself it would lead to a
        // report and a batch. The missing list has to stop the run before either is begun.
        RunResult r = run_kestrom(args, {box.dir});
        EXPECT_EQ(r.out, "");
        // The reason after the last colon is left out of the comparison and shown only on failure.
        EXPECT_EQ(r.err.rfind("kestrom: cannot read list missing.txt: ", 0), 0u) << r.err;
        // The first line end is also the last character, so there is exactly one line. For an
        // empty string both sides would be npos; the check above rules that out.
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
        EXPECT_EQ(r.status, 1);
        EXPECT_FALSE(box.exists("RECOMP.BAT"));
    }
}

TEST(Scripts, AListOnStandardInputLeavesNoAnswerForTheQuestion) {
    Sandbox box;
    box.write("A.OBJ", object("A", "CLIPPER501"));
    box.write_text("RECOMP.BAT", "old\r\n");
    const std::string e = eol();
    // The list is read to its end: a 'y' after the names is one more name.
    RunResult kept = run_kestrom({"-", "/BAT"}, {box.dir, "A.OBJ\n"});
    EXPECT_EQ(kept.out, banner_text() +
                            dos_lines({"Creating recompilation batch file: RECOMP.BAT"}) +
                            question + dos_lines({"A.OBJ :5.01    : A"}) + closing_lines());
    EXPECT_EQ(kept.err, "kestrom: RECOMP.BAT exists and was kept: standard input holds the list; "
                        "give /Y to overwrite it" +
                            e);
    // Keeping the file under this rule is no failure: the status is 0, not the 2 of a question met
    // by the end of input.
    EXPECT_EQ(kept.status, 0);
    EXPECT_EQ(box.read("RECOMP.BAT"), "old\r\n");
    RunResult yes = run_kestrom({"/Y", "-", "/BAT"}, {box.dir, "A.OBJ\n"});
    EXPECT_EQ(yes.err, "");
    EXPECT_EQ(yes.status, 0);
    EXPECT_EQ(box.read("RECOMP.BAT"), batch_of({"CLIPPER A"}));
    // A list from a file leaves standard input to the answer.
    box.write_text("RECOMP.BAT", "old\r\n");
    box.write_text("objs.txt", "A.OBJ\n");
    RunResult answered = run_kestrom({"@objs.txt", "/BAT"}, {box.dir, "y"});
    EXPECT_EQ(answered.status, 0);
    EXPECT_EQ(box.read("RECOMP.BAT"), batch_of({"CLIPPER A"}));
}

TEST(Scripts, ReadingNamesAtATerminalSaysSo) {
    SKIP_ON_WINDOWS("a POSIX pseudo-terminal");
    Sandbox box;
    box.write("A.OBJ", object("A", "CLIPPER501"));
    // Each pair is a text to wait for and the keys to send then. The second waits until the
    // terminal has echoed the whole line, because Ctrl-D ends the input only at the start of a
    // line; after a part of one it would merely hand over what was typed.
    PtyRun r = run_in_pty({"-"}, box.dir,
                          {{"reading file names from standard input (end with Ctrl-D)", "A.OBJ\n"},
                           {"A.OBJ\r\n", "\x04"}},
                          false);
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.screen.find("kestrom: reading file names from standard input (end with Ctrl-D)"),
              std::string::npos);
    EXPECT_NE(r.screen.find("A.OBJ :5.01    : A"), std::string::npos) << r.screen;
    // The tool reads a list here and is not asking for names, so this prompt text must not appear.
    EXPECT_EQ(r.screen.find("File Names"), std::string::npos);
}

TEST(Scripts, AListFromThePipelinesTerminalIsNotRead) {
    SKIP_ON_WINDOWS("a POSIX shell's pipeline on a terminal");
    Sandbox box;
    box.write("A.OBJ", object("A", "CLIPPER501"));
    Shell sh(box.dir);
    const std::string tool = "'" + kestrom_path() + "'";
    const std::string said = "kestrom: cannot read list standard input: it is the pipeline's "
                             "terminal; give the names in a file with @FILE\n";
    // The plain run leaves standard output empty. With --json the same failure also goes there as
    // a record, followed by a summary with status 1, and A.OBJ is not examined: files is 0.
    struct Case {
        const char* args;
        std::string out;
    } cases[] = {
        {"-", ""},
        {"--json A.OBJ -",
         "{\"type\":\"cannot_read_list\",\"name\":\"standard input\",\"reason\":\"it is the "
         "pipeline's terminal; give the names in a file with @FILE\"}\n"
         "{\"type\":\"summary\",\"format\":1,\"files\":0,\"modules_501\":0,\"modules_52\":0,"
         "\"status\":1}\n"},
    };
    for (const Case& c : cases) {
        // The pager has the terminal: the run ends by itself, reading no key.
        sh.type(tool + " " + c.args +
                " 2> err.txt | cat > out.txt; echo \"status=${PIPESTATUS[0]}.\"\r");
        // PIPESTATUS[0] is the tool's status, where $? would give cat's. The full stop ends the
        // number, so a status such as 127 cannot pass for 1. A tool that waited for keys would let
        // this wait run out.
        ASSERT_TRUE(sh.wait_for("status=1.", 10000)) << c.args << "\n" << sh.screen;
        ASSERT_TRUE(sh.wait_prompt());
        EXPECT_EQ(box.read("err.txt"), said) << c.args;
        EXPECT_EQ(box.read("out.txt"), c.out) << c.args;
    }
}

TEST(Scripts, WalkWithTheBatchSwitchFirst) {
    Sandbox box;
    box.write("A.OBJ", object("A", "CLIPPER501"));
    box.mkdir("SUB");
    box.write("SUB/B.OBJ", object("B", "CLIPPER501"));
    // C.LIB holds 5.01 code too, but must stay out of the report: a walk without a list looks for
    // objects only.
    box.write("SUB/C.LIB", object("C", "CLIPPER501"));
    const std::string b_path = host_dirs("SUB/B.OBJ");
    const std::string whole = banner_text() +
                              dos_lines({"Creating recompilation batch file: RECOMP.BAT",
                                         "A.OBJ     :5.01    : A", b_path + " :5.01    : B"}) +
                              closing_lines();
    // The batch enters SUB to recompile B and then goes back up, so it ends in the directory it
    // started from.
    const std::string batch = batch_of({"CLIPPER A", "CD SUB", "CLIPPER B", "CD .."});
    // No list at all: the whole tree's objects, with no prompt.
    RunResult r = run_kestrom({"/S", "/BAT"}, {box.dir, "*.LIB\n"});
    EXPECT_EQ(r.out, whole);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(box.read("RECOMP.BAT"), batch);
    // The later runs then do not meet the batch of the first one.
    std::remove(box.path("RECOMP.BAT").c_str());
    // The next word that is no switch is the list.
    RunResult named = run_kestrom({"-r", "/BAT:MY.BAT", "*.OBJ"}, {box.dir});
    EXPECT_EQ(named.status, 0);
    EXPECT_EQ(box.read("MY.BAT"), batch);
    // Without the walk the first argument is the list, as it always was.
    RunResult plain = run_kestrom({"/BAT"}, {box.dir});
    // The one word counts twice: as the list, where it gets the default extension, and as the
    // switch, which is why the second line speaks of RECOMP.BAT.
    EXPECT_EQ(plain.err, host_lines("kestrom: no file matches /BAT.OBJ\nkestrom: no 5.01 object "
                                    "found; RECOMP.BAT was not written"));
}

TEST(Scripts, AUtf16ListFileOnWindows) {
    if (!testing_windows_build()) GTEST_SKIP() << "PowerShell's UTF-16 lists are a Windows matter";
    Sandbox box;
    box.write("A.OBJ", object("A", "CLIPPER501"));
    box.write("B.OBJ", object("B", "CLIPPER520"));
    // As PowerShell's '>' writes it: a byte order mark, then UTF-16LE, CR LF.
    std::string utf16 = "\xFF\xFE";
    // For ASCII text a zero byte after each character is the whole conversion: 'A' becomes 41 00.
    for (char c : std::string("A.OBJ\r\nB\r\n")) {
        utf16 += c;
        utf16 += '\0';
    }
    box.write_text("objs.txt", utf16);
    RunResult r = run_kestrom({"@objs.txt"}, {box.dir});
    EXPECT_EQ(r.out, banner_text() + dos_lines({"A.OBJ :5.01    : A", "B.OBJ :     5.2: B"}) +
                         closing_lines());
    EXPECT_EQ(r.err, "");
}

// The bytes of a list as PowerShell's '>' writes it: a byte order mark, then
// UTF-16LE.
std::string utf16_list(const std::u16string& text) {
    std::string bytes = "\xFF\xFE";
    for (char16_t c : text) {
        // The low byte goes first: U+65E5 is written as E5 65. Code units are copied one by one
        // with no check, so a lone surrogate also passes through, which the next test makes use
        // of.
        bytes += static_cast<char>(c & 0xFF);
        bytes += static_cast<char>(c >> 8);
    }
    return bytes;
}

TEST(Scripts, ANameOutsideTheOemCodePageMatchesNoOtherFileOnWindows) {
    if (!testing_windows_build()) GTEST_SKIP() << "OEM code pages are Windows'";
    Sandbox box;
    // Both files have names of one letter on purpose. A conversion to the code page that put '?'
    // for an unknown character would turn the list entry into the pattern ?.OBJ and match them
    // both.
    box.write("A.OBJ", object("A", "CLIPPER501"));
    box.write("M.OBJ", object("M", "CLIPPER501"));
    box.write_text("cjk.txt", utf16_list(u"\u65E5.OBJ\r\n"));
    box.write_text("cjk-star.txt", utf16_list(u"\u65E5*.OBJ\r\n"));
    box.write_text("surrogate.txt", utf16_list(std::u16string(1, char16_t{0xD800}) + u".OBJ\r\n"));
    box.write_text("macron.txt", utf16_list(u"\u0100.OBJ\r\n")); // no best fit: A-macron is no A
    // The same character as in cjk.txt, U+65E5, this time as UTF-8 after a byte order mark. The
    // last two arguments below give it directly on the command line.
    box.write_text("cjk-utf8.txt", "\xEF\xBB\xBF\xE6\x97\xA5.OBJ\r\n");
    const char* cases[] = {"@cjk.txt",      "@cjk-star.txt",    "@surrogate.txt",   "@macron.txt",
                           "@cjk-utf8.txt", "\xE6\x97\xA5.OBJ", "\xE6\x97\xA5*.OBJ"};
    for (const char* arg : cases) {
        RunResult r = run_kestrom({"--check", arg}, {box.dir});
        EXPECT_EQ(r.out, banner_text() + closing_lines()) << arg;
        EXPECT_EQ(r.status, 1) << arg << "\n" << r.err;
        // Only the fixed part of the message is compared, not the way the name is shown in it.
        EXPECT_NE(r.err.find("no file matches"), std::string::npos) << arg << "\n" << r.err;
    }
}

TEST(Scripts, AUtf8ListWithAByteOrderMarkOnWindows) {
    if (!testing_windows_build()) GTEST_SKIP() << "OEM code pages are Windows'";
    Sandbox box;
    box.write("\xC3\x84.OBJ", object("AE", "CLIPPER520")); // Ä.OBJ
    box.write("B.OBJ", object("B", "CLIPPER520"));
    // As PowerShell 5's "Out-File -Encoding utf8" and Notepad write it.
    box.write_text("objs.txt", "\xEF\xBB\xBF\xC3\x84.OBJ\r\nB.OBJ\r\n");
    RunResult r = run_kestrom({"--check", "@objs.txt"}, {box.dir});
    // The line is found by its module name, which leaves open how the Ä is written in the output.
    EXPECT_NE(r.out.find(": AE\r\n"), std::string::npos) << r.out;
    // One blank before the colon means no padding: Ä.OBJ has to count as five characters, like
    // B.OBJ, although its Ä takes two bytes in the list.
    EXPECT_NE(r.out.find("B.OBJ :     5.2: B\r\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
}

TEST(Scripts, NamesOfOneDirectoryComeInTheListsOrder) {
    Sandbox box;
    box.write("A.OBJ", object("A", "CLIPPER501"));
    box.write("B.OBJ", object("B", "CLIPPER520"));
    box.mkdir("sub");
    box.write("sub/X.OBJ", object("X", "CLIPPER520"));
    // The list mixes two directories, repeats B.OBJ, names a missing file and ends with a pattern
    // that matches A.OBJ and B.OBJ again.
    box.write_text("objs.txt", "B.OBJ\nsub/X.OBJ\nA.OBJ\nB\nNOPE.OBJ\n*.OBJ\n");
    const std::string x = host_dirs("sub/X.OBJ");
    RunResult r = run_kestrom({"@objs.txt"}, {box.dir});
    // Six lines are expected: B, X, A and B as listed, then A and B from the pattern. Names are
    // neither grouped by directory nor merged when they repeat, and the missing one does not stop
    // those after it.
    EXPECT_EQ(r.out, banner_text() +
                         dos_lines({"B.OBJ     :     5.2: B", x + " :     5.2: X",
                                    "A.OBJ     :5.01    : A", "B.OBJ     :     5.2: B",
                                    "A.OBJ     :5.01    : A", "B.OBJ     :     5.2: B"}) +
                         closing_lines());
    EXPECT_EQ(r.err, "kestrom: no file matches NOPE.OBJ" + eol());
}
