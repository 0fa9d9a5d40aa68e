// The run as a user sees it: start-up, the file list, the two passes, the end.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <sys/stat.h>

#include "support/fixtures.h"
#include "support/sandbox.h"

using namespace fixture;

namespace {

// The expected help screen, word for word. It is compared whole after /? and as the start of the
// output after --help, so a change to the tool's wording has to be made here as well. Its closing
// rule is 78 wide, one less than the banner's first line.
std::string help_screen() {
    return dos_lines(
        {"Kestrom works by finding all the CLIPPER501 and CLIPPER520 symbols",
         "and optionally creates a recompilation batch file.", "",
         "Usage:", "   KESTROM [<filespec>] [/BAT[:filename]]", "",
         "For example:", "   KESTROM *.LIB      - checks all LIBs for 5.01 or 5.2 symbols",
         "or KESTROM *.OBJ /BAT - also creates a RECOMP.BAT recompilation batch file.",
         "or KESTROM *.OBJ /BAT:mycomp.bat    - names the batch file 'mycomp.bat'", "",
         "Ardmoor also makes tools that keep old Clipper code building on new machines.",
         "Ask for the catalogue through the Kestrom issue tracker.",
         "Kestrom may be copied and handed on freely.", rule(78), "", ""});
}
} // namespace

// A.OBJ holds 5.01 code on purpose: a run that went on past the help screen would add a report
// line for it, and with /BAT it would leave a RECOMP.BAT.
TEST(Run, HelpScreenEndsTheRun) {
    Sandbox box;
    box.write("A.OBJ", object("A", "CLIPPER501"));
    // The help switch counts in any of these positions, after /S as well as before /BAT.
    for (auto args : std::vector<std::vector<std::string>>{
             {"/?"}, {"/help"}, {"/HELP", "/BAT"}, {"/S", "/?"}}) {
        RunResult r = run_kestrom(args, {box.dir});
        EXPECT_EQ(r.out, banner_text() + help_screen()) << args[0];
        EXPECT_EQ(r.status, 0);
        EXPECT_FALSE(box.exists("RECOMP.BAT"));
    }
    // --help adds the host's own block after the help screen, which /? leaves as it is.
    for (auto args : std::vector<std::vector<std::string>>{
             {"--help"}, {"-h"}, {"*.OBJ", "-h"}, {"-h", "A.OBJ", "A.OBJ"}}) {
        // Here too the file list is ignored, whether it stands before the switch or after it, and
        // even when a name is repeated.
        RunResult r = run_kestrom(args, {box.dir});
        const std::string head = banner_text() + help_screen();
        EXPECT_EQ(r.out.substr(0, head.size()), head) << args[0];
        // substr throws when its start lies past the end, so min turns an output shorter than the
        // help screen into an empty block, and the word searches below then report what is
        // lacking.
        std::string block = r.out.substr(std::min(head.size(), r.out.size()));
        for (const char* word : {"/S, -r, --recursive", "--check, /CHECK", "--version, -V",
                                 "KESTROM_THREADS", "Exit status: 0", "2 aborted", "3 with --check",
                                 "RECOMP.BAT is meant to be run from the directory Kestrom ran in"})
            EXPECT_NE(block.find(word), std::string::npos) << word;
        // The POSIX example must quote its list, because a shell would end the command at ';' and
        // expand the '*'. The Windows one needs no quotes.
        if (testing_windows_build())
            EXPECT_NE(block.find("KESTROM /S *.OBJ;*.LIB /BAT"), std::string::npos);
        else
            EXPECT_NE(block.find("kestrom /S '*.OBJ;*.LIB' /BAT  - a whole project"),
                      std::string::npos);
        EXPECT_EQ(block.substr(block.size() - 2), "\r\n");
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0);
    }
    // A directory whose name holds a switch is a path on POSIX; on Windows the
    // switch counts anywhere in the first argument, as on DOS.
    if (testing_windows_build()) return;
    // The full path then contains "/help", which must not be taken for the switch. The directory
    // is empty, so a proper run prints the banner and the closing lines and nothing between them.
    box.mkdir("helpdesk");
    RunResult r = run_kestrom({box.dir + "/helpdesk/*.OBJ"}, {box.dir});
    EXPECT_EQ(r.out, banner_text() + closing_lines());
}

namespace {
// The man page's text as it reads: roff's escaped dashes and quotes plain.
std::string man_page_text() {
    // A page that cannot be opened gives an empty text and no error here; the caller has to test
    // for that before it searches for words.
    std::ifstream f(MAN_PAGE);
    std::stringstream s;
    s << f.rdbuf();
    std::string text;
    const std::string roff = s.str();
    // Each branch leaves i on the last character of its escape and the loop's own step moves past
    // it. So "\-\-check" comes out as "--check", and "\fB" with its font letter vanishes. A
    // compare near the end sees fewer characters than it asks for and is simply unequal.
    for (std::size_t i = 0; i < roff.size(); ++i) {
        if (roff.compare(i, 2, "\\-") == 0) {
            text += '-';
            ++i;
        } else if (roff.compare(i, 2, "\\f") == 0 && i + 2 < roff.size()) {
            i += 2; // a change of font
        } else if (roff.compare(i, 4, "\\(aq") == 0) {
            text += '\'';
            i += 3;
        } else {
            text += roff[i];
        }
    }
    return text;
}

// True when the text holds the word whole: "-r" is no part of "--read-only".
bool has_word(const std::string& text, const std::string& word) {
    // The search goes on one character after each failed hit, not after the whole word, so
    // overlapping hits are tried too. Looking for "-" in "--yes, -" rejects both dashes of the
    // option and accepts the last one.
    for (std::size_t i = text.find(word); i != std::string::npos; i = text.find(word, i + 1)) {
        const std::size_t end = i + word.size();
        // A dash is in neither set of neighbours. That is what keeps "--exclude" from being found
        // in "--exclude-dir", and "-r" in "--recursive".
        const bool starts = i == 0 || std::string(" ,(\n").find(text[i - 1]) != std::string::npos;
        // The '=' lets an option written with its value, as in "--name=value", count as the option
        // itself, and '\r' is there because the help screen's lines end in CR LF.
        const bool ends =
            end == text.size() || std::string(" ,)=\r\n").find(text[end]) != std::string::npos;
        if (starts && ends) return true;
    }
    return false;
}

// One run of the host command line table: its arguments and standard input,
// and what it must give. Standard output is as it always was wherever the case is old.
struct HostRun {
    // Printed with each failed check, since all rows share the same few lines of test code.
    const char* what;
    std::vector<std::string> args;
    std::string out;
    // Compared whole, so a row that leaves this empty also demands that the run says nothing on
    // standard error.
    std::string err;
    // The rows expect 0 for a run that went well, 1 for an unknown option or a failure, 2 for an
    // abort at the overwrite question and 3 when --check met a 5.01 module.
    int status;
    // From here on the fields have defaults, so a row may stop after its status. Rows are filled
    // by position: one that names a batch file must first spell out an empty input and false.
    std::string input = {};
    // Set where the row needs several arguments to form the list, or checks that none of them
    // draws a hint; the Windows build reads only the first as the list.
    bool posix_only = false;
    std::string batch = {}; // RECOMP.BAT as the run leaves it; empty: none is written
};
} // namespace

// All rows run in one sandbox, so each must leave it as it was: RECOMP.BAT is removed after every
// run, and KEEP.BAT must still hold its old text. A file added here can change what other rows
// print.
TEST(Run, HostSwitchesOptionsAndTheirDiagnostics) {
    Sandbox box;
    box.write("A.OBJ", object("A", "CLIPPER501"));
    box.write("U.OBJ", object("U", "CLIPPER520"));
    // The name "-r" becomes this file once it is put in capitals and given .OBJ. It is reported
    // only when "--" has ended the switches; otherwise -r means recursion.
    box.write("-R.OBJ", object("R", "CLIPPER520"));
    box.write("-r", bytes("not an object")); // the shell hint's bait, once -r is taken out
    box.mkdir("src");
    box.mkdir("src/SUB");
    box.write("src/SUB/S.OBJ", object("S", "CLIPPER520"));
    box.write("CUSTOMER1.OBJ", object("C", "CLIPPER501"));
    // An old batch file, for the rows where /BAT:KEEP.BAT must not replace it: one has no 5.01
    // object, in the other the overwrite question gets no yes.
    box.write_text("KEEP.BAT", "old\r\n");
    // Code of other Clipper versions, shaped as the compilers leave it.
    box.write("C53.OBJ", omf::module({"WINDOWS.PRG", 530, 24, {"WOPEN"}, true, false, 900, 2, 41}));
    // The same bytes as C53.OBJ under another extension, so its silence can only come from the
    // name.
    box.write_text("C53.DAT", box.read("C53.OBJ")); // no module file: no line, no note
    // One 5.01 module, one 5.2 module and three of other versions: 5.3, 5.0 and 5.3 again. The
    // note must therefore count 3 markers but name only two texts, and the summary must count one
    // module of each reported version.
    box.write("MIX.LIB", omf::library({{"OLDCODE", 501, 20, {"OLDCODE"}, true, false, 800, 1, 42},
                                       {"W53", 530, 12, {"W53"}, false, false, 600, 1, 43},
                                       {"NEWCODE", 520, 16, {"NEWCODE"}, true, false, 700, 2, 44},
                                       {"V50", 500, 10, {"V50"}, true, false, 500, 1, 45},
                                       {"W53B", 530, 14, {"W53B"}, true, false, 500, 1, 46}}));
    // Five markers in the order 530, 500, 521, 530, 502. The note counts all five and names the
    // first three different texts: the second 530 adds none, and 502 comes too late to be named.
    box.write("FOUR.OBJ", cat({theadr("F"), filler(30), bytes("CLIPPER530"), filler(30),
                               bytes("CLIPPER500CLIPPER521"), filler(30), bytes("CLIPPER530"),
                               filler(30), bytes("CLIPPER502")}));
    // The file ends after two digits, so the third that would make a marker is missing and the
    // scan must not look for it past the end.
    box.write("END53.OBJ", cat({theadr("E"), filler(40), bytes("CLIPPER53")}));
    // Messages on standard error and the version line end as the host ends its lines, while the
    // report's lines end in CR LF on every host. The expected texts below keep the two apart.
    const std::string e = eol();
    const std::string a_line = dos_lines({"A.OBJ :5.01    : A"});
    const std::string a_run = banner_text() + a_line + closing_lines();
    // The batch line holds the bare name, without .OBJ.
    const std::string a_batch = batch_of({"CLIPPER A"});
    const std::string a_batch_run = banner_text() +
                                    dos_lines({"Creating recompilation batch file: RECOMP.BAT"}) +
                                    a_line + closing_lines();
    const std::string prompt = "    File Names (wildcards ok): \r\n";
    // An unknown option stops the run before the banner: its rows expect an empty standard output
    // and these two lines on standard error, even when a valid list stands before the option.
    const std::string unknown_tail = "kestrom: see kestrom --help" + e;
    const std::string version = std::string("Kestrom ") + KESTROM_VERSION + e;
    const std::string u_run = banner_text() + dos_lines({"U.OBJ :     5.2: U"}) + closing_lines();
    // A file without a report line can still set the column width. In the row with
    // "U.OBJ;C53.OBJ", C53.OBJ prints nothing on standard output, yet its 7 characters push the
    // colon after U.OBJ out by two more spaces. The abort row gives no input, so the overwrite
    // question meets the end of input, which must not count as a yes.
    const HostRun runs[] = {
        {"-V is --version", {"-V"}, version, "", 0},
        {"--version", {"--version"}, version, "", 0},
        {"an unknown long option",
         {"--bogus"},
         "",
         "kestrom: unknown option --bogus" + e + unknown_tail,
         1},
        {"--jason before a file list",
         {"--jason", "A.OBJ"},
         "",
         "kestrom: unknown option --jason" + e + unknown_tail,
         1},
        {"an unknown short option", {"-x"}, "", "kestrom: unknown option -x" + e + unknown_tail, 1},
        {"an unknown option after the list stops the run",
         {"A.OBJ", "/BAT", "-x"},
         "",
         "kestrom: unknown option -x" + e + unknown_tail,
         1},
        {"-- ends the switches: -r is a name",
         {"--", "-r"},
         banner_text() + dos_lines({"-R.OBJ :     5.2: R"}) + closing_lines(),
         "",
         0},
        {"/S first", {"/S", "A.OBJ", "/BAT"}, a_batch_run, "", 0, "", false, a_batch},
        {"/S between the list and /BAT",
         {"A.OBJ", "/S", "/BAT"},
         a_batch_run,
         "",
         0,
         "",
         false,
         a_batch},
        {"/S last", {"A.OBJ", "/BAT", "/S"}, a_batch_run, "", 0, "", false, a_batch},
        {"a 5.3 object",
         {"C53.OBJ"},
         banner_text() + closing_lines(),
         "kestrom: C53.OBJ: 1 marker of another Clipper version (CLIPPER530), not reported" + e,
         0},
        {"a library mixing 5.01, 5.2, 5.3 and 5.0 modules",
         {"MIX.LIB"},
         banner_text() +
             dos_lines({"MIX.LIB :5.01    : OLDCODE", "MIX.LIB :     5.2: NEWCODE",
                        "MIX.LIB : (5.01 OBJs:1)  (5.2 OBJs:1)", ""}) +
             closing_lines(),
         "kestrom: MIX.LIB: 3 markers of other Clipper versions (CLIPPER530, CLIPPER500), not "
         "reported" +
             e,
         0},
        {"at most three texts, in the order met",
         {"FOUR.OBJ;END53.OBJ;C53.DAT"},
         banner_text() + closing_lines(),
         "kestrom: FOUR.OBJ: 5 markers of other Clipper versions (CLIPPER530, CLIPPER500, "
         "CLIPPER521), not reported" +
             e,
         0},
        {"CLIPPER53 at the very end is no marker",
         {"END53.OBJ"},
         banner_text() + closing_lines(),
         "",
         0},
        {"/BAT without 5.01 code",
         {"U.OBJ", "/BAT"},
         banner_text() +
             dos_lines({"Creating recompilation batch file: RECOMP.BAT", "U.OBJ :     5.2: U"}) +
             closing_lines(),
         "kestrom: no 5.01 object found; RECOMP.BAT was not written" + e,
         0},
        {"/BAT without 5.01 code, an old batch file there",
         {"U.OBJ;C53.OBJ", "/BAT:KEEP.BAT"},
         banner_text() +
             dos_lines({"Creating recompilation batch file: KEEP.BAT", "U.OBJ   :     5.2: U"}) +
             closing_lines(),
         "kestrom: C53.OBJ: 1 marker of another Clipper version (CLIPPER530), not reported" + e +
             "kestrom: no 5.01 object found; KEEP.BAT was not written, the existing file is "
             "unchanged" +
             e,
         0},
        {"a 5.01 module in a library makes no batch line",
         {"MIX.LIB", "/BAT"},
         banner_text() +
             dos_lines({"Creating recompilation batch file: RECOMP.BAT",
                        "MIX.LIB :5.01    : OLDCODE", "MIX.LIB :     5.2: NEWCODE",
                        "MIX.LIB : (5.01 OBJs:1)  (5.2 OBJs:1)", ""}) +
             closing_lines(),
         "kestrom: MIX.LIB: 3 markers of other Clipper versions (CLIPPER530, CLIPPER500), not "
         "reported" +
             e + "kestrom: no 5.01 object found; RECOMP.BAT was not written" + e,
         0},
        {"--check after a 5.01 module", {"--check", "A.OBJ"}, a_run, "", 3},
        {"/CHECK without 5.01 code", {"U.OBJ", "/CHECK"}, u_run, "", 0},
        {"--check with /S and /BAT",
         {"/S", "A.OBJ", "--check", "/BAT"},
         a_batch_run,
         "",
         3,
         "",
         false,
         a_batch},
        {"a failure wins over --check",
         {"--check", "CUSTOMER1.OBJ", "/BAT"},
         banner_text() +
             dos_lines({"Creating recompilation batch file: RECOMP.BAT",
                        "ERROR:Unsafe name left out of batch file CUSTOMER1.OBJ",
                        "CUSTOMER1.OBJ :5.01    : C"}) +
             closing_lines(),
         "",
         1,
         "",
         false,
         batch_of({})},
        {"the abort wins over --check",
         {"--check", "A.OBJ", "/BAT:KEEP.BAT"},
         banner_text() +
             dos_lines({"Creating recompilation batch file: KEEP.BAT",
                        "KEEP.BAT exists, Overwrite? (Y/N): ", "Kestrom aborted by user"}),
         "",
         2},
        {"/s", {"/s", "A.OBJ"}, a_run, "", 0},
        {"-r", {"-r", "A.OBJ"}, a_run, "", 0},
        {"--recursive", {"--recursive", "A.OBJ"}, a_run, "", 0},
        {"switches alone go to the prompt",
         {"/S"},
         banner_text() + prompt + a_line + closing_lines(),
         "",
         0,
         "a\n"},
        {"-- alone goes to the prompt",
         {"--"},
         banner_text() + prompt + a_line + closing_lines(),
         "",
         0,
         "a\n"},
        {"a path holding /S is no switch",
         {"src/SUB/*.OBJ"},
         banner_text() + dos_lines({std::string("src/SUB") + separator() + "S.OBJ :     5.2: S"}) +
             closing_lines(),
         "",
         0},
        {"every argument is read, in its order, with no hint",
         {"-r", "U.OBJ", "A.OBJ"},
         banner_text() + dos_lines({"U.OBJ :     5.2: U", "A.OBJ :5.01    : A"}) + closing_lines(),
         "",
         0,
         "",
         true},
        {"a switch is no specification", {"A.OBJ", "-r"}, a_run, "", 0, "", true},
        {"nothing but the help screen after /HELP",
         {"/HELP", "A.OBJ", "U.OBJ"},
         banner_text() + help_screen(),
         "",
         0,
         "",
         true},
        {"nothing but the version line after -V",
         {"-V", "A.OBJ", "U.OBJ"},
         version,
         "",
         0,
         "",
         true},
    };
    for (const HostRun& run : runs) {
        // A row skipped here has created nothing, so nothing needs removing either.
        if (run.posix_only && testing_windows_build()) continue;
        RunResult r = run_kestrom(run.args, {box.dir, run.input});
        EXPECT_EQ(r.out, run.out) << run.what;
        EXPECT_EQ(r.err, run.err) << run.what;
        EXPECT_EQ(r.status, run.status) << run.what;
        // A missing file is read as an empty text, which is what a row without a batch field
        // expects. A row with batch_of({}) is different: there the file is made, but without a
        // CLIPPER line.
        EXPECT_EQ(box.exists("RECOMP.BAT") ? box.read("RECOMP.BAT") : "", run.batch) << run.what;
        // A RECOMP.BAT left behind would bring the overwrite question into the next row that has
        // /BAT, and would look like output in a row that has not.
        std::remove(box.path("RECOMP.BAT").c_str());
        // Checked after every row, not only the two that name KEEP.BAT, so a run that writes to
        // the wrong file is caught where it happens.
        EXPECT_EQ(box.read("KEEP.BAT"), "old\r\n") << run.what;
    }
    // A report that could not be written wins over --check too.
    RunOptions full{box.dir};
    // This device can be opened, but each write to it fails as on a full disk. A.OBJ has 5.01
    // code, so with a working output the status would be 3.
    full.stdout_path = "/dev/full";
    EXPECT_EQ(run_kestrom({"--check", "A.OBJ"}, full).status, 1);
}

TEST(Run, OtherVersionsAreToldAfterTheFilesReportLines) {
    SKIP_ON_WINDOWS("standard output and standard error meet on a pseudo-terminal");
    Sandbox box;
    box.write("MIX.LIB", omf::library({{"OLDCODE", 501, 20, {"OLDCODE"}, true, false, 800, 1, 42},
                                       {"W53", 530, 12, {"W53"}, false, false, 600, 1, 43}}));
    box.write("NEXT.OBJ", object("NEXT", "CLIPPER520"));
    // Both streams reach one terminal, so the screen keeps the order in which they were written;
    // two separate captures would lose it.
    PtyRun r = run_in_pty({"MIX.LIB;NEXT.OBJ"}, box.dir, {}, false);
    // The note must stand between the library's summary and the line of NEXT.OBJ, so it can
    // neither run ahead of the report nor be saved up until the end of the run.
    EXPECT_NE(r.screen.find("MIX.LIB  :5.01    : OLDCODE\r\n"
                            "MIX.LIB  : (5.01 OBJs:1)  (5.2 OBJs:0)\r\n\r\n"
                            "kestrom: MIX.LIB: 1 marker of another Clipper version (CLIPPER530), "
                            "not reported\r\n"
                            "NEXT.OBJ :     5.2: NEXT\r\n"),
              std::string::npos)
        << r.screen;
}

TEST(Run, OtherVersionsWithANineAtEitherEnd) {
    Sandbox box;
    // 9 is the highest digit, once in the second place and once in the third, so a digit test that
    // stopped short of 9 would miss one of the two.
    box.write("EDGE.LIB", cat({object("A", "CLIPPER590"), object("B", "CLIPPER509")}));
    RunResult r = run_kestrom({"EDGE.LIB"}, {box.dir});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "kestrom: EDGE.LIB: 2 markers of other Clipper versions (CLIPPER590, "
                     "CLIPPER509), not reported" +
                         eol());
}

TEST(Run, CheckStatusSeenByABatchFileThroughErrorlevel) {
    if (!testing_windows_build()) GTEST_SKIP() << "cmd runs the Windows build under Wine";
    Sandbox box;
    box.write("A.OBJ", object("A", "CLIPPER501"));
    box.write("U.OBJ", object("U", "CLIPPER520"));
    std::string exe = "Z:" + kestrom_path(); // Wine shows the Linux root as drive Z:
    // cmd reads a '/' after a program's name as the start of a switch, so the path needs
    // backslashes.
    for (char& c : exe)
        if (c == '/') c = '\\';
    // "if errorlevel 3" holds for 3 and anything above, so the %ERRORLEVEL% line after it pins the
    // exact value. In the same way "if not errorlevel 1" holds for 0. The reports go to NUL, which
    // leaves only the echo lines to compare.
    box.write_text("CHECK.BAT", "@echo off\r\n" + exe +
                                    " --check A.OBJ > NUL\r\n"
                                    "if errorlevel 3 echo A: 3 or more\r\n"
                                    "echo A: %ERRORLEVEL%\r\n" +
                                    exe +
                                    " /CHECK U.OBJ > NUL\r\n"
                                    "if not errorlevel 1 echo U: below 1\r\n"
                                    "echo U: %ERRORLEVEL%\r\n");
    RunOptions o{box.dir};
    // Runs cmd in place of Kestrom; the batch file starts Kestrom itself, by its full path.
    o.tool = "cmd";
    RunResult r = run_kestrom({"/c", "CHECK.BAT"}, o);
    EXPECT_EQ(r.out, "A: 3 or more\r\nA: 3\r\nU: below 1\r\nU: 0\r\n");
}

TEST(Run, PromptReadsTheSpecificationFromStandardInput) {
    Sandbox box;
    box.write("test.obj", object("T", "CLIPPER520"));
    box.write("other.obj", object("O", "CLIPPER520"));
    const std::string prompt = "    File Names (wildcards ok): \r\n";
    // The answer gets .OBJ and capitals, so "test" finds test.obj and the report calls it
    // TEST.OBJ.
    RunResult typed = run_kestrom({}, {box.dir, "test\n"});
    EXPECT_EQ(typed.out,
              banner_text() + prompt + dos_lines({"TEST.OBJ :     5.2: T"}) + closing_lines());
    EXPECT_EQ(typed.status, 0);

    // No switch is read at the prompt: "/?" is a name, and no batch file is made.
    RunResult help = run_kestrom({}, {box.dir, "/?\n"});
    EXPECT_EQ(help.out, banner_text() + prompt + closing_lines());
    // The line also ends in CR LF here. Only the missing announcement is checked, as that alone
    // shows whether /BAT was taken for a switch.
    RunResult bat = run_kestrom({}, {box.dir, "test /BAT\r\n"});
    EXPECT_EQ(bat.out.find("Creating"), std::string::npos);

    // Enter alone, and the end of input, mean *.OBJ.
    for (const char* input : {"\n", ""}) {
        RunResult r = run_kestrom({}, {box.dir, input});
        // The two spaces before the colon show that OTHER.OBJ, 9 characters long, was in the list
        // as well and set the width.
        EXPECT_NE(r.out.find("TEST.OBJ  :     5.2: T\r\n"), std::string::npos);
        EXPECT_NE(r.out.find("OTHER.OBJ :     5.2: O\r\n"), std::string::npos);
    }
    // At most 40 characters are kept: exactly 40 find the file, 41 lose its last letter.
    RunResult forty = run_kestrom({}, {box.dir, std::string(32, ' ') + "TEST.OBJ\n"});
    EXPECT_EQ(forty.out,
              banner_text() + prompt + dos_lines({"TEST.OBJ :     5.2: T"}) + closing_lines());
    // With 33 blanks the cut leaves "TEST.OB". That already has an extension, so no .OBJ is added
    // and nothing matches.
    RunResult longer = run_kestrom({}, {box.dir, std::string(33, ' ') + "TEST.OBJ\n"});
    EXPECT_EQ(longer.out, banner_text() + prompt + closing_lines());
}

TEST(Run, NoMatchNoFileMissingDirectoryAndOddSpecifications) {
    Sandbox box;
    // An empty argument is still a list: it becomes ".OBJ" and does not lead to the prompt. In
    // "a;b" the extension goes on the end of the whole list only, so the message shows "a;b.OBJ".
    // None of these specifications is an error: the status stays 0.
    struct Case {
        std::vector<std::string> args;
        const char* used; // the file list as the run used it
    } cases[] = {{{"*.OBJ"}, "*.OBJ"},
                 {{"nodir/*.OBJ"}, "nodir/*.OBJ"},
                 {{""}, ".OBJ"},
                 {{"a;b"}, "a;b.OBJ"},
                 {{"[x]*.OBJ"}, "[x]*.OBJ"}};
    for (const Case& c : cases) {
        RunResult r = run_kestrom(c.args, {box.dir});
        // Standard output as it always was; the word goes to standard error.
        EXPECT_EQ(r.out, banner_text() + closing_lines()) << c.used;
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, std::string("kestrom: no file matches ") + c.used + eol()) << c.used;
    }
    // Every argument is part of the list on POSIX; on Windows only the first is.
    RunResult two = run_kestrom({"*.OBJ", "*.LIB"}, {box.dir});
    EXPECT_EQ(two.out, banner_text() + closing_lines());
    EXPECT_EQ(two.status, 0);
    // On POSIX the message joins the arguments with a space. On Windows the hint names the
    // argument left out, and the message after it names only the first.
    EXPECT_EQ(two.err,
              testing_windows_build()
                  ? "kestrom: only the first argument is the list; join the others with ';': "
                    "*.LIB" +
                        eol() + "kestrom: no file matches *.OBJ" + eol()
                  : "kestrom: no file matches *.OBJ *.LIB" + eol());
    // The batch file is announced before any file is looked for, so the line appears even though
    // nothing matches and no file is made.
    RunResult announced = run_kestrom({"*.OBJ", "/BAT"}, {box.dir});
    EXPECT_EQ(announced.out, banner_text() +
                                 dos_lines({"Creating recompilation batch file: RECOMP.BAT"}) +
                                 closing_lines());
    EXPECT_FALSE(box.exists("RECOMP.BAT"));
}

TEST(Run, SummaryLinesAlignWithTheModuleLines) {
    Sandbox box;
    // Three modules in one library, each a name record followed by its marker; a marker is
    // reported under the name that came last before it.
    box.write("UI.LIB", cat({theadr("WIN"), bytes("CLIPPER501"), filler(5), theadr("MENU"),
                             bytes("CLIPPER520"), filler(5), theadr("KEYS"), bytes("CLIPPER520")}));
    // A library without any marker still gets its summary line, with both counts at 0, and its
    // 9-character name sets the column for UI.LIB.
    box.write("TOOLS.LIB", cat({filler(100)}));
    RunResult r = run_kestrom({"UI.LIB;TOOLS.LIB"}, {box.dir});
    EXPECT_EQ(r.out,
              banner_text() +
                  dos_lines({"UI.LIB    :5.01    : WIN", "UI.LIB    :     5.2: MENU",
                             "UI.LIB    :     5.2: KEYS", "UI.LIB    : (5.01 OBJs:1)  (5.2 OBJs:2)",
                             "", "TOOLS.LIB : (5.01 OBJs:0)  (5.2 OBJs:0)", ""}) +
                  closing_lines());
}

TEST(Run, ListOrderRepeatsAndTheLibraryTest) {
    Sandbox box;
    box.write("A.OBJ", object("A", "CLIPPER501"));
    box.write("UI.LIB", object("U", "CLIPPER520"));
    // Both ';' and ',' separate specifications. Files come in the order of the list, not sorted
    // across it, and UI.LIB, matched by two entries, is reported twice. A.OBJ gets no summary
    // line, as it is no library.
    RunResult r = run_kestrom({"*.LIB;*.OBJ,UI.LIB"}, {box.dir});
    EXPECT_EQ(r.out, banner_text() +
                         dos_lines({"UI.LIB :     5.2: U", "UI.LIB : (5.01 OBJs:0)  (5.2 OBJs:1)",
                                    "", "A.OBJ  :5.01    : A", "UI.LIB :     5.2: U",
                                    "UI.LIB : (5.01 OBJs:0)  (5.2 OBJs:1)", ""}) +
                         closing_lines());
    // ".LIB" in a directory name makes every file's path a library's.
    box.mkdir("OLD.LIB");
    box.write("OLD.LIB/B.OBJ", object("B", "CLIPPER520"));
    RunResult dir = run_kestrom({"OLD.LIB/*.OBJ"}, {box.dir});
    EXPECT_EQ(dir.out,
              banner_text() +
                  dos_lines({host_dirs("OLD.LIB/B.OBJ :     5.2: B"),
                             host_dirs("OLD.LIB/B.OBJ : (5.01 OBJs:0)  (5.2 OBJs:1)"), ""}) +
                  closing_lines());
}

TEST(Run, DosViewOfHostNames) {
    SKIP_ON_WINDOWS("FIFOs, dangling links and case-distinct names are POSIX views");
    Sandbox box;
    // The mixed case matters: the three specifications below spell the directory in three ways and
    // each must find it.
    box.mkdir("Src");
    box.write("Src/main.obj", object("MAIN", "CLIPPER501"));
    // None of these is examined or measured, though their names are longer.
    box.write("Src/.hidden_long_name.obj", object("HID", "CLIPPER501"));
    box.mkdir("Src/directory_long_name.obj");
    // Opening a FIFO to read waits for a writer, and none ever comes, so a run that tried to
    // examine this one would hang.
    mkfifo(box.path("Src/fifo_with_a_long_name.obj").c_str(), 0644);
    box.write("Src/readonly_long_name.obj", object("RO", "CLIPPER501"));
    chmod(box.path("Src/readonly_long_name.obj").c_str(), 0444);
    // The link's target does not exist, so the name is listed in the directory but there is no
    // file behind it.
    symlink("nowhere_at_all", box.path("Src/dangling_long_name.obj").c_str());
    for (const char* spec : {"src/*.OBJ", "SRC\\*.obj", "Src/MAIN.OBJ"}) {
        RunResult r = run_kestrom({spec}, {box.dir});
        // The directory is printed as it was typed, so its first three letters come from the
        // specification, while the file name is in capitals. A typed backslash comes out as '/'.
        // If any of the long names had been measured, more blanks would stand before the colon.
        std::string dir = std::string(spec).substr(0, 3);
        EXPECT_EQ(r.out,
                  banner_text() + dos_lines({dir + "/MAIN.OBJ :5.01    : MAIN"}) + closing_lines())
            << spec;
    }
}

TEST(Run, CodePage437RulesUnderTheCLocale) {
    SKIP_ON_WINDOWS("the locale is a POSIX host's");
    Sandbox box;
    box.write("\x8E.OBJ", object("M", "CLIPPER501")); // capital A-umlaut in code page 437
    // Typed at the prompt in lower case: code page 437 maps 84h to 8Eh; a UTF-8
    // host maps only a-z, and a multi-byte character stays as it is.
    struct Case {
        // Given to the run as an environment setting. Under C the banner's first line is 79 bytes
        // of C4h, the horizontal line of code page 437, so that line is built here and only the
        // rest is taken from banner_text().
        const char* locale;
        std::string out;
    } cases[] = {
        {"LC_ALL=C", std::string(79, '\xC4') + "\r\n" +
                         banner_text().substr(banner_text().find("\r\n") + 2) +
                         "    File Names (wildcards ok): \r\n" +
                         dos_lines({"\x8E.OBJ :5.01    : M"}) + closing_lines()},
        {"LC_ALL=C.UTF-8", banner_text() + "    File Names (wildcards ok): \r\n" + closing_lines()},
    };
    // The same byte is typed both times. Under C, 84h is raised to 8Eh and finds the file; under
    // C.UTF-8 it stays 84h, so the report has no module line.
    for (const Case& c : cases) {
        RunOptions o(box.dir, "\x84.obj\n");
        o.env = {c.locale};
        RunResult r = run_kestrom({}, o);
        EXPECT_EQ(r.out, c.out) << c.locale;
    }
}

TEST(Run, ReadOnlyFilesAreNeitherReportedNorMeasured) {
    // On Windows the file without write permission has the read-only attribute.
    Sandbox box;
    box.write("A.OBJ", object("A", "CLIPPER501"));
    // The name is longer than A.OBJ, so measuring it would move the colon in the one expected
    // line, even if the file itself were not reported.
    box.write("READONLY_LONGER.OBJ", object("RO", "CLIPPER501"));
    chmod(box.path("READONLY_LONGER.OBJ").c_str(), 0444);
    RunResult r = run_kestrom({"*.OBJ"}, {box.dir});
    EXPECT_EQ(r.out, banner_text() + dos_lines({"A.OBJ :5.01    : A"}) + closing_lines());
    EXPECT_EQ(r.status, 0);
}

TEST(Run, ControlBytesInNamesAndExpandedWildcards) {
    SKIP_ON_WINDOWS("Windows names hold no control bytes and its shell expands no wildcard");
    Sandbox box;
    // The name holds an escape sequence that clears the screen on a terminal, which makes any
    // change to its bytes easy to see in the comparison.
    box.write("a\x1b[2Jb.obj", object("C", "CLIPPER520"));
    RunResult r = run_kestrom({"*.OBJ"}, {box.dir});
    // Redirected output keeps every byte of the name.
    EXPECT_EQ(r.out, banner_text() + dos_lines({"A\x1b[2JB.OBJ :     5.2: C"}) + closing_lines());

    box.write("B.OBJ", object("B", "CLIPPER520"));
    // Two plain names, as a shell hands them over after expanding a wildcard. Both are read, with
    // no hint. The second name has 10 characters with ESC counted as one, so B.OBJ is followed by
    // 6 blanks.
    RunResult expanded = run_kestrom({"B.OBJ", "a\x1b[2Jb.obj"}, {box.dir});
    EXPECT_EQ(expanded.err, "");
    EXPECT_EQ(expanded.out,
              banner_text() + dos_lines({"B.OBJ      :     5.2: B", "A\x1b[2JB.OBJ :     5.2: C"}) +
                  closing_lines());
    RunResult quoted = run_kestrom({"*.OBJ", "/BAT"}, {box.dir});
    EXPECT_EQ(quoted.err, "kestrom: no 5.01 object found; RECOMP.BAT was not written\n");
}

TEST(Run, StandardOutputThatCannotBeWritten) {
    Sandbox box;
    box.write("A.OBJ", object("A", "CLIPPER520"));
    // Only code of another version, so this file yields a note on standard error and no report
    // line. The note must still come when the report has already failed.
    box.write("B.OBJ", object("B", "CLIPPER530"));
    RunOptions full{box.dir};
    full.stdout_path = "/dev/full";
    RunResult r = run_kestrom({"*.OBJ"}, full);
    EXPECT_EQ(r.status, 1);
    // Once, with the host's reason, where the first write failed: before the
    // note that came after it.
    const std::string said = "kestrom: cannot write the report: ";
    const std::string note =
        "kestrom: B.OBJ: 1 marker of another Clipper version (CLIPPER530), not reported" + eol();
    // rfind from position 0 can match only at the very start, so this asks that the failure be the
    // first thing said.
    ASSERT_EQ(r.err.rfind(said, 0), 0u) << r.err;
    EXPECT_EQ(r.err.find(said, 1), std::string::npos) << r.err;
    // There must be room for a reason between the fixed words and the note. The check is fatal
    // because the subtraction in the next line needs a text at least as long as the note.
    ASSERT_GT(r.err.size(), said.size() + eol().size() + note.size());
    EXPECT_EQ(r.err.substr(r.err.size() - note.size()), note) << r.err;
    // The reason's wording is the host's own, so it is compared word for word only on POSIX;
    // elsewhere the length check above shows that some reason was given.
    if (!testing_windows_build()) {
        EXPECT_EQ(r.err, said + "No space left on device\n" + note);
    }
}

TEST(Run, DriveLettersAndBackslashesOnWindows) {
    if (!testing_windows_build()) GTEST_SKIP() << "drives exist on Windows only";
    Sandbox box;
    box.mkdir("app");
    box.write("app/main.obj", object("MAIN", "CLIPPER501"));
    // Wine shows the Linux root as drive Z:.
    std::string dir = "z:" + box.dir + "/app";
    for (char& c : dir)
        if (c == '/') c = '\\';
    // The drive letter is printed as a capital, the directories keep the case they were typed in
    // and the file name is in capitals: "z:\x\app\*.OBJ" gives "Z:\x\app\MAIN.OBJ".
    std::string full = "Z" + dir.substr(1) + "\\MAIN.OBJ";
    RunResult r = run_kestrom({dir + "\\*.OBJ", "/BAT"}, {box.dir});
    EXPECT_EQ(r.out, banner_text() +
                         dos_lines({"Creating recompilation batch file: RECOMP.BAT",
                                    full + " :5.01    : MAIN"}) +
                         closing_lines());
    EXPECT_EQ(r.status, 0);
    // The batch line drops drive, directory and extension, although the report line shows the full
    // path.
    EXPECT_NE(box.read("RECOMP.BAT").find("CLIPPER MAIN\r\n"), std::string::npos);
    // Drive-relative: the drive's current directory.
    RunResult relative = run_kestrom({"z:*.OBJ"}, {box.path("app")});
    EXPECT_EQ(relative.out,
              banner_text() + dos_lines({"Z:MAIN.OBJ :5.01    : MAIN"}) + closing_lines());
}

TEST(Run, HostHelpAndManPageNameEverySwitchAndOption) {
    Sandbox box;
    RunResult r = run_kestrom({"--help"}, {box.dir});
    ASSERT_EQ(r.status, 0);
    // The search starts at the host's own block, so a switch that is named only in the older help
    // screen above it does not count as documented.
    const std::size_t at = r.out.find("On this host:");
    ASSERT_NE(at, std::string::npos);
    const std::string block = r.out.substr(at);
    const std::string man = man_page_text();
    ASSERT_FALSE(man.empty()) << MAN_PAGE;
    // Two spellings for each entry, because the texts differ in places: the help writes @FILE
    // where the man page has @file. A new switch needs a row here to be held to both texts.
    struct Word {
        const char* help;
        const char* man;
    } words[] = {
        {"/S", "/S"},
        {"-r", "-r"},
        {"--recursive", "--recursive"},
        {"--exclude", "--exclude"},
        {"--exclude-dir", "--exclude-dir"},
        {"--max-depth", "--max-depth"},
        {"--check", "--check"},
        {"/CHECK", "/CHECK"},
        {"/Y", "/Y"},
        {"-y", "-y"},
        {"--yes", "--yes"},
        {"--read-only", "--read-only"},
        {"-", "-"},
        {"@FILE", "@file"},
        {"--null", "--null"},
        {"-0", "-0"},
        {"--json", "--json"},
        {"--", "--"},
        {"--version", "--version"},
        {"-V", "-V"},
        {"--help", "--help"},
        {"-h", "-h"},
        {"KESTROM_THREADS", "KESTROM_THREADS"},
        {"NO_COLOR", "NO_COLOR"},
    };
    for (const Word& w : words) {
        EXPECT_TRUE(has_word(block, w.help)) << w.help << " is not in --help";
        EXPECT_TRUE(has_word(man, w.man)) << w.man << " is not in the man page";
    }
    // The statuses of --check, in both.
    for (const char* status : {"no file matched", "without wildcards matched nothing",
                               "could not be read", "read-only"}) {
        // Searched in the text as it stands, so each of these phrases has to fit on one line in
        // the help and in the man page. A phrase that may be broken across lines belongs in the
        // table further down.
        EXPECT_NE(block.find(status), std::string::npos) << status << " is not in --help";
        EXPECT_NE(man.find(status), std::string::npos) << status << " is not in the man page";
    }
    // Read as running text, whatever the line breaks.
    auto flat = [](const std::string& text) {
        std::string out;
        for (char c : text) {
            const bool blank = c == ' ' || c == '\n' || c == '\r';
            // A blank is added only after a character that is not one, so a run of spaces and line
            // ends shrinks to one space: "scanned\r\n    no file" becomes "scanned no file".
            // Blanks at the very start are dropped.
            if (!blank || (!out.empty() && out.back() != ' ')) out += blank ? ' ' : c;
        }
        return out;
    };
    const std::string flat_block = flat(block);
    const std::string flat_man = flat(man);
    struct Said {
        const char* help;
        const char* man;
    } said[] = {
        {"scanned no file", "scanned no file"},
        {"Esc ended a file's scan", "Esc ended a file's scan"},
        {"'-' or '@' go after --", "- or @ goes after --"},
    };
    for (const Said& w : said) {
        EXPECT_NE(flat_block.find(w.help), std::string::npos) << w.help << " is not in --help";
        EXPECT_NE(flat_man.find(w.man), std::string::npos) << w.man << " is not in the man page";
    }
    // An unquoted pattern is shown only with -- before it: the shell may hand over
    // names that begin with - or @.
    EXPECT_EQ(man.find("\nkestrom *.OBJ"), std::string::npos);
    // The newline ties the search to the start of a line, so the same words in the middle of a
    // sentence are allowed. Font changes are already gone from the text and cannot hide such a
    // line.
    EXPECT_EQ(man.find("\nkestrom *.LIB"), std::string::npos);
}
