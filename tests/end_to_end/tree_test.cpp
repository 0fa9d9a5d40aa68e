// Project trees as users keep them: lists across directories, blanks in
// directory names, names the batch file cannot hold, case twins, diagnostics.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "support/fixtures.h"
#include "support/sandbox.h"

using namespace fixture;

namespace {
// An application kept one directory per subsystem, with a library in the
// current directory whose namesake in src holds another module.
void project(const Sandbox& box) {
    box.mkdir("src");
    box.mkdir("lib");
    // The module names tell the files apart in a report. Both libraries called X.LIB would print
    // the same file name from their own directories, but one line ends in SRCX and the other in
    // CWDX.
    box.write("src/main.obj", object("MAIN", "CLIPPER501"));
    box.write("src/X.LIB", object("SRCX", "CLIPPER501"));
    box.write("lib/tools.lib", object("TOOLS", "CLIPPER520"));
    box.write("X.LIB", object("CWDX", "CLIPPER520"));
}

// Binary mode keeps the bytes unchanged, which the copied executable in run_as_nobody needs. A
// file that cannot be opened gives an empty string, not an error.
std::string read_whole_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// Root reads every directory: as root the run is made as nobody, with a copy
// of the tool in `place`, which nobody may run wherever the build lies.
void run_as_nobody(RunOptions& o, const Sandbox& place) {
    // An ordinary user is already held back by permission bits, so the options stay as they are
    // and the build's own tool runs.
    if (geteuid() != 0) return;
    // A failed ASSERT returns from this helper alone, and the test would run on as root. Callers
    // therefore wrap the call in ASSERT_NO_FATAL_FAILURE, which ends the test as well.
    ASSERT_EQ(access("/usr/bin/setpriv", X_OK), 0) << "setpriv is needed to run as nobody";
    // The user and group are both changed and the supplementary groups dropped, because a group
    // left over from root could still open what the test has closed.
    o.wrapper = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    o.tool = place.path("kestrom");
    place.write_text("kestrom", read_whole_file(kestrom_path()));
    chmod(o.tool.c_str(), 0755);
    // Nobody needs search permission on the directory as well as on the tool in it. This sets the
    // mode of `place` anew, so a test that wants another mode on its own tree must pass a
    // different sandbox here.
    chmod(place.dir.c_str(), 0755);
}

// The ':' of every report and summary line stands in one column.
void expect_one_column(const std::string& out) {
    // npos stands for "no line measured yet": the first line with a verdict sets the column and
    // the later ones are held to it.
    std::size_t column = std::string::npos;
    std::size_t at = 0;
    while (at < out.size()) {
        std::size_t end = out.find("\r\n", at);
        std::string line = out.substr(at, end - at);
        at = end + 2;
        // The search takes the last blank before the colon, so padding does not matter.
        // "src/MAIN.OBJ  :5.01" has twelve characters and two blanks, "lib/TOOLS.LIB :" thirteen
        // and one; both give 13.
        std::size_t verdict = line.find(" :");
        // Lines that name neither version, such as blank ones, have no verdict column and are left
        // out of the comparison.
        if (line.find("5.01") == std::string::npos && line.find("5.2") == std::string::npos)
            continue;
        if (verdict == std::string::npos) continue;
        if (column == std::string::npos) column = verdict;
        EXPECT_EQ(verdict, column) << line;
    }
}
} // namespace

// The same tree is searched with differently written lists. The whole output is compared, so the
// order of the patterns, the spelling of directories and the padding are all checked at once.
TEST(Trees, ListsAcrossDirectories) {
    Sandbox box;
    project(box);
    box.mkdir("app");
    struct Case {
        const char* what;
        std::string spec;
        std::string cwd; // below the sandbox
        std::vector<std::string> lines;
    } cases[] = {
        {"two directories",
         "src/*.OBJ;lib/*.LIB",
         "",
         {"src/MAIN.OBJ  :5.01    : MAIN", "lib/TOOLS.LIB :     5.2: TOOLS",
          "lib/TOOLS.LIB : (5.01 OBJs:0)  (5.2 OBJs:1)", ""}},
        // The libraries of the current directory, not their namesake in SRC.
        {"a directory in one pattern only",
         "SRC\\*.OBJ;*.LIB",
         "",
         {"SRC/MAIN.OBJ :5.01    : MAIN", "X.LIB        :     5.2: CWDX",
          "X.LIB        : (5.01 OBJs:0)  (5.2 OBJs:1)", ""}},
        {"the other way round",
         "*.LIB src/*.OBJ",
         "",
         {"X.LIB        :     5.2: CWDX", "X.LIB        : (5.01 OBJs:0)  (5.2 OBJs:1)", "",
          "src/MAIN.OBJ :5.01    : MAIN"}},
        {"relative to the parent",
         "../src/*.OBJ,../lib/*.LIB",
         "app",
         {"../src/MAIN.OBJ  :5.01    : MAIN", "../lib/TOOLS.LIB :     5.2: TOOLS",
          "../lib/TOOLS.LIB : (5.01 OBJs:0)  (5.2 OBJs:1)", ""}},
    };
    for (const Case& c : cases) {
        // An empty cwd means the sandbox itself. The case relative to the parent starts in app,
        // from where ../src and ../lib lead to the same files.
        std::string cwd = c.cwd.empty() ? box.dir : box.path(c.cwd);
        // Directories as written, with the host's own separator.
        RunResult r = run_kestrom({host_dirs(c.spec)}, {cwd});
        std::vector<std::string> lines;
        // The expected lines go through the same conversion as the specification, so one table
        // serves hosts with either separator.
        for (const auto& l : c.lines)
            lines.push_back(host_dirs(l));
        EXPECT_EQ(r.out, banner_text() + dos_lines(lines) + closing_lines()) << c.what;
        EXPECT_EQ(r.status, 0) << c.what;
        EXPECT_EQ(r.err, "") << c.what;
        expect_one_column(r.out);
    }
}

// A drive written before the first pattern must not carry over to the second, which is still
// looked up in the current directory or in the directory it names itself.
TEST(Trees, DriveOfOneSpecificationOnly) {
    Sandbox box;
    project(box);
    if (!testing_windows_build()) {
        // On POSIX a drive names nothing; it no longer reaches the next pattern.
        RunResult r = run_kestrom({"D:*.OBJ;lib/*.LIB"}, {box.dir});
        EXPECT_EQ(r.out, banner_text() +
                             dos_lines({"lib/TOOLS.LIB :     5.2: TOOLS",
                                        "lib/TOOLS.LIB : (5.01 OBJs:0)  (5.2 OBJs:1)", ""}) +
                             closing_lines());
        return;
    }
    // Wine shows the Linux root as drive Z:.
    std::string src = "z:" + box.dir + "/src";
    for (char& c : src)
        if (c == '/') c = '\\';
    // The drive letter is typed small and expected as a capital, while the rest of the directory
    // keeps the spelling it was given. Only the first character is replaced.
    std::string full = "Z" + src.substr(1) + "\\MAIN.OBJ";
    RunResult r = run_kestrom({src + "\\*.OBJ;*.LIB"}, {box.dir});
    // X.LIB has five characters, so full.size() - 5 blanks bring it to the width of the longest
    // path. The blank before the colon is added in the expected lines.
    std::string pad(full.size() - 5, ' ');
    EXPECT_EQ(r.out, banner_text() +
                         dos_lines({full + " :5.01    : MAIN", "X.LIB" + pad + " :     5.2: CWDX",
                                    "X.LIB" + pad + " : (5.01 OBJs:0)  (5.2 OBJs:1)", ""}) +
                         closing_lines());
}

TEST(Trees, BlanksInDirectoryNames) {
    Sandbox box;
    box.mkdir("My Project");
    box.write("My Project/main.obj", object("MAIN", "CLIPPER501"));
    box.mkdir("app");
    box.write("app/A.OBJ", object("A", "CLIPPER520"));
    box.write("B.LIB", object("B", "CLIPPER520"));
    box.write("C.OBJ", object("C", "CLIPPER520"));
    box.mkdir("Such");
    box.write("Such/S.OBJ", object("S", "CLIPPER520"));
    // B.LIB is padded here for a run whose widest path is app/A.OBJ: nine characters plus one make
    // ten, so five blanks follow the five letters. The case with *.OBJ *.LIB has nothing wider
    // than C.OBJ and spells out its own lines.
    const std::string lib_lines =
        dos_lines({"B.LIB     :     5.2: B", "B.LIB     : (5.01 OBJs:0)  (5.2 OBJs:1)", ""});
    struct Case {
        const char* what;
        std::string spec;
        std::string out;
    } cases[] = {
        {"a quoted directory with a blank", "My Project/*.OBJ",
         dos_lines({host_dirs("My Project/MAIN.OBJ :5.01    : MAIN")})},
        {"its full path", box.dir + "/My Project/main.obj",
         dos_lines({host_dirs(box.dir + "/My Project/MAIN.OBJ :5.01    : MAIN")})},
        {"two with blanks between separators", "My Project/*.OBJ;  My Project/*.OBJ ",
         dos_lines({host_dirs("My Project/MAIN.OBJ :5.01    : MAIN"),
                    host_dirs("My Project/MAIN.OBJ :5.01    : MAIN")})},
        {"blanks still separate", "*.OBJ *.LIB",
         dos_lines({"C.OBJ :     5.2: C", "B.LIB :     5.2: B",
                    "B.LIB : (5.01 OBJs:0)  (5.2 OBJs:1)", ""})},
        {"a directory without a blank", "app/*.OBJ *.LIB",
         dos_lines({host_dirs("app/A.OBJ :     5.2: A")}) + lib_lines},
        {"a directory with a blank that does not exist", "No Such/*.OBJ",
         dos_lines({host_dirs("Such/S.OBJ :     5.2: S")})},
    };
    for (const Case& c : cases) {
        RunResult r = run_kestrom({host_dirs(c.spec)}, {box.dir});
        EXPECT_EQ(r.out, banner_text() + c.out + closing_lines()) << c.what;
        EXPECT_EQ(r.status, 0) << c.what;
    }
    // At the prompt the line is one text too, in capitals.
    RunResult typed = run_kestrom({}, {box.dir, "My Project/*.OBJ\n"});
    // The prompt is part of standard output, with the report right after it. The directory shows
    // in the capitals of the typed line, yet My Project is still found on a host that tells case
    // apart.
    EXPECT_EQ(typed.out, banner_text() + "    File Names (wildcards ok): \r\n" +
                             dos_lines({host_dirs("MY PROJECT/MAIN.OBJ :5.01    : MAIN")}) +
                             closing_lines());
}

TEST(Trees, NamesTheBatchFileCannotHoldWhole) {
    Sandbox box;
    // Each name fails for its own reason: nine characters before the extension, a blank, and a
    // second dot.
    const char* left_out[] = {"CUSTOMER1.OBJ", "MY FILE.OBJ", "A.B.OBJ"};
    for (const char* name : left_out)
        box.write(name, object("M", "CLIPPER501"));
    // This is the name CUSTOMER1 would become if cut to eight characters. One CLIPPER CUSTOMER
    // line in the batch file therefore shows that the longer name was left out and not shortened.
    box.write("CUSTOMER.OBJ", object("C", "CLIPPER501"));
    RunResult r =
        run_kestrom({"CUSTOMER1.OBJ;MY FILE.OBJ;A.B.OBJ;CUSTOMER.OBJ", "/BAT"}, {box.dir});
    // "MY FILE.OBJ" is no directory with a blank: the list cuts it in two.
    EXPECT_EQ(r.out, banner_text() +
                         dos_lines({"Creating recompilation batch file: RECOMP.BAT",
                                    "ERROR:Unsafe name left out of batch file CUSTOMER1.OBJ",
                                    "CUSTOMER1.OBJ :5.01    : M",
                                    "ERROR:Unsafe name left out of batch file A.B.OBJ",
                                    "A.B.OBJ       :5.01    : M", "CUSTOMER.OBJ  :5.01    : C"}) +
                         closing_lines());
    // A name left out of the batch file makes the run end with 1, although the files themselves
    // were read and reported.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(box.read("RECOMP.BAT"), batch_of({"CLIPPER CUSTOMER"}));
    // The first batch file is removed so that the next check of RECOMP.BAT can pass only on a file
    // the second run wrote.
    std::remove(box.path("RECOMP.BAT").c_str());
    // A wildcard finds the name with the blank as a directory entry, so no list can cut it. This
    // is how MY FILE.OBJ reaches the batch file check at all.
    RunResult blank = run_kestrom({"*.OBJ", "/BAT"}, {box.dir});
    EXPECT_NE(blank.out.find("ERROR:Unsafe name left out of batch file MY FILE.OBJ\r\n"),
              std::string::npos);
    EXPECT_EQ(box.read("RECOMP.BAT"), batch_of({"CLIPPER CUSTOMER"}));
    EXPECT_EQ(blank.status, 1);
}

TEST(Trees, VersionLine) {
    Sandbox box;
    box.write("A.OBJ", object("A", "CLIPPER501"));
    RunResult r = run_kestrom({"--version"}, {box.dir});
    // The comparison is of the whole output, so neither the banner nor a report of A.OBJ may come
    // with the version.
    EXPECT_EQ(r.out, std::string("Kestrom ") + KESTROM_VERSION + eol());
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
}

TEST(Trees, CaseTwinsEachReadFromTheirOwnBytes) {
    SKIP_ON_WINDOWS("Windows directories hold no case twins");
    // The twin is spelled in two ways, one sorting after main.obj's capitals and one differing
    // from it in every letter. Both are reported as MAIN.OBJ, so the module names and versions
    // alone show that each line came from its own file.
    for (const char* upper : {"main.Obj", "MAIN.OBJ"}) {
        Sandbox box;
        box.write(upper, object("UPPER", "CLIPPER520"));
        box.write("main.obj", object("LOWER", "CLIPPER501"));
        RunResult r = run_kestrom({"*.OBJ"}, {box.dir});
        EXPECT_NE(r.out.find("MAIN.OBJ :     5.2: UPPER\r\n"), std::string::npos) << upper;
        EXPECT_NE(r.out.find("MAIN.OBJ :5.01    : LOWER\r\n"), std::string::npos) << upper;
        EXPECT_EQ(r.status, 0) << upper;
    }
}

TEST(Trees, NameOutsideTheOemCodePage) {
    if (!testing_windows_build()) GTEST_SKIP() << "OEM code pages are Windows'";
    Sandbox box;
    box.write("A.OBJ", object("A", "CLIPPER501"));
    box.write("\xC5\xBB\xC3\xB3\xC5\x82w.OBJ", object("TURTLE", "CLIPPER501")); // Żółw.OBJ
    box.write("Z.OBJ", object("Z", "CLIPPER501"));
    RunResult r = run_kestrom({"A.OBJ;*W.OBJ;Z.OBJ", "/BAT"}, {box.dir});
    // Four blanks after A.OBJ make a field of nine, one more than the widest name. The Polish name
    // therefore counts as eight characters, as shown, and not as the eleven bytes it has in UTF-8.
    EXPECT_NE(r.out.find("A.OBJ    :5.01    : A\r\n"), std::string::npos);
    // Shown as the code page's best fit, read all the same, kept out of the batch file.
    EXPECT_NE(r.out.find("LW.OBJ :5.01    : TURTLE\r\n"), std::string::npos);
    EXPECT_NE(r.out.find("ERROR:Unsafe name left out of batch file "), std::string::npos);
    EXPECT_NE(r.out.find("Z.OBJ    :5.01    : Z\r\n"), std::string::npos);
    EXPECT_EQ(r.out.find("Could not open"), std::string::npos);
    // The name that cannot go into the batch file sets the status to 1. The files before and after
    // it in the list still get their CLIPPER lines.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(box.read("RECOMP.BAT"), batch_of({"CLIPPER A", "CLIPPER Z"}));
}

TEST(Trees, UnreadableDirectoryIsNamedOnStandardError) {
    SKIP_ON_WINDOWS("permission bits are POSIX'");
    // Neither read nor searched; read but not searched, as chmod -R 644 leaves it.
    for (mode_t mode : {mode_t{0}, mode_t{0644}}) {
        Sandbox box;
        box.mkdir("locked");
        box.write("locked/A.OBJ", object("A", "CLIPPER501"));
        box.write("B.OBJ", object("B", "CLIPPER520"));
        // The mode is changed after A.OBJ is in place, since an ordinary user could not create a
        // file in a directory closed like this.
        chmod(box.path("locked").c_str(), mode);
        chmod(box.dir.c_str(), 0755);
        RunOptions o{box.dir};
        ASSERT_NO_FATAL_FAILURE(run_as_nobody(o, box));
        // The directory is met in two ways, named in a pattern and found by the walk. Both must
        // give the same message and still report B.OBJ.
        for (const std::vector<std::string>& args : {std::vector<std::string>{"locked/*.OBJ;B.OBJ"},
                                                     std::vector<std::string>{"/S", "*.OBJ"}}) {
            RunResult r = run_kestrom(args, o);
            EXPECT_EQ(r.out, banner_text() + dos_lines({"B.OBJ :     5.2: B"}) + closing_lines())
                << mode << " " << args[0];
            // With 0644 the names can be listed but the files behind them cannot be reached. The
            // message is the same as for a directory that cannot be listed at all.
            EXPECT_EQ(r.err, "kestrom: cannot read locked: Permission denied\n") << mode;
            // An unreadable directory is told on standard error and does not change the exit
            // status, unlike a file whose reading breaks off.
            EXPECT_EQ(r.status, 0) << mode;
        }
    }
}

TEST(Trees, ShortReadIsNamedOnStandardError) {
    SKIP_ON_WINDOWS("the fault interposer is a POSIX preload");
    Sandbox box;
    // The filler puts 307,200 bytes between the two modules. The read that falls short comes after
    // ONE has been seen and before TWO, so the report shows how far the scan got.
    box.write("A.LIB", cat({theadr("ONE"), bytes("CLIPPER501"), filler(300 * 1024), theadr("TWO"),
                            bytes("CLIPPER520")}));
    RunOptions o{box.dir};
    // The second pread of the run is the one that falls short. The last variable is for builds
    // with AddressSanitizer, whose runtime otherwise refuses to start when another preloaded
    // library comes before it.
    o.env = {"FAULT_PREAD_NTH=2", "FAULT_PREAD_MODE=short",
             std::string("LD_PRELOAD=") + FAULT_PRELOAD, "ASAN_OPTIONS=verify_asan_link_order=0"};
    RunResult r = run_kestrom({"A.LIB"}, o);
    // What was found before the short read is still reported, with its summary: one 5.01 module,
    // and no trace of TWO.
    EXPECT_EQ(r.out,
              banner_text() +
                  dos_lines({"A.LIB :5.01    : ONE", "A.LIB : (5.01 OBJs:1)  (5.2 OBJs:0)", ""}) +
                  closing_lines());
    EXPECT_EQ(r.err,
              "kestrom: could not read A.LIB: the file ended before the size it had when opened\n");
    EXPECT_EQ(r.status, 1);
}

TEST(Trees, FileGrowingWhileScannedIsReadToItsSizeAtOpen) {
    SKIP_ON_WINDOWS("needs a sparse file grown from outside during the scan");
    Sandbox box;
    omf::Module first{"FIRST", 501, 10, {"FIRST"}, true, false, 500, 1, 3};
    // The size is 2 to the power of 31, or 2,147,483,648 bytes, nearly all of it a hole. It keeps
    // the scan busy long enough for the append to fall inside it without filling the disk.
    box.write_sparse("GROW.LIB", omf::module(first), off_t{1} << 31);
    omf::Bytes later = object("LATER", "CLIPPER520");
    // Appended once the scan has begun: the first module's line is out.
    auto grow = [&](int) {
        // O_APPEND puts the module behind the two gigabytes, past the size the file had when it
        // was opened.
        int g = open(box.path("GROW.LIB").c_str(), O_WRONLY | O_APPEND);
        ssize_t n = write(g, later.data(), later.size());
        (void)n;
        close(g);
    };
    // The callback is tied to the first module's line on the screen. Appending before the start
    // would make LATER part of the size at open, and the test would prove nothing.
    PtyRun r =
        run_in_pty({"GROW.LIB"}, box.dir, {{"GROW.LIB :5.01    : FIRST", "", 0, grow}}, false);
    EXPECT_EQ(r.status, 0);
    // LATER is a 5.2 module, so reading past the size at open would show in the second count as
    // well as in a line of its own.
    EXPECT_NE(r.screen.find("GROW.LIB : (5.01 OBJs:1)  (5.2 OBJs:0)"), std::string::npos);
    EXPECT_EQ(r.screen.find("LATER"), std::string::npos);
}

TEST(Trees, ReportAppendedToAMatchedFileDoesNotFeedItself) {
    Sandbox box;
    // An en dash is E2 80 93 in UTF-8: each report line would add a header
    // byte and a marker to the file it is appended to.
    std::string dir = testing_windows_build() ? "aCLIPPER501"
                                              : "a\xE2\x80\x93"
                                                "CLIPPER501";
    box.mkdir(dir);
    box.write(dir + "/A.OBJ", object("A", "CLIPPER501"));
    box.write(dir + "/Z.OBJ", object("Z", "CLIPPER520"));
    // The content is kept from before the run, because the run's own output is about to be added
    // to the same file.
    const std::string before = box.read(dir + "/Z.OBJ");
    RunOptions o{box.dir};
    // Z.OBJ is both a file the pattern matches and the place where the report goes. It must be
    // recognised as the tool's own output and passed over, and A.OBJ still reported.
    o.stdout_path = box.path(dir + "/Z.OBJ");
    o.stdout_append = true;
    // The pattern is given with its full path so that the directory's name, marker included,
    // stands in each report line that reaches Z.OBJ.
    const std::string where = host_dirs(box.path(dir) + "/");
    RunResult r = run_kestrom({where + "*.OBJ"}, o);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "kestrom: " + where +
                         "Z.OBJ: passed over, it is the tool's own standard output" + eol());
    std::string grown = box.read(dir + "/Z.OBJ");
    // This has to hold before the next check: substr throws if the file has become shorter than it
    // was, and the remainder is the report only if the old bytes still stand in front.
    ASSERT_EQ(grown.substr(0, before.size()), before);
    EXPECT_EQ(grown.substr(before.size()),
              banner_text() + dos_lines({where + "A.OBJ :5.01    : A"}) + closing_lines());
}

namespace {
// A project kept in git: objects at the top and three levels below, a
// directory whose name comes before the top's files, libraries beside the
// objects, and the repository's own directory.
struct TreeFile {
    // The spelling on disk, in mixed case on purpose: src/zed.obj is expected in the report as
    // SRC/ZED.OBJ.
    const char* path;
    const char* module;
    const char* marker;
};
// aaa sorts before MAIN.OBJ, which tells a walk that takes files first from one that sorts files
// and directories together. .git/G.OBJ is matched by *.OBJ and must still not appear in a report.
const TreeFile project_files[] = {
    {"MAIN.OBJ", "MAIN", "CLIPPER501"},
    {"util.obj", "UTIL", "CLIPPER520"},
    {"aaa/Q.OBJ", "Q", "CLIPPER501"},
    {"src/zed.obj", "ZED", "CLIPPER520"},
    {"src/A.OBJ", "A", "CLIPPER501"},
    {"src/sub/DEEP.OBJ", "DEEP", "CLIPPER501"},
    {"src/sub/deeper/x.obj", "X", "CLIPPER520"},
    {"src/LIB/T.LIB", "T", "CLIPPER501"},
    {"lib/TOOLS.LIB", "TOOLS", "CLIPPER520"},
    {".git/G.OBJ", "G", "CLIPPER501"},
};

// Written first to last or last to first: the directories and their entries
// come into being in two different orders.
void make_project(const Sandbox& box, bool reversed) {
    std::vector<TreeFile> files(std::begin(project_files), std::end(project_files));
    if (reversed) std::reverse(files.begin(), files.end());
    for (const TreeFile& f : files) {
        std::string path = f.path;
        // In reversed order src/LIB is asked for before src exists, and src is asked for again
        // later. This relies on mkdir making the parents and accepting a directory that is already
        // there.
        if (path.find('/') != std::string::npos) box.mkdir(path.substr(0, path.rfind('/')));
        box.write(path, object(f.module, f.marker));
    }
}

struct Reported {
    std::string path; // '/' between directories
    // Chooses the column of the verdict and, for a library, which of its two counts is 1.
    bool is_501;
    std::string module;
};

// The report of one module per file: each line's path in a field as wide as
// the longest path of the run, and a library's summary after its module.
std::string report_of(const std::vector<Reported>& files) {
    // The width is taken over the whole run before a line is written, so a long path at the end
    // widens the first line too.
    std::size_t width = 0;
    for (const Reported& f : files)
        width = std::max(width, f.path.size());
    std::vector<std::string> lines;
    for (const Reported& f : files) {
        // With SRC/SUB/DEEPER/X.OBJ, twenty characters, as the widest path, MAIN.OBJ gets 20 + 1 -
        // 8 = 13 blanks and the colon follows at offset 21. The length is taken before host_dirs,
        // which exchanges separators one for one.
        std::string field = host_dirs(f.path) + std::string(width + 1 - f.path.size(), ' ');
        lines.push_back(field + (f.is_501 ? ":5.01    : " : ":     5.2: ") + f.module);
        // The size is tested first because substr would throw on a path shorter than four
        // characters. The extension is compared in capitals, which is how the expected paths are
        // written.
        if (f.path.size() > 4 && f.path.substr(f.path.size() - 4) == ".LIB") {
            lines.push_back(field + ": (5.01 OBJs:" + (f.is_501 ? "1" : "0") +
                            ")  (5.2 OBJs:" + (f.is_501 ? "0" : "1") + ")");
            lines.push_back("");
        }
    }
    return dos_lines(lines);
}

// The expected walk of *.OBJ from the top: MAIN and UTIL come before AAA, since a directory's
// files precede its subdirectories. SRC/LIB holds no object and leaves no line.
const std::vector<Reported> objects_walked = {
    {"MAIN.OBJ", true, "MAIN"},
    {"UTIL.OBJ", false, "UTIL"},
    {"AAA/Q.OBJ", true, "Q"},
    {"SRC/A.OBJ", true, "A"},
    {"SRC/ZED.OBJ", false, "ZED"},
    {"SRC/SUB/DEEP.OBJ", true, "DEEP"},
    {"SRC/SUB/DEEPER/X.OBJ", false, "X"},
};

// The first list is taken by value, so objects_walked itself stays unchanged when it is extended.
// Order is kept and nothing is sorted or merged, as patterns report one after the other.
std::vector<Reported> plus(std::vector<Reported> a, const std::vector<Reported>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
} // namespace

TEST(Trees, WholeTreeInTheOrderOfDirS) {
    Sandbox box;
    // Files are created last to first, so a walk that reported in order of creation would fail
    // here.
    make_project(box, true);
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::vector<Reported> files;
    } cases[] = {
        // Each directory's files, then its subdirectories, each in name order.
        {"objects below", {"/S", "*.OBJ"}, objects_walked},
        {"each pattern walks the tree in its turn",
         {"*.OBJ;*.LIB", "/s"},
         plus(objects_walked, {{"LIB/TOOLS.LIB", false, "TOOLS"}, {"SRC/LIB/T.LIB", true, "T"}})},
        // The widest path is the second pattern's: the first pass measures both.
        {"libraries first",
         {"*.LIB;*.OBJ", "/S"},
         plus({{"LIB/TOOLS.LIB", false, "TOOLS"}, {"SRC/LIB/T.LIB", true, "T"}}, objects_walked)},
        {"below a pattern's own directory",
         {"src/*.OBJ", "-r"},
         {{"src/A.OBJ", true, "A"},
          {"src/ZED.OBJ", false, "ZED"},
          {"src/SUB/DEEP.OBJ", true, "DEEP"},
          {"src/SUB/DEEPER/X.OBJ", false, "X"}}},
        {"a library below only", {"--recursive", "T.LIB"}, {{"SRC/LIB/T.LIB", true, "T"}}},
        {"without the switch, the top alone",
         {"*.OBJ"},
         {{"MAIN.OBJ", true, "MAIN"}, {"UTIL.OBJ", false, "UTIL"}}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args;
        // The first character decides: /S would turn into \\S where the host's separator is a
        // backslash. -r and --recursive hold no slash, so conversion leaves them alone.
        for (const std::string& a : c.args)
            args.push_back(a[0] == '/' ? a : host_dirs(a)); // a switch stays
        // The threads follow the walk's order: one or eight, the same bytes.
        for (int threads : {1, 8}) {
            RunOptions o{box.dir};
            o.env = {"KESTROM_THREADS=" + std::to_string(threads)};
            RunResult r = run_kestrom(args, o);
            EXPECT_EQ(r.out, banner_text() + report_of(c.files) + closing_lines())
                << c.what << ", " << threads << " threads";
            EXPECT_EQ(r.err, "") << c.what;
            EXPECT_EQ(r.status, 0) << c.what;
        }
    }
}

TEST(Trees, OneTreeOneReportWhateverTheOrderOfCreationOrTheFileSystem) {
    // The empty string stands for the sandbox's usual place. Where /dev/shm is absent or not
    // writable the test still compares two orders of creation, on one file system.
    std::vector<std::string> parents = {""};
    // tmpfs lists in the reverse order of creation, ext4 in its hash order.
    struct stat st;
    if (!testing_windows_build() && stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode) &&
        access("/dev/shm", W_OK) == 0)
        parents.push_back("/dev/shm");
    std::vector<std::string> reports;
    for (const std::string& parent : parents) {
        for (bool reversed : {false, true}) {
            Sandbox box(parent);
            make_project(box, reversed);
            RunResult r = run_kestrom({"/S", "*.OBJ;*.LIB"}, {box.dir});
            EXPECT_EQ(r.status, 0);
            reports.push_back(r.out);
        }
    }
    // Comparing the runs with each other shows a dependence on order or file system directly,
    // whatever the right report may be.
    for (const std::string& report : reports)
        EXPECT_EQ(report, reports.front());
    // Equal reports could still be wrong in the same way, so one of them is also held to the exact
    // text.
    EXPECT_EQ(reports.front(),
              banner_text() +
                  report_of(plus(objects_walked, {{"LIB/TOOLS.LIB", false, "TOOLS"},
                                                  {"SRC/LIB/T.LIB", true, "T"}})) +
                  closing_lines());
}

TEST(Trees, CaseTwinsInTheOrderOfTheirOwnBytes) {
    SKIP_ON_WINDOWS("Windows directories hold no case twins");
    Sandbox box;
    // The twins are created in the opposite order to the one expected. Capitals have the smaller
    // byte values, 41 against 61 for A and a, so MAIN.OBJ comes before Main.obj, and that before
    // main.obj.
    box.write("main.obj", object("LOWER", "CLIPPER520"));
    box.write("Main.obj", object("MIXED", "CLIPPER520"));
    box.write("MAIN.OBJ", object("UPPER", "CLIPPER520"));
    box.write("B.OBJ", object("B", "CLIPPER520"));
    RunResult r = run_kestrom({"*.OBJ"}, {box.dir});
    EXPECT_EQ(r.out, banner_text() +
                         dos_lines({"B.OBJ    :     5.2: B", "MAIN.OBJ :     5.2: UPPER",
                                    "MAIN.OBJ :     5.2: MIXED", "MAIN.OBJ :     5.2: LOWER"}) +
                         closing_lines());
}

TEST(Trees, WalkNeverEntersHiddenLinkedOrLoopingDirectories) {
    SKIP_ON_WINDOWS("symbolic links and permission bits are POSIX'");
    // A second sandbox serves as the target of a link that leads out of the tree, and holds
    // nobody's copy of the tool.
    Sandbox outside;
    outside.write("O.OBJ", object("OUTSIDE", "CLIPPER501"));
    Sandbox box;
    box.write("A.OBJ", object("A", "CLIPPER501"));
    box.mkdir(".git");
    box.write(".git/G.OBJ", object("GIT", "CLIPPER501"));
    box.mkdir("a");
    box.write("a/B.OBJ", object("B", "CLIPPER501"));
    // The target is read from the directory a, so the link leads back to the top of the sandbox.
    // Following it would report A/LOOP/A.OBJ, then the same again one level deeper.
    ASSERT_EQ(symlink("..", box.path("a/loop").c_str()), 0);
    ASSERT_EQ(symlink(outside.dir.c_str(), box.path("linked").c_str()), 0);
    box.mkdir("locked");
    box.write("locked/L.OBJ", object("LOCKED", "CLIPPER501"));
    // zz comes after locked in name order, so its line shows that the walk went on after the
    // directory it could not read.
    box.mkdir("zz");
    box.write("zz/Z.OBJ", object("Z", "CLIPPER501"));
    chmod(box.path("locked").c_str(), 0);
    // The batch file is written by whoever runs the tool.
    chmod(box.dir.c_str(), 0777);
    RunOptions o{box.dir};
    // The tool's copy goes into outside because run_as_nobody sets its directory to 0755. Given
    // box, it would take back the write permission that RECOMP.BAT needs.
    ASSERT_NO_FATAL_FAILURE(run_as_nobody(o, outside));
    RunResult r = run_kestrom({"/S", "*.OBJ", "/BAT"}, o);
    EXPECT_EQ(r.out, banner_text() +
                         dos_lines({"Creating recompilation batch file: RECOMP.BAT",
                                    "A.OBJ    :5.01    : A", "A/B.OBJ  :5.01    : B",
                                    "ZZ/Z.OBJ :5.01    : Z"}) +
                         closing_lines());
    // The directory that cannot be listed is told where the walk met it, and
    // the walk goes on.
    EXPECT_EQ(r.err, "kestrom: cannot read locked: Permission denied\n");
    EXPECT_EQ(r.status, 0);
    // Each directory is entered with CD and left with CD .. before the next one, so the commands
    // of ZZ start from the top again and not from A.
    EXPECT_EQ(box.read("RECOMP.BAT"),
              batch_of({"CLIPPER A", "CD A", "CLIPPER B", "CD ..", "CD ZZ", "CLIPPER Z", "CD .."}));
}

TEST(Trees, WalkNeverEntersAHiddenDirectoryOnWindows) {
    if (!testing_windows_build()) GTEST_SKIP() << "the hidden attribute is Windows'";
    Sandbox box;
    for (const char* dir : {"hid", "vis", ".dot"}) {
        box.mkdir(dir);
        // The second letter names the file, because the first of .dot is its dot: hid and vis both
        // hold I.OBJ, and .dot holds D.OBJ. The module carries the directory's name and tells them
        // apart.
        box.write(std::string(dir) + "/" + char(std::toupper(dir[1])) + ".OBJ",
                  object(dir, "CLIPPER501"));
    }
    RunOptions o{box.dir};
    // The fixture's runner is borrowed to start cmd instead of the tool, in the sandbox, so that
    // attrib can set the hidden attribute.
    o.tool = "cmd";
    RunResult hidden = run_kestrom({"/c", "attrib", "+h", "hid"}, o);
    // Without the attribute hid would be an ordinary directory, and the report below would fail
    // for a reason that has nothing to do with the walk.
    ASSERT_EQ(hidden.status, 0) << hidden.out << hidden.err;
    RunResult r = run_kestrom({"/S", "*.OBJ"}, {box.dir});
    EXPECT_EQ(r.out, banner_text() + dos_lines({"VIS\\I.OBJ :5.01    : vis"}) + closing_lines());
    EXPECT_EQ(r.status, 0);
}

TEST(Trees, BackslashOrColonInsideAPosixNameIsNoDirectory) {
    SKIP_ON_WINDOWS("Windows names hold no backslash or colon");
    Sandbox box;
    // The first name holds a single backslash on disk. On a POSIX host both characters are
    // ordinary parts of a file name, and SL.OBJ and LON.OBJ are other files.
    for (const char* name : {"back\\sl.OBJ", "co:lon.OBJ", "GOOD.OBJ"})
        box.write(name, object("M", "CLIPPER501"));
    // Namesakes of the wrong base names: a line for them would compile these.
    box.write("SL.OBJ", object("SL", "CLIPPER520"));
    box.write("LON.OBJ", object("LON", "CLIPPER520"));
    RunResult r = run_kestrom({"*.OBJ", "/BAT"}, {box.dir});
    EXPECT_EQ(r.out, banner_text() +
                         dos_lines({"Creating recompilation batch file: RECOMP.BAT",
                                    "ERROR:Unsafe name left out of batch file BACK\\SL.OBJ",
                                    "BACK\\SL.OBJ :5.01    : M",
                                    "ERROR:Unsafe name left out of batch file CO:LON.OBJ",
                                    "CO:LON.OBJ  :5.01    : M", "GOOD.OBJ    :5.01    : M",
                                    "LON.OBJ     :     5.2: LON", "SL.OBJ      :     5.2: SL"}) +
                         closing_lines());
    EXPECT_EQ(r.status, 1);
    // SL and LON are 5.2 modules and need no recompiling. A line for either could come only from
    // cutting the odd names at the backslash or the colon.
    EXPECT_EQ(box.read("RECOMP.BAT"), batch_of({"CLIPPER GOOD"}));
}

TEST(Trees, PathLongerThanTheHostTakesIsScannedFromItsDirectory) {
    SKIP_ON_WINDOWS("the limit tested is PATH_MAX of 4,096 bytes");
    Sandbox box;
    // Directories of 200 bytes a name down to a path of about 4,000 bytes; in
    // the last, a file whose full path is over 4,096 and one whose path is not.
    std::string dir;
    // Twenty names of 200 bytes and nineteen slashes make 4,019 bytes. The last letter runs from a
    // to t, so the names differ, and 200 stays below the usual limit of 255 for one name.
    for (int i = 0; i < 20; ++i)
        dir += (dir.empty() ? "" : "/") + std::string(199, 'd') + char('a' + i);
    box.mkdir(dir);
    // The directory must itself stay within reach of a plain open, and S.OBJ with its slash must
    // still fit below the limit.
    ASSERT_LT(dir.size(), 4096u - 20);
    int fd = open(box.path(dir).c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    // 124 bytes here and a slash take the path to 4,019 + 1 + 124 = 4,144, over the limit, while
    // S.OBJ ends at 4,025.
    const std::string long_name = std::string(120, 'L') + ".OBJ";
    for (const std::string& name : {long_name, std::string("S.OBJ")}) {
        omf::Bytes b = object(name.substr(0, 1), "CLIPPER501");
        // The long file cannot be created by its full path, which the system would refuse. openat
        // takes the bare name and starts from the directory's descriptor.
        int f = openat(fd, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(f, 0);
        ASSERT_EQ(write(f, b.data(), b.size()), static_cast<ssize_t>(b.size()));
        close(f);
    }
    close(fd);
    box.write("Z.OBJ", object("Z", "CLIPPER520"));
    RunResult r = run_kestrom({dir + "/*.OBJ;Z.OBJ"}, {box.dir});
    // The long one is opened from its directory's descriptor, its 5.01 code
    // examined, and its path widens the field like any other.
    const std::string widest = dir + "/" + long_name;
    // Guards the test's own arithmetic: with a shorter path the case would pass without reaching
    // the limit.
    ASSERT_GT(widest.size(), 4096u);
    auto padded = [&](const std::string& path) {
        // The widest path gets one blank and Z.OBJ gets 4,144 + 1 - 5 = 4,140.
        return path + std::string(widest.size() + 1 - path.size(), ' ');
    };
    EXPECT_EQ(r.out, banner_text() +
                         dos_lines({padded(widest) + ":5.01    : L",
                                    padded(dir + "/S.OBJ") + ":5.01    : S",
                                    padded("Z.OBJ") + ":     5.2: Z"}) +
                         closing_lines());
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
}

TEST(Trees, ReadOnlyFilesPassedOverAreCounted) {
    // A name or pattern left without a file because of read-only ones gets its own line with their
    // number, and a total for the run follows. Where an ordinary file matched too, as with *.OBJ
    // beside A.OBJ, the total stands alone.
    struct Case {
        const char* what;
        std::vector<std::string> read_only;
        std::vector<std::string> ordinary;
        std::vector<std::string> args;
        std::vector<std::string> report;
        std::string err;
    } cases[] = {
        {"alone",
         {"MAIN.OBJ"},
         {},
         {"MAIN.OBJ"},
         {},
         "kestrom: no file matches MAIN.OBJ (1 read-only file passed over, as DOS does)\n"
         "kestrom: 1 read-only file passed over, as DOS does"},
        {"beside ordinary ones",
         {"R1.OBJ", "R2.OBJ"},
         {"A.OBJ"},
         {"*.OBJ"},
         {"A.OBJ :5.01    : A"},
         "kestrom: 2 read-only files passed over, as DOS does"},
        {"a whole tree of them",
         {"src/R1.OBJ", "src/sub/R2.OBJ", "R3.OBJ"},
         {},
         {"/S", "*.OBJ"},
         {},
         "kestrom: no file matches *.OBJ (3 read-only files passed over, as DOS does)\n"
         "kestrom: 3 read-only files passed over, as DOS does"},
        {"the reason one name matched nothing",
         {"B.OBJ"},
         {"A.OBJ"},
         {"A.OBJ;B.OBJ"},
         {"A.OBJ :5.01    : A"},
         "kestrom: no file matches B.OBJ (1 read-only file passed over, as DOS does)\n"
         "kestrom: 1 read-only file passed over, as DOS does"},
    };
    for (const Case& c : cases) {
        Sandbox box;
        for (const std::string& name : c.ordinary)
            box.write(name, object(name.substr(0, 1), "CLIPPER501"));
        for (const std::string& name : c.read_only) {
            if (name.find('/') != std::string::npos) box.mkdir(name.substr(0, name.rfind('/')));
            box.write(name, object("R", "CLIPPER501"));
            // The mode comes after the write, since an ordinary user could not open a 0444 file
            // for writing.
            chmod(box.path(name).c_str(), 0444);
        }
        for (int threads : {1, 8}) {
            RunOptions o{box.dir};
            o.env = {"KESTROM_THREADS=" + std::to_string(threads)};
            RunResult r = run_kestrom(c.args, o);
            EXPECT_EQ(r.out, banner_text() + dos_lines(c.report) + closing_lines()) << c.what;
            // The count is expected to be the same with one thread and with eight, and to appear
            // once for the run.
            EXPECT_EQ(r.err, host_lines(c.err)) << c.what << ", " << threads << " threads";
            EXPECT_EQ(r.status, 0) << c.what;
        }
    }
}

TEST(Trees, LinkToAReadOnlyFileIsCountedAsOne) {
    SKIP_ON_WINDOWS("symbolic links are POSIX'");
    Sandbox box;
    box.write("A.OBJ", object("A", "CLIPPER501"));
    // The extension keeps the target itself out of *.OBJ, so the one file counted can only be the
    // link L.OBJ.
    box.write("R.DAT", object("R", "CLIPPER501"));
    chmod(box.path("R.DAT").c_str(), 0444);
    ASSERT_EQ(symlink("R.DAT", box.path("L.OBJ").c_str()), 0);
    for (int threads : {1, 8}) {
        RunOptions o{box.dir};
        o.env = {"KESTROM_THREADS=" + std::to_string(threads)};
        RunResult r = run_kestrom({"*.OBJ"}, o);
        EXPECT_EQ(r.out, banner_text() + dos_lines({"A.OBJ :5.01    : A"}) + closing_lines());
        EXPECT_EQ(r.err, "kestrom: 1 read-only file passed over, as DOS does\n") << threads;
    }
}

TEST(Trees, ReadOnlyAttributeSetOnWindows) {
    if (!testing_windows_build()) GTEST_SKIP() << "attrib is Windows'";
    Sandbox box;
    box.write("A.OBJ", object("A", "CLIPPER501"));
    box.write("R.OBJ", object("R", "CLIPPER501"));
    RunOptions o{box.dir};
    o.tool = "cmd";
    RunResult set = run_kestrom({"/c", "attrib", "+r", "R.OBJ"}, o);
    // If attrib failed, R.OBJ would be examined like A.OBJ, so the test stops here with the
    // command's own output.
    ASSERT_EQ(set.status, 0) << set.out << set.err;
    RunResult r = run_kestrom({"*.OBJ"}, {box.dir});
    EXPECT_EQ(r.out, banner_text() + dos_lines({"A.OBJ :5.01    : A"}) + closing_lines());
    EXPECT_EQ(r.err, "kestrom: 1 read-only file passed over, as DOS does\r\n");
    // --read-only examines it, and --check then passes over nothing.
    RunResult examined = run_kestrom({"--check", "--read-only", "*.OBJ"}, {box.dir});
    EXPECT_EQ(examined.out, banner_text() +
                                dos_lines({"A.OBJ :5.01    : A", "R.OBJ :5.01    : R"}) +
                                closing_lines());
    EXPECT_EQ(examined.err, "");
    EXPECT_EQ(examined.status, 3);
}

TEST(Trees, NameWithoutWildcardsThatMatchedNothingIsToldAtTheEnd) {
    // The messages follow the order of the list and concern names without wildcards. If nothing in
    // the list matched, a single message quotes the whole list, its patterns included.
    struct Case {
        const char* what;
        std::vector<std::string> files;
        std::string spec;
        std::vector<std::string> report;
        std::string err;
    } cases[] = {
        // The default extension goes to the end of the whole list: MAIN names
        // a file without one.
        {"the default extension on the last name only",
         {"MAIN.OBJ", "UTIL.OBJ"},
         "MAIN;UTIL",
         {"UTIL.OBJ :     5.2: UTIL"},
         "kestrom: no file matches MAIN"},
        {"both found",
         {"MAIN.OBJ", "UTIL.OBJ"},
         "MAIN.OBJ;UTIL.OBJ",
         {"MAIN.OBJ :     5.2: MAIN", "UTIL.OBJ :     5.2: UTIL"},
         ""},
        {"one missing, told in the list's order",
         {"UTIL.OBJ"},
         "NONE.OBJ;UTIL.OBJ;MAIN.OBJ",
         {"UTIL.OBJ :     5.2: UTIL"},
         "kestrom: no file matches NONE.OBJ\nkestrom: no file matches MAIN.OBJ"},
        {"a pattern that matches nothing is no mistake",
         {"MAIN.OBJ"},
         "*.OBJ;*.LIB",
         {"MAIN.OBJ :     5.2: MAIN"},
         ""},
        {"the whole list matched nothing",
         {},
         "MAIN.OBJ;*.LIB",
         {},
         "kestrom: no file matches MAIN.OBJ;*.LIB"},
    };
    for (const Case& c : cases) {
        Sandbox box;
        for (const std::string& name : c.files)
            box.write(name, object(name.substr(0, 4), "CLIPPER520"));
        RunResult r = run_kestrom({c.spec}, {box.dir});
        EXPECT_EQ(r.out, banner_text() + dos_lines(c.report) + closing_lines()) << c.what;
        // host_lines supplies the last line end, which the table leaves out. An empty expectation
        // is compared as it is, so that it means no output at all.
        EXPECT_EQ(r.err, c.err.empty() ? c.err : host_lines(c.err)) << c.what;
        EXPECT_EQ(r.status, 0) << c.what;
    }
}

TEST(Trees, ExcludedOrTooDeepDirectoriesAreNotSearched) {
    Sandbox box;
    make_project(box, false);
    // The parts are joined in the order of the walk: top, then AAA, then SRC. Each case names the
    // parts that remain, and report_of works out the field width from those alone.
    const std::vector<Reported> top = {{"MAIN.OBJ", true, "MAIN"}, {"UTIL.OBJ", false, "UTIL"}};
    const std::vector<Reported> src = {{"SRC/A.OBJ", true, "A"}, {"SRC/ZED.OBJ", false, "ZED"}};
    const std::vector<Reported> q = {{"AAA/Q.OBJ", true, "Q"}};
    // Excluding src leaves out SRC/SUB and what lies below as well. Depth 0 is the starting
    // directory and depth 1 adds AAA and SRC but not SRC/SUB. Of two depths the last counts, and
    // one with more digits than a 64-bit number holds sets no limit here.
    struct Case {
        std::vector<std::string> args;
        std::vector<Reported> files;
    } cases[] = {
        // A name in any case, at any level, with wildcards; the forms of the option.
        {{"/S", "*.OBJ", "--exclude", "src"}, plus(top, q)},
        {{"/S", "*.OBJ", "--exclude=SUB"}, plus(plus(top, q), src)},
        {{"/S", "*.OBJ", "--exclude-dir", "s*/"}, plus(top, q)},
        // DEEP.OBJ is a file, not a directory the name could leave out.
        {{"-r", "*.OBJ", "--exclude", "aaa", "--exclude", "DEEP*"},
         plus(plus(top, src), {{"SRC/SUB/DEEP.OBJ", true, "DEEP"}})},
        {{"/S", "*.OBJ", "--max-depth", "0"}, top},
        {{"/S", "*.OBJ", "--max-depth=1"}, plus(plus(top, q), src)},
        {{"/S", "*.OBJ", "--max-depth", "9", "--max-depth", "1"}, plus(plus(top, q), src)},
        {{"/S", "*.OBJ", "--max-depth", "99999999999999999999999"}, objects_walked},
        // The depth counts from each pattern's own directory.
        {{"src/*.OBJ", "-r", "--max-depth", "1"},
         {{"src/A.OBJ", true, "A"},
          {"src/ZED.OBJ", false, "ZED"},
          {"src/SUB/DEEP.OBJ", true, "DEEP"}}},
        // Without the walk they change nothing.
        {{"*.OBJ", "--exclude", "src", "--max-depth", "0"}, top},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args;
        for (const std::string& a : c.args)
            args.push_back(a[0] == '/' || a[0] == '-' ? a : host_dirs(a));
        std::string what;
        for (const std::string& a : c.args)
            what += a + " ";
        for (int threads : {1, 8}) {
            RunOptions o{box.dir};
            o.env = {"KESTROM_THREADS=" + std::to_string(threads)};
            RunResult r = run_kestrom(args, o);
            EXPECT_EQ(r.out, banner_text() + report_of(c.files) + closing_lines())
                << what << threads << " threads";
            EXPECT_EQ(r.err, "") << what;
            EXPECT_EQ(r.status, 0) << what;
        }
    }
}

TEST(Trees, ExcludedDirectoryIsNeverOpened) {
    SKIP_ON_WINDOWS("case twins and permission bits are POSIX'");
    Sandbox outside;
    Sandbox box;
    box.write("A.OBJ", object("A", "CLIPPER520"));
    // OLD and Old are two directories that one --exclude old must both leave out. new is the
    // control: its line shows that the walk still enters what is not excluded.
    for (const char* dir : {"OLD", "Old", "locked", "new"}) {
        box.mkdir(dir);
        // The module keeps the directory's spelling while the path is shown in capitals, so if a
        // twin were entered its line would tell which one.
        box.write(std::string(dir) + "/" + dir + ".OBJ", object(dir, "CLIPPER501"));
    }
    chmod(box.path("locked").c_str(), 0);
    chmod(box.dir.c_str(), 0755);
    RunOptions o{box.dir};
    ASSERT_NO_FATAL_FAILURE(run_as_nobody(o, outside));
    const std::string report =
        banner_text() + dos_lines({"A.OBJ       :     5.2: A", "NEW/NEW.OBJ :5.01    : new"}) +
        closing_lines();
    struct Case {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        // Without the option the directory is met and told of: the fixture holds.
        {{"/S", "*.OBJ", "--exclude", "old"}, "kestrom: cannot read locked: Permission denied\n"},
        {{"/S", "*.OBJ", "--exclude", "old", "--exclude", "LOCKED"}, ""},
    };
    for (const Case& c : cases) {
        for (int threads : {1, 8}) {
            // Only the environment changes between runs. The wrapper and tool that run_as_nobody
            // put into these options must stay for the following ones.
            o.env = {"KESTROM_THREADS=" + std::to_string(threads)};
            RunResult r = run_kestrom(c.args, o);
            const std::string what = c.args.back() + ", " + std::to_string(threads) + " threads";
            // Neither twin of the excluded name is entered.
            EXPECT_EQ(r.out, report) << what;
            EXPECT_EQ(r.err, c.err) << what;
            EXPECT_EQ(r.status, 0) << what;
        }
    }
}

TEST(Trees, BadValuesOfTheWalkOptionsRunNothing) {
    Sandbox box;
    box.write("A.OBJ", object("A", "CLIPPER501"));
    // A missing value is reported like an empty one, and --exclude-dir is named as --exclude. In
    // "--max-depth -1" the -1 is taken as the value and refused, not read as another switch.
    struct Case {
        std::vector<std::string> args;
        std::string line;
    } cases[] = {
        {{"/S", "*.OBJ", "--exclude", "src/old"},
         "kestrom: --exclude takes a directory name: src/old"},
        {{"/S", "--exclude=a\\b", "*.OBJ"}, "kestrom: --exclude takes a directory name: a\\b"},
        {{"/S", "*.OBJ", "--exclude-dir="}, "kestrom: --exclude takes a directory name: "},
        {{"/S", "*.OBJ", "--exclude"}, "kestrom: --exclude takes a directory name: "},
        {{"/S", "*.OBJ", "--max-depth", "-1"}, "kestrom: --max-depth needs a number: -1"},
        {{"/S", "*.OBJ", "--max-depth=1.5"}, "kestrom: --max-depth needs a number: 1.5"},
        {{"/S", "*.OBJ", "--max-depth", "two"}, "kestrom: --max-depth needs a number: two"},
        // Also without the walk, which they would not change.
        {{"*.OBJ", "--max-depth"}, "kestrom: --max-depth needs a number: "},
    };
    for (const Case& c : cases) {
        RunResult r = run_kestrom(c.args, {box.dir});
        // Even the banner is absent although A.OBJ would match, so the options are checked before
        // output begins.
        EXPECT_EQ(r.out, "") << c.line;
        EXPECT_EQ(r.err, host_lines(c.line + "\nkestrom: see kestrom --help")) << c.line;
        EXPECT_EQ(r.status, 1) << c.line;
    }
}
