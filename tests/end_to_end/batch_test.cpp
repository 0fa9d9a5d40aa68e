// The recompilation batch file and its overwrite question, through standard input.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

#include "support/fixtures.h"
#include "support/sandbox.h"

using namespace fixture;

namespace {
// The example run: MAIN (5.01), UTIL (5.2), REPORT (5.01).
void app(const Sandbox& box) {
    // Two markers are in play: CLIPPER501 is reported as 5.01 and earns a batch line, CLIPPER520
    // is reported as 5.2 and earns none. So from these three objects a batch file holds CLIPPER
    // MAIN and CLIPPER REPORT, and nothing for UTIL.
    box.write("MAIN.OBJ", object("MAIN", "CLIPPER501"));
    box.write("UTIL.OBJ", object("UTIL", "CLIPPER520"));
    box.write("REPORT.OBJ", object("REPORT", "CLIPPER501"));
}

// The order here is the order of the module lines and of the batch entries, so a change to this
// list must be carried into module_lines and into the expected batches.
const std::string spec = "MAIN.OBJ;UTIL.OBJ;REPORT.OBJ";
// The names are padded to the longest one: REPORT.OBJ has ten characters and takes one blank,
// MAIN.OBJ has eight and takes three. In the eight-column version field 5.01 stands at the left
// and 5.2 at the right.
const std::string module_lines = dos_lines(
    {"MAIN.OBJ   :5.01    : MAIN", "UTIL.OBJ   :     5.2: UTIL", "REPORT.OBJ :5.01    : REPORT"});
const std::string announce = dos_lines({"Creating recompilation batch file: RECOMP.BAT"});
// Carries its own line end because it is joined to the expected output without dos_lines. The key
// pressed is not echoed, so the same bytes come before every outcome.
const std::string question = "RECOMP.BAT exists, Overwrite? (Y/N): \r\n";
} // namespace

TEST(BatchFile, CreatedWithoutAQuestionWhenAbsent) {
    Sandbox box;
    app(box);
    RunResult r = run_kestrom({spec, "/BAT"}, {box.dir});
    // The whole output is compared, so a question asked without need would fail here even if the
    // batch file came out right.
    EXPECT_EQ(r.out, banner_text() + announce + module_lines + closing_lines());
    EXPECT_EQ(box.read("RECOMP.BAT"), batch_of({"CLIPPER MAIN", "CLIPPER REPORT"}));
    EXPECT_EQ(r.status, 0);
}

TEST(BatchFile, OverwriteQuestionAnswered) {
    struct Case {
        const char* input;
        // What follows the banner and the announcing line, which are the same for every answer.
        std::string out;
        bool overwritten;
        // Declining is a normal outcome and ends with 0 like an overwrite; only an abort gives 2,
        // and it prints neither module lines nor closing lines.
        int status;
    } cases[] = {
        {"y", question + module_lines + closing_lines(), true, 0},
        {"Y", question + module_lines + closing_lines(), true, 0},
        {"n", question + module_lines + closing_lines(), false, 0},
        // Other keys are ignored until an answer comes.
        {"x\r\n q?N", question + module_lines + closing_lines(), false, 0},
        {"\x1b", question + dos_lines({"Kestrom aborted by user"}), false, 2},
        {"\x03", question + dos_lines({"Kestrom aborted by user"}), false, 2},
        // The end of input answers like Esc.
        {"", question + dos_lines({"Kestrom aborted by user"}), false, 2},
        {"zzz", question + dos_lines({"Kestrom aborted by user"}), false, 2},
    };
    for (const Case& c : cases) {
        Sandbox box;
        app(box);
        // Lower case on purpose: the run names the file RECOMP.BAT, so on a host that tells case
        // apart the question comes only if the existing file is looked up without regard to case.
        box.write_text("recomp.bat", "old contents\r\n");
        RunResult r = run_kestrom({spec, "/BAT"}, {box.dir, c.input});
        EXPECT_EQ(r.out, banner_text() + announce + c.out) << c.input;
        EXPECT_EQ(r.status, c.status) << c.input;
        // Read back under the lower-case name, so new contents written to a second, upper-case
        // file would not satisfy the overwritten cases.
        EXPECT_EQ(box.read("recomp.bat"),
                  c.overwritten ? batch_of({"CLIPPER MAIN", "CLIPPER REPORT"}) : "old contents\r\n")
            << c.input;
        // The file of that name is the one written: no RECOMP.BAT beside it.
        int bat_files = 0;
        // On a host that tells case apart, recomp.bat and RECOMP.BAT could lie side by side. Each
        // entry adds 1 if its extension is .bat or .BAT, so such a pair would give 2.
        for (const auto& e : std::filesystem::directory_iterator(box.dir))
            bat_files += e.path().extension() == ".bat" || e.path().extension() == ".BAT";
        EXPECT_EQ(bat_files, 1) << c.input;
    }
}

// A 5.2 object and a 5.01 library whose path does not hold OBJ both fail to qualify. The existing
// file is then neither asked about nor touched, although the announcing line is still printed.
TEST(BatchFile, NoQualifyingModuleLeavesEverythingAlone) {
    Sandbox box;
    box.write("UTIL.OBJ", object("UTIL", "CLIPPER520"));
    box.write("L501.LIB", object("LIBMOD", "CLIPPER501"));
    box.write_text("RECOMP.BAT", "mine\r\n");
    // The empty input is a guard: if the question were asked, the end of input would abort the run
    // and the module lines expected below would be absent.
    RunResult r = run_kestrom({"UTIL.OBJ;L501.LIB", "/BAT"}, {box.dir, ""});
    // A library adds a line of counts after its modules, and the empty string stands for the blank
    // line that follows it.
    EXPECT_EQ(r.out, banner_text() + announce +
                         dos_lines({"UTIL.OBJ :     5.2: UTIL", "L501.LIB :5.01    : LIBMOD",
                                    "L501.LIB : (5.01 OBJs:1)  (5.2 OBJs:0)", ""}) +
                         closing_lines());
    EXPECT_EQ(box.read("RECOMP.BAT"), "mine\r\n");
}

TEST(BatchFile, PathsHoldingObjQualify) {
    Sandbox box;
    box.mkdir("OBJLIB");
    // Three modules in one library, two of them 5.01. The batch lines are made from the file's
    // base name and not from the module names, so A and B give CLIPPER TOOLS twice and C gives
    // nothing.
    box.write("OBJLIB/TOOLS.LIB",
              cat({theadr("A"), bytes("CLIPPER501"), filler(4), theadr("B"), bytes("CLIPPER501"),
                   filler(4), theadr("C"), bytes("CLIPPER520")}));
    box.mkdir("libobj");
    box.write("libobj/OTHER.LIB", object("D", "CLIPPER501"));
    RunResult r = run_kestrom({"OBJLIB/*.LIB", "/BAT:MYCOMP"}, {box.dir});
    EXPECT_EQ(box.read("MYCOMP"), batch_of({"CLIPPER TOOLS", "CLIPPER TOOLS"}));
    EXPECT_FALSE(box.exists("MYCOMP.BAT"));
    EXPECT_EQ(r.status, 0);
    RunResult lower = run_kestrom({"libobj/*.LIB", "/B:OTHER.BAT"}, {box.dir});
    // The module is found and reported as 5.01, yet no batch file appears, for here the path holds
    // obj in lower case only.
    EXPECT_FALSE(box.exists("OTHER.BAT"));
    EXPECT_NE(lower.out.find(host_dirs("libobj/OTHER.LIB :5.01    : D")), std::string::npos);
}

TEST(BatchFile, CreationFailuresAreReportedAndTheRunGoesOn) {
    struct Case {
        const char* what;
        const char* name;
        // A plain function pointer, so a case can only use a lambda that captures nothing; the
        // sandbox comes in as the argument.
        void (*prepare)(const Sandbox&);
        const char* input;
        // Whether the question comes before the failure. Of these cases only the read-only regular
        // file gets that far; a directory, a missing directory or a link is refused without
        // asking.
        bool asked;
    } cases[] = {
        {"read-only file after Y", "RO.BAT",
         [](const Sandbox& b) {
             b.write_text("RO.BAT", "keep\r\n");
             // The mode is changed after the text is written, since the file then no longer grants
             // write permission. It can still be found, so the question is asked and the failure
             // comes only after the yes.
             chmod(b.path("RO.BAT").c_str(), 0444);
         },
         "y", true},
        {"directory of that name", "DIR.BAT", [](const Sandbox& b) { b.mkdir("DIR.BAT"); }, "",
         false},
        {"missing directory", "nodir/X.BAT", [](const Sandbox&) {}, "", false},
        // A link is never written through, whether it leads to a file or nowhere.
        {"link to a file", "LINK.BAT",
         [](const Sandbox& b) {
             // The link's target is a relative name and is resolved from the directory that holds
             // the link, so this file must lie beside LINK.BAT at the top of the sandbox.
             b.write_text("precious.txt", "keep");
             symlink("precious.txt", b.path("LINK.BAT").c_str());
         },
         "y", false},
        {"dangling link", "LINK.BAT",
         [](const Sandbox& b) { symlink("made_unasked.txt", b.path("LINK.BAT").c_str()); }, "y",
         false},
    };
    for (const Case& c : cases) {
        // The choice is made by the wording of the case: both link cases have "link" in their
        // text. Rewording one, or using that word in another case, changes what runs on Windows.
        if (testing_windows_build() && std::string(c.what).find("link") != std::string::npos)
            continue; // Wine makes no Windows links of POSIX ones
        Sandbox box;
        app(box);
        c.prepare(box);
        // The link cases are given a y although no question is expected. If one were asked, the
        // yes would let the run go on to write, and the checks on the link's target would show it.
        RunResult r = run_kestrom({spec, std::string("/BAT:") + c.name}, {box.dir, c.input});
        std::string q = c.asked ? std::string(c.name) + " exists, Overwrite? (Y/N): \r\n" : "";
        // The order matters as well as the text: the failure is reported before the module lines,
        // and the scan then goes on to its usual closing lines. Only the status of 1 tells the run
        // apart at its end.
        EXPECT_EQ(r.out,
                  banner_text() +
                      dos_lines({std::string("Creating recompilation batch file: ") + c.name}) + q +
                      dos_lines({std::string("ERROR:Could not create ") + c.name}) + module_lines +
                      closing_lines())
            << c.what;
        EXPECT_EQ(r.status, 1) << c.what;
        // Opening a dangling link for creation normally makes the file it points to, so the
        // target's absence shows that the link was not followed. In the other cases this holds
        // trivially.
        EXPECT_FALSE(box.exists("made_unasked.txt")) << c.what;
        // This file exists in the case of the link to a file only, so the check is passed over for
        // the others.
        if (box.exists("precious.txt")) {
            EXPECT_EQ(box.read("precious.txt"), "keep") << c.what;
        }
    }
    // The loop compares output and status but not what the read-only file holds, so that case is
    // run once more here to see that a yes leaves its contents as they were.
    Sandbox box;
    app(box);
    box.write_text("RO.BAT", "keep\r\n");
    chmod(box.path("RO.BAT").c_str(), 0444);
    run_kestrom({spec, "/BAT:RO.BAT"}, {box.dir, "y"});
    EXPECT_EQ(box.read("RO.BAT"), "keep\r\n");
}

TEST(BatchFile, NameWithALeadingDotIsTheUsersOwn) {
    SKIP_ON_WINDOWS("Wine gives names beginning with a dot the hidden attribute");
    Sandbox box;
    app(box);
    // Created the first time, asked about and overwritten the second.
    RunResult first = run_kestrom({spec, "/BAT:.build.bat"}, {box.dir});
    EXPECT_EQ(first.status, 0);
    // Without this the second run would start from the very bytes it is expected to write, and a
    // run that wrote nothing would pass.
    box.write_text(".build.bat", "old\r\n");
    RunResult second = run_kestrom({spec, "/BAT:.build.bat"}, {box.dir, "y"});
    EXPECT_EQ(second.out,
              banner_text() + dos_lines({"Creating recompilation batch file: .build.bat"}) +
                  ".build.bat exists, Overwrite? (Y/N): \r\n" + module_lines + closing_lines());
    EXPECT_EQ(second.status, 0);
    EXPECT_EQ(box.read(".build.bat"), batch_of({"CLIPPER MAIN", "CLIPPER REPORT"}));
}

TEST(BatchFile, NameWithBlanksIsNeverCutWithoutTheQuestion) {
    Sandbox box;
    app(box);
    box.write_text("my recomp.bat", "keep\r\n");
    // The name is one argument with a blank inside. If it were cut at the blank, the question
    // would name another file, or would not be asked at all.
    RunResult r = run_kestrom({spec, "/BAT:my recomp.bat"}, {box.dir, "n"});
    EXPECT_NE(r.out.find("my recomp.bat exists, Overwrite? (Y/N): \r\n"), std::string::npos);
    EXPECT_EQ(box.read("my recomp.bat"), "keep\r\n");
}

TEST(BatchFile, WriteFailureIsReportedOnce) {
    SKIP_ON_WINDOWS("Wine itself cannot start under so small a file size limit");
    Sandbox box;
    app(box);
    RunOptions limited{box.dir};
    // The limit is in bytes and stands for a disk that stops taking data during the run, after the
    // file itself has been created.
    limited.file_size_limit = 100; // the header fits, the entries do not
    RunResult r = run_kestrom({spec, "/BAT"}, limited);
    // Two entries are due, MAIN and REPORT, but the exact comparison allows one error line only,
    // placed before the module lines. The objects are still reported to the end.
    EXPECT_EQ(r.out, banner_text() + announce + dos_lines({"ERROR:Could not write RECOMP.BAT"}) +
                         module_lines + closing_lines());
    EXPECT_EQ(r.status, 1);
    // Both sides are cut at the limit, so a file that stopped short of 100 bytes fails as surely
    // as one with wrong bytes.
    EXPECT_EQ(box.read("RECOMP.BAT").substr(0, 100), batch_of({"CLIPPER MAIN"}).substr(0, 100));
}

TEST(BatchFile, UnsafeBaseNameIsLeftOut) {
    Sandbox box;
    // In a command line & can end one command and begin another, so a line CLIPPER A&DEL would not
    // simply compile an object of that name.
    box.write("A&DEL.OBJ", object("EVIL", "CLIPPER501"));
    box.write("GOOD.OBJ", object("GOOD", "CLIPPER501"));
    RunResult r = run_kestrom({"A&DEL.OBJ;GOOD.OBJ", "/BAT"}, {box.dir});
    // Only the batch line is withheld. The object is still scanned and listed with its version,
    // and the width of its name still sets the column, which is why GOOD.OBJ has two blanks after
    // it.
    EXPECT_EQ(r.out, banner_text() + announce +
                         dos_lines({"ERROR:Unsafe name left out of batch file A&DEL.OBJ",
                                    "A&DEL.OBJ :5.01    : EVIL", "GOOD.OBJ  :5.01    : GOOD"}) +
                         closing_lines());
    EXPECT_EQ(box.read("RECOMP.BAT"), batch_of({"CLIPPER GOOD"}));
    EXPECT_EQ(r.status, 1);
}

TEST(BatchFile, BaseNameInTheHostsOwnBytesIsLeftOut) {
    SKIP_ON_WINDOWS("a Windows name is in the OEM code page, DOS's own");
    Sandbox box;
    // UTF-8: DOS would look for another name and find none.
    box.write("a\xC3\xA7\xC3\xA3o.OBJ", object("ACAO", "CLIPPER501"));
    box.write("GOOD.OBJ", object("GOOD", "CLIPPER501"));
    RunResult r = run_kestrom({"*.OBJ", "/BAT"}, {box.dir});
    // The file was made as a...o.OBJ and is shown as A...O.OBJ: the ASCII letters are raised and
    // the bytes between them pass unchanged. The hex escapes end where they should because O is
    // not a hex digit.
    EXPECT_NE(r.out.find("ERROR:Unsafe name left out of batch file A\xC3\xA7\xC3\xA3O.OBJ\r\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(box.read("RECOMP.BAT"), batch_of({"CLIPPER GOOD"}));
    EXPECT_EQ(r.status, 1);
}

namespace {
// Objects at the top and in SRC, SRC/SUB, SRC/SUB/DEEP and LIB, one name in
// two of them, a 5.2 object between two 5.01 ones of one directory.
void project(const Sandbox& box) {
    for (const char* d : {"src/SUB/deep", "lib"})
        box.mkdir(d);
    // MAIN and NEWER lie where the run starts. MAIN needs no CD line, and NEWER, being 5.2, should
    // leave no trace in the batch file.
    box.write("MAIN.OBJ", object("MAIN", "CLIPPER501"));
    box.write("NEWER.OBJ", object("NEWER", "CLIPPER520"));
    box.write("lib/MFB.OBJ", object("MFB", "CLIPPER501"));
    // Lower case in both the directory and the file: the pattern *.OBJ still has to find it, and
    // the batch file names them LIB and OLD.
    box.write("lib/old.obj", object("OLD", "CLIPPER501"));
    box.write("src/ENTRY.OBJ", object("ENTRY", "CLIPPER501"));
    box.write("src/SUB/MFB.OBJ", object("MFB", "CLIPPER501"));
    // Falls between MFB and TELA2 in the listing. An object without a line must not close the
    // directory, so both neighbours are expected under a single CD SRC\SUB.
    box.write("src/SUB/NEW.OBJ", object("NEW", "CLIPPER520"));
    box.write("src/SUB/TELA2.OBJ", object("TELA2", "CLIPPER501"));
    box.write("src/SUB/deep/D.OBJ", object("D", "CLIPPER501"));
}
} // namespace

TEST(BatchFile, EachObjectCompiledWhereItLies) {
    Sandbox box;
    project(box);
    struct Case {
        const char* what;
        std::vector<std::string> args;
        // The lines between the fixed opening and closing ones. Each CD starts from where the run
        // began and is undone before the next: SRC\SUB\DEEP is three levels down, so CD ..\..\..
        // leads back. With one directory in all there are no CD lines.
        std::vector<std::string> entries;
    } cases[] = {
        {"a walk",
         {"/S", "*.OBJ", "/BAT"},
         {"CLIPPER MAIN", "CD LIB", "CLIPPER MFB", "CLIPPER OLD", "CD ..", "CD SRC",
          "CLIPPER ENTRY", "CD ..", "CD SRC\\SUB", "CLIPPER MFB", "CLIPPER TELA2", "CD ..\\..",
          "CD SRC\\SUB\\DEEP", "CLIPPER D", "CD ..\\..\\.."}},
        {"a list naming two directories",
         {"src/*.OBJ;lib/*.OBJ;MAIN.OBJ", "/BAT"},
         {"CD SRC", "CLIPPER ENTRY", "CD ..", "CD LIB", "CLIPPER MFB", "CLIPPER OLD", "CD ..",
          "CLIPPER MAIN"}},
        // One directory as the host resolves it, however written: as before.
        {"one directory written twice",
         {"src/*.OBJ;SRC/E*.OBJ", "/BAT"},
         {"CLIPPER ENTRY", "CLIPPER ENTRY"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args;
        for (const std::string& a : c.args)
            args.push_back(a[0] == '/' ? a : host_dirs(a)); // a switch stays
        RunResult r = run_kestrom(args, {box.dir});
        EXPECT_EQ(r.status, 0) << c.what << r.out;
        EXPECT_EQ(box.read("RECOMP.BAT"), batch_of(c.entries)) << c.what;
        // The cases share one sandbox. A batch file left behind would make the next run ask its
        // overwrite question instead of creating the file.
        std::remove(box.path("RECOMP.BAT").c_str());
    }
}

TEST(BatchFile, ObjectsABatchFileRunHereCannotReachAreLeftOut) {
    // A second sandbox gives an object outside the tree of the run altogether, which no relative
    // CD from app should be made to reach.
    Sandbox other;
    other.write("O.OBJ", object("O", "CLIPPER501"));
    Sandbox box;
    // The runs start in app, not at the top of the sandbox, so that there is a directory above the
    // current one to hold an object.
    box.mkdir("app");
    box.write("app/MAIN.OBJ", object("MAIN", "CLIPPER501"));
    // Each directory from here on breaks one rule for DOS names: this one holds a blank,
    // toolongname has eleven characters where eight are allowed, and a.b.c has two dots.
    box.mkdir("app/Long Name");
    box.write("app/Long Name/L.OBJ", object("L", "CLIPPER501"));
    box.mkdir("app/toolongname");
    box.write("app/toolongname/T.OBJ", object("T", "CLIPPER501"));
    box.mkdir("app/a.b.c");
    box.write("app/a.b.c/D.OBJ", object("D", "CLIPPER501"));
    // The counterpart to the others: one dot and a three-letter extension make a proper DOS name,
    // so the walk must still write CD OK.DIR for it.
    box.mkdir("app/ok.dir");
    box.write("app/ok.dir/K.OBJ", object("K", "CLIPPER501"));
    // Each a DOS name, but together longer than DOS keeps a directory.
    const std::string deep = "app/DIRNAME1/DIRNAME2/DIRNAME3/DIRNAME4/DIRNAME5/DIRNAME6/DIRNAME7";
    // The search starts at 4 to skip the slash after app, which exists already. The first round
    // makes app/DIRNAME1 and the later ones each go a level deeper. Seven names of eight
    // characters with six separators come to 62.
    for (std::size_t at = deep.find('/', 4); at != std::string::npos; at = deep.find('/', at + 1))
        box.mkdir(deep.substr(0, at));
    box.mkdir(deep);
    box.write(deep + "/P.OBJ", object("P", "CLIPPER501"));
    // UTF-8 on POSIX; a Windows name in the OEM code page is DOS's own.
    std::vector<std::string> no_dos_names = {
        "A.B.C/D.OBJ", "DIRNAME1/DIRNAME2/DIRNAME3/DIRNAME4/DIRNAME5/DIRNAME6/DIRNAME7/P.OBJ",
        "LONG NAME/L.OBJ", "TOOLONGNAME/T.OBJ"};
    if (!testing_windows_build()) {
        box.mkdir("app/caf\xC3\xA9");
        box.write("app/caf\xC3\xA9/C.OBJ", object("C", "CLIPPER501"));
        // The place in the list has no bearing on the result, for each path is looked for in the
        // output by itself.
        no_dos_names.insert(no_dos_names.begin() + 2, "CAF\xC3\xA9/C.OBJ");
    }
    // Converted here because an absolute POSIX path begins with a slash, and the loop below passes
    // such an argument on unchanged, as if it were a switch.
    const std::string elsewhere = host_dirs(other.dir + "/O.OBJ");
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::vector<std::string> left_out;
        std::vector<std::string> entries;
    } cases[] = {
        {"above the current directory",
         {"../O.OBJ;MAIN.OBJ", "/BAT"},
         {"../O.OBJ"},
         {"CLIPPER MAIN"}},
        {"elsewhere on the host", {elsewhere + ";MAIN.OBJ", "/BAT"}, {elsewhere}, {"CLIPPER MAIN"}},
        {"names DOS cannot give a directory",
         {"*.OBJ", "/S", "/BAT"},
         no_dos_names,
         {"CLIPPER MAIN", "CD OK.DIR", "CLIPPER K", "CD .."}},
    };
    for (const Case& c : cases) {
        // ../O.OBJ is in the sandbox above app: make one there.
        box.write("O.OBJ", object("O", "CLIPPER501"));
        std::vector<std::string> args;
        for (const std::string& a : c.args)
            args.push_back(a[0] == '/' ? a : host_dirs(a)); // a switch stays
        RunResult r = run_kestrom(args, {box.path("app")});
        // Each path has to be reported, in whatever order. That nothing else was let in is left to
        // the exact comparison of the batch file.
        for (const std::string& path : c.left_out)
            EXPECT_NE(
                r.out.find("ERROR:Unsafe name left out of batch file " + host_dirs(path) + "\r\n"),
                std::string::npos)
                << c.what << ": " << path << "\n"
                << r.out;
        EXPECT_EQ(r.status, 1) << c.what;
        EXPECT_EQ(box.read("app/RECOMP.BAT"), batch_of(c.entries)) << c.what;
        // All three cases write the same batch file in app, so it has to go before the next run or
        // that run would find it and ask.
        std::remove(box.path("app/RECOMP.BAT").c_str());
    }
}

TEST(BatchFile, OneDirectoryElsewhereKeepsItsBareLines) {
    Sandbox box;
    box.mkdir("APP");
    app(box);
    // app() writes at the top of its sandbox, so the objects are moved into APP afterwards.
    for (const char* name : {"MAIN.OBJ", "UTIL.OBJ", "REPORT.OBJ"})
        std::rename(box.path(name).c_str(), box.path(std::string("APP/") + name).c_str());
    box.mkdir("run");
    // An absolute path to a directory that is not below run. In a list with a second directory
    // such an object is left out, as tested above; alone it needs no CD line, so its entries are
    // kept.
    const std::string dir = host_dirs(box.dir + "/APP/");
    RunResult r = run_kestrom({dir + "*.OBJ", "/BAT"}, {box.path("run")});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(box.read("run/RECOMP.BAT"), batch_of({"CLIPPER MAIN", "CLIPPER REPORT"}));
}

TEST(BatchFile, RunCutShortStillEndsWhereItBegan) {
    SKIP_ON_WINDOWS("the fault interposer is a POSIX preload");
    Sandbox box;
    box.mkdir("sub");
    box.write("sub/A.OBJ", object("A", "CLIPPER501"));
    box.write("sub/B.OBJ", object("B", "CLIPPER501"));
    RunOptions o{box.dir};
    // The preloaded library makes the open of B.OBJ fail although the walk has listed it.
    // AddressSanitizer insists on being loaded first and would refuse to start behind another
    // preload, hence the option that turns that check off.
    o.env = {"FAULT_OPEN_GONE=B.OBJ", std::string("LD_PRELOAD=") + FAULT_PRELOAD,
             "ASAN_OPTIONS=verify_asan_link_order=0"};
    RunResult r = run_kestrom({"/S", "*.OBJ", "/BAT"}, o);
    EXPECT_EQ(r.status, 1);
    // The directory was made as sub, but a walk reports its paths in upper case. The slash can
    // stand as it is because this test runs on POSIX only.
    EXPECT_NE(r.out.find("ERROR:Could not open SUB/B.OBJ"), std::string::npos) << r.out;
    // No closing lines, as for any run cut short, but the CD back is there.
    EXPECT_EQ(box.read("RECOMP.BAT"),
              dos_lines({"@echo off",
                         "rem (Only 5.01 files are listed below). Customize your CLIPPERCMD line.",
                         "Set CLIPPERCMD=/n/w/m/a", "CD SUB", "CLIPPER A", "CD .."}));
}

// Ended by a signal while the lines stand in a directory, the batch file still
// ends with the CD back, where it began.
TEST(BatchFile, EndingSignalInADirectoryStillEndsWhereItBegan) {
    SKIP_ON_WINDOWS("POSIX signals");
    // Each signal gets a sandbox and a run of its own, since every run ends by its signal and
    // leaves a batch file behind.
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        Sandbox box;
        box.mkdir("SUB");
        box.write("SUB/A.OBJ", object("A", "CLIPPER501"));
        // Still scanned long after A's line is written, and with no line of its own.
        box.write_sparse("SUB/B.OBJ", object("B", "CLIPPER520"), off_t{1} << 36);
        RunOptions o{box.dir};
        o.stdin_null = true;
        SpawnedRun run = spawn_kestrom({"-r", "*.OBJ", "/BAT"}, o);
        close(run.stdin_fd);
        // A steady clock, so that a change of the system time can neither cut the wait short nor
        // stretch it.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // Existence is tested first, so the file is read only once it is there. The line is looked
        // for with its line end, so a half-written one does not count, and the signal arrives
        // after CD SUB and before the CD back.
        while (!box.exists("RECOMP.BAT") ||
               box.read("RECOMP.BAT").find("CLIPPER A\r\n") == std::string::npos) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "no batch line for A";
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        kill(run.pid, sig);
        const int status = wait_for_exit(run.pid, 60000);
        // Here -1 is taken to mean that the run is still going after 60000 ms. It is then killed
        // so as not to outlive the test, and the comparison below fails.
        if (status == -1) kill(run.pid, SIGKILL);
        // The shell's convention for a process ended by a signal: SIGTERM is 15 and gives 143,
        // SIGINT is 2 and gives 130, SIGHUP is 1 and gives 129.
        EXPECT_EQ(status, 128 + sig) << strsignal(sig);
        EXPECT_EQ(box.read("RECOMP.BAT"),
                  dos_lines({"@echo off",
                             "rem (Only 5.01 files are listed below). Customize your CLIPPERCMD "
                             "line.",
                             "Set CLIPPERCMD=/n/w/m/a", "CD SUB", "CLIPPER A", "CD .."}))
            << strsignal(sig);
    }
}

namespace {
// A file of the tree made for one case, its module named after its base name.
// What a tree's entry is besides an object: each shares DOS's one name space.
enum class TreeEntry { object, text, link, directory, fifo };

// The defaults keep the tables short: {"X.OBJ"} is a 5.01 object, a second value changes its
// marker, and a third makes the entry something other than an object.
struct TreeFile {
    std::string path;
    const char* marker = "CLIPPER501"; // a link: its target
    TreeEntry kind = TreeEntry::object;
};

// The tables fill this by position, so a new field belongs at the end with a default, as
// case_twins has, or every case must be changed.
struct PlaceCase {
    const char* what;
    std::vector<TreeFile> files;
    std::string cwd; // where the run starts, inside the sandbox ("" for its top)
    std::vector<std::string> args;
    std::vector<std::string> entries; // the batch file's lines between its opening and closing ones
    std::vector<std::string> left_out; // the unsafe-name lines' paths, in their order
    bool case_twins = false;           // a tree no Windows directory can hold
};

std::string module_of(const std::string& path) {
    // Without a slash find_last_of gives npos, and adding 1 wraps it to 0, so the whole path is
    // taken. src/ENTRY.obj becomes ENTRY.obj here and ENTRY once cut at the first dot.
    std::string name = path.substr(path.find_last_of('/') + 1);
    name = name.substr(0, name.find('.'));
    // toupper is undefined for negative values other than EOF, and a plain char may be negative,
    // so the byte goes through unsigned char first.
    for (char& c : name)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return name;
}

// Runs one case in a tree of its own: the batch file's bytes, the unsafe-name
// lines, and the status that tells them.
void check_places(const PlaceCase& c) {
    // Such a case simply passes on Windows without checking anything; it is not reported as
    // skipped.
    if (c.case_twins && testing_windows_build()) return;
    Sandbox box;
    for (const TreeFile& f : c.files) {
        // Makes every directory on the way down: for a/SUB/TWO.OBJ first a, then a/SUB. Files of
        // one case often share directories, so making one that exists already must do no harm.
        for (std::size_t at = f.path.find('/'); at != std::string::npos;
             at = f.path.find('/', at + 1))
            box.mkdir(f.path.substr(0, at));
        if (f.kind == TreeEntry::object) box.write(f.path, object(module_of(f.path), f.marker));
        if (f.kind == TreeEntry::text) box.write_text(f.path, "not an object\n");
        if (f.kind == TreeEntry::directory) box.mkdir(f.path);
        if (f.kind == TreeEntry::fifo) {
            // A failed ASSERT returns from this function only, so the calling loop still goes on
            // to the next case.
            ASSERT_EQ(mkfifo(box.path(f.path).c_str(), 0644), 0) << f.path;
        }
        if (f.kind == TreeEntry::link) {
            // The target is stored as written and resolved from the link's own directory: x/SUB
            // with the target proj leads to x/proj.
            ASSERT_EQ(symlink(f.marker, box.path(f.path).c_str()), 0) << f.path;
        }
    }
    const std::string cwd = c.cwd.empty() ? box.dir : box.path(c.cwd);
    std::vector<std::string> args;
    for (const std::string& a : c.args)
        args.push_back(a[0] == '/' || a[0] == '-' ? a : host_dirs(a)); // a switch stays
    RunResult r = run_kestrom(args, {cwd});
    std::string unsafe;
    // Gathers the unsafe-name lines in the order printed, each with its line end, which is what
    // the added 2 takes in. Searching on from at + 1 finds the next one.
    for (std::size_t at = r.out.find("ERROR:Unsafe"); at != std::string::npos;
         at = r.out.find("ERROR:Unsafe", at + 1))
        unsafe += r.out.substr(at, r.out.find("\r\n", at) + 2 - at);
    std::vector<std::string> lines;
    for (const std::string& path : c.left_out)
        lines.push_back("ERROR:Unsafe name left out of batch file " + host_dirs(path));
    // Compared as one block, so order, number and repeats all count: two twins found on a walk
    // give the same line twice.
    EXPECT_EQ(unsafe, lines.empty() ? "" : dos_lines(lines)) << c.what << "\n" << r.out;
    EXPECT_EQ(r.status, c.left_out.empty() ? 0 : 1) << c.what << "\n" << r.out;
    std::string batch = c.cwd.empty() ? "RECOMP.BAT" : c.cwd + "/RECOMP.BAT";
    // With no entries at all the file is still expected, holding just its opening and closing
    // lines.
    EXPECT_EQ(box.read(batch), batch_of(c.entries)) << c.what;
}
} // namespace

// An object gets its line only if it lies at or below the starting directory and DOS could tell
// its file and every directory on its path from their neighbours. With A and a side by side both
// are lost, whatever they hold, while B keeps its lines.
TEST(BatchFile, EachLineCompilesTheObjectItNamesWhereItLies) {
    const PlaceCase cases[] = {
        // A walk enters build directories named OBJ: a library there is no object.
        {"a library in a directory named OBJ, on a walk",
         {{"OBJ/TOOLS.LIB"}, {"OBJ/MAIN.OBJ"}, {"LIB/TOOLS.LIB"}, {"OBJS/UI.LIB"}},
         "",
         {"-r", "*.OBJ;*.LIB", "/BAT"},
         {"CD OBJ", "CLIPPER MAIN", "CD .."},
         {}},
        {"a library in a directory named OBJ, in a list of two directories",
         {{"OBJ/TOOLS.LIB"}, {"OBJ/MAIN.OBJ"}, {"src/ENTRY.obj"}},
         "",
         {"OBJ/*.*;src/*.OBJ", "/BAT"},
         {"CD OBJ", "CLIPPER MAIN", "CD ..", "CD SRC", "CLIPPER ENTRY", "CD .."},
         {}},
        // One directory without a walk keeps its bare lines and its test.
        {"a library in a directory holding OBJ, one directory",
         {{"OBJLIB/TOOLS.LIB"}},
         "",
         {"OBJLIB/TOOLS.LIB", "/BAT"},
         {"CLIPPER TOOLS"},
         {}},
        // Whatever the twin holds, DOS reaches only one of the two.
        {"file twins in one directory",
         {{"MAIN.OBJ"}, {"main.obj", "CLIPPER520"}, {"X.OBJ"}},
         "",
         {"*.OBJ", "/BAT"},
         {"CLIPPER X"},
         {"MAIN.OBJ"},
         true},
        {"file twins on a walk",
         {{"SRC/MAIN.OBJ"}, {"SRC/main.obj"}, {"SRC/X.OBJ"}},
         "",
         {"-r", "*.OBJ", "/BAT"},
         {"CD SRC", "CLIPPER X", "CD .."},
         {"SRC/MAIN.OBJ", "SRC/MAIN.OBJ"},
         true},
        {"directory twins on a walk",
         {{"A/ONE.OBJ"}, {"a/SUB/TWO.OBJ"}, {"B/THREE.OBJ"}},
         "",
         {"-r", "*.OBJ", "/BAT"},
         {"CD B", "CLIPPER THREE", "CD .."},
         {"A/ONE.OBJ", "A/SUB/TWO.OBJ"},
         true},
        {"a file and a directory of one DOS name, on a walk",
         {{"X.OBJ"}, {"x.obj/Y.OBJ"}, {"Z.OBJ"}},
         "",
         {"-r", "*.OBJ", "/BAT"},
         {"CLIPPER Z"},
         {"X.OBJ", "X.OBJ/Y.OBJ"},
         true},
        {"directory twins named by two patterns",
         {{"A/ONE.OBJ"}, {"a/TWO.OBJ"}, {"B/THREE.OBJ"}},
         "",
         {"A/*.OBJ;a/*.OBJ;B/*.OBJ", "/BAT"},
         {"CD B", "CLIPPER THREE", "CD .."},
         {"A/ONE.OBJ", "a/TWO.OBJ"},
         true},
        {"a directory twin above a pattern's directory, on a walk",
         {{"A/SUB/ONE.OBJ"}, {"a/X.OBJ", "CLIPPER520"}, {"B/THREE.OBJ"}},
         "",
         {"-r", "A/SUB/*.OBJ;B/*.OBJ", "/BAT"},
         {"CD B", "CLIPPER THREE", "CD .."},
         {"A/SUB/ONE.OBJ"},
         true},
        {"a directory twin of one directory's pattern",
         {{"A/ONE.OBJ"}, {"a/TWO.OBJ", "CLIPPER520"}},
         "",
         {"A/*.OBJ", "/BAT"},
         {},
         {"A/ONE.OBJ"},
         true},
        // Entries no pattern keeps still share DOS's name space.
        {"a plain file of a directory's DOS name, on a walk",
         {{"build/MAIN.OBJ"}, {"LIB/OLD.OBJ"}, {"BUILD", "", TreeEntry::text}},
         "",
         {"-r", "*.OBJ", "/BAT"},
         {"CD LIB", "CLIPPER OLD", "CD .."},
         {"BUILD/MAIN.OBJ"},
         true},
        {"a link of a directory's DOS name, on a walk",
         {{"SUB/X.OBJ"}, {"sub", "zzz", TreeEntry::link}, {"Y.OBJ"}},
         "",
         {"-r", "*.OBJ", "/BAT"},
         {"CLIPPER Y"},
         {"SUB/X.OBJ"},
         true},
        {"a FIFO of a directory's DOS name, on a walk",
         {{"SUB/X.OBJ"}, {"sub", "", TreeEntry::fifo}, {"Y.OBJ"}},
         "",
         {"-r", "*.OBJ", "/BAT"},
         {"CLIPPER Y"},
         {"SUB/X.OBJ"},
         true},
        {"a directory of a file's DOS name, one directory",
         {{"MAIN.OBJ"}, {"main.obj", "", TreeEntry::directory}, {"X.OBJ"}},
         "",
         {"*.OBJ", "/BAT"},
         {"CLIPPER X"},
         {"MAIN.OBJ"},
         true},
        {"a directory twin deeper in a pattern's path",
         {{"A/SUB/ONE.OBJ"}, {"A/sub/X.OBJ", "CLIPPER520"}, {"B/THREE.OBJ"}},
         "",
         {"-r", "A/SUB/*.OBJ;B/*.OBJ", "/BAT"},
         {"CD B", "CLIPPER THREE", "CD .."},
         {"A/SUB/ONE.OBJ"},
         true},
        // Reached through "..", but here once the host resolves it.
        {"the current directory through ..",
         {{"SRC/MAIN.OBJ"}, {"SRC/SUB/D.OBJ"}},
         "SRC",
         {"-r", "../SRC/*.OBJ", "/BAT"},
         {"CLIPPER MAIN", "CD SUB", "CLIPPER D", "CD .."},
         {}},
        {"a walk from above that comes back here",
         {{"src/-OLD.OBJ"}, {"src/SUB/D.OBJ"}, {"UP.OBJ"}},
         "src",
         {"-r", "../*,*.OBJ", "/BAT:"},
         {"CLIPPER -OLD", "CD SUB", "CLIPPER D", "CD ..", "CLIPPER -OLD", "CD SUB", "CLIPPER D",
          "CD .."},
         {"../UP.OBJ"}},
        // The directory the walk entered, not whatever its DOS-view name finds.
        {"a directory reached through .. beside a link to here",
         {{"x/proj/MAIN.OBJ"}, {"x/sub/EVIL.OBJ"}, {"x/SUB", "proj", TreeEntry::link}},
         "x/proj",
         {"-r", "../*.OBJ", "/BAT"},
         {"CLIPPER MAIN"},
         {"../SUB/EVIL.OBJ"},
         true},
        {"a sibling reached by a walk through ..",
         {{"src/MAIN.OBJ"}, {"other/O.OBJ"}},
         "src",
         {"-r", "../*.OBJ", "/BAT"},
         {"CLIPPER MAIN"},
         {"../OTHER/O.OBJ"}},
        // Compared by components: src2 is no directory of src.
        {"a sibling whose name begins with the current one's",
         {{"src/A.OBJ"}, {"src2/B.OBJ"}},
         "src",
         {"-r", "../src2/*.OBJ;*.OBJ", "/BAT"},
         {"CLIPPER A"},
         {"../src2/B.OBJ"}},
    };
    // Each case builds its own sandbox, so the cases neither depend on their order nor need any
    // clearing up between them.
    for (const PlaceCase& c : cases)
        check_places(c);
}
