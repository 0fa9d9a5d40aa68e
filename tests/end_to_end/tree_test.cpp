// Project trees as users keep them: lists across directories, blanks in
// directory names, names the batch file cannot hold, case twins, diagnostics.
#include <gtest/gtest.h>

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
    box.write("src/main.obj", object("MAIN", "CLIPPER501"));
    box.write("src/X.LIB", object("SRCX", "CLIPPER501"));
    box.write("lib/tools.lib", object("TOOLS", "CLIPPER520"));
    box.write("X.LIB", object("CWDX", "CLIPPER520"));
}

std::string read_whole_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// The ':' of every report and summary line stands in one column.
void expect_one_column(const std::string& out) {
    std::size_t column = std::string::npos;
    std::size_t at = 0;
    while (at < out.size()) {
        std::size_t end = out.find("\r\n", at);
        std::string line = out.substr(at, end - at);
        at = end + 2;
        std::size_t verdict = line.find(" :");
        if (line.find("5.01") == std::string::npos && line.find("5.2") == std::string::npos)
            continue;
        if (verdict == std::string::npos) continue;
        if (column == std::string::npos) column = verdict;
        EXPECT_EQ(verdict, column) << line;
    }
}
} // namespace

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
        std::string cwd = c.cwd.empty() ? box.dir : box.path(c.cwd);
        // Directories as written, with the host's own separator.
        RunResult r = run_kestrom({host_dirs(c.spec)}, {cwd});
        std::vector<std::string> lines;
        for (const auto& l : c.lines)
            lines.push_back(host_dirs(l));
        EXPECT_EQ(r.out, banner_text() + dos_lines(lines) + closing_lines()) << c.what;
        EXPECT_EQ(r.status, 0) << c.what;
        EXPECT_EQ(r.err, "") << c.what;
        expect_one_column(r.out);
    }
}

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
    std::string full = "Z" + src.substr(1) + "\\MAIN.OBJ";
    RunResult r = run_kestrom({src + "\\*.OBJ;*.LIB"}, {box.dir});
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
    EXPECT_EQ(typed.out, banner_text() + "    File Names (wildcards ok): \r\n" +
                             dos_lines({host_dirs("MY PROJECT/MAIN.OBJ :5.01    : MAIN")}) +
                             closing_lines());
}

TEST(Trees, NamesTheBatchFileCannotHoldWhole) {
    Sandbox box;
    const char* left_out[] = {"CUSTOMER1.OBJ", "MY FILE.OBJ", "A.B.OBJ"};
    for (const char* name : left_out)
        box.write(name, object("M", "CLIPPER501"));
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
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(box.read("RECOMP.BAT"), batch_of({"CLIPPER CUSTOMER"}));
    std::remove(box.path("RECOMP.BAT").c_str());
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
    EXPECT_EQ(r.out, std::string("Kestrom ") + KESTROM_VERSION + eol());
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
}

TEST(Trees, CaseTwinsEachReadFromTheirOwnBytes) {
    SKIP_ON_WINDOWS("Windows directories hold no case twins");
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
    EXPECT_NE(r.out.find("A.OBJ    :5.01    : A\r\n"), std::string::npos);
    // Shown as the code page's best fit, read all the same, kept out of the batch file.
    EXPECT_NE(r.out.find("LW.OBJ :5.01    : TURTLE\r\n"), std::string::npos);
    EXPECT_NE(r.out.find("ERROR:Unsafe name left out of batch file "), std::string::npos);
    EXPECT_NE(r.out.find("Z.OBJ    :5.01    : Z\r\n"), std::string::npos);
    EXPECT_EQ(r.out.find("Could not open"), std::string::npos);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(box.read("RECOMP.BAT"), batch_of({"CLIPPER A", "CLIPPER Z"}));
}

TEST(Trees, UnreadableDirectoryIsNamedOnStandardError) {
    SKIP_ON_WINDOWS("permission bits are POSIX'");
    Sandbox box;
    box.mkdir("locked");
    box.write("locked/A.OBJ", object("A", "CLIPPER501"));
    box.write("B.OBJ", object("B", "CLIPPER520"));
    chmod(box.path("locked").c_str(), 0);
    chmod(box.dir.c_str(), 0755);
    RunOptions o{box.dir};
    // Root reads every directory: the run is made as nobody, with a copy of the
    // tool that nobody may run wherever the build lies.
    if (geteuid() == 0) {
        ASSERT_EQ(access("/usr/bin/setpriv", X_OK), 0) << "setpriv is needed to run as nobody";
        o.wrapper = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
        o.tool = box.path("kestrom");
        box.write_text("kestrom", read_whole_file(kestrom_path()));
        chmod(o.tool.c_str(), 0755);
    }
    RunResult r = run_kestrom({"locked/*.OBJ;B.OBJ"}, o);
    EXPECT_EQ(r.out, banner_text() + dos_lines({"B.OBJ :     5.2: B"}) + closing_lines());
    EXPECT_EQ(r.err, "kestrom: cannot read locked: Permission denied\n");
    EXPECT_EQ(r.status, 0);
}

TEST(Trees, ShortReadIsNamedOnStandardError) {
    SKIP_ON_WINDOWS("the fault interposer is a POSIX preload");
    Sandbox box;
    box.write("A.LIB", cat({theadr("ONE"), bytes("CLIPPER501"), filler(300 * 1024), theadr("TWO"),
                            bytes("CLIPPER520")}));
    RunOptions o{box.dir};
    o.env = {"FAULT_PREAD_NTH=2", "FAULT_PREAD_MODE=short",
             std::string("LD_PRELOAD=") + FAULT_PRELOAD, "ASAN_OPTIONS=verify_asan_link_order=0"};
    RunResult r = run_kestrom({"A.LIB"}, o);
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
    box.write_sparse("GROW.LIB", omf::module(first), off_t{1} << 31);
    omf::Bytes later = object("LATER", "CLIPPER520");
    // Appended once the scan has begun: the first module's line is out.
    auto grow = [&](int) {
        int g = open(box.path("GROW.LIB").c_str(), O_WRONLY | O_APPEND);
        ssize_t n = write(g, later.data(), later.size());
        (void)n;
        close(g);
    };
    PtyRun r =
        run_in_pty({"GROW.LIB"}, box.dir, {{"GROW.LIB :5.01    : FIRST", "", 0, grow}}, false);
    EXPECT_EQ(r.status, 0);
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
    const std::string before = box.read(dir + "/Z.OBJ");
    RunOptions o{box.dir};
    o.stdout_path = box.path(dir + "/Z.OBJ");
    o.stdout_append = true;
    const std::string where = host_dirs(box.path(dir) + "/");
    RunResult r = run_kestrom({where + "*.OBJ"}, o);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "kestrom: " + where +
                         "Z.OBJ: passed over, it is the tool's own standard output" + eol());
    std::string grown = box.read(dir + "/Z.OBJ");
    ASSERT_EQ(grown.substr(0, before.size()), before);
    EXPECT_EQ(grown.substr(before.size()),
              banner_text() + dos_lines({where + "A.OBJ :5.01    : A"}) + closing_lines());
}
