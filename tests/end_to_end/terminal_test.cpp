// Runs on a pseudo-terminal: drawing, the Esc key during a scan, the question's keys.
// Under Wine the Windows build gets a console on the terminal, which Wine draws
// with its own escape sequences; lone Esc and Ctrl-C are Wine's to take there.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include "support/fixtures.h"
#include "support/sandbox.h"

using namespace fixture;
using namespace std::string_literals;

TEST(Terminal, DrawnLinesReachTheTerminalAndNotStandardOutput) {
    Sandbox box;
    box.write("A.OBJ", object("A", "CLIPPER520"));
    PtyRun r = run_in_pty({"*.OBJ"}, box.dir, {}, true);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.stdout_file_bytes,
              banner_text() + dos_lines({"A.OBJ :     5.2: A"}) + closing_lines());
    if (testing_windows_build()) {
        // Written into the console screen buffer, which Wine shows on the terminal.
        EXPECT_NE(r.screen.find("\x1b[97m  Ardmoor Software - tools for Clipper programmers"),
                  std::string::npos);
        EXPECT_EQ(r.screen.find("Kestrom - Checks"), std::string::npos);
        return;
    }
    // Redirected, no line end moves the cursor below a drawn row: nothing is
    // drawn, so the shell's next prompt finds its row as it was.
    EXPECT_EQ(r.screen.find("\x1b"
                            "7"),
              std::string::npos)
        << r.screen;
    EXPECT_EQ(r.screen.find("Ardmoor Software"), std::string::npos);

    // Standard output the terminal itself: the lines are drawn where the
    // report's line ends have put the cursor.
    PtyRun shown = run_in_pty({"*.OBJ"}, box.dir, {}, false);
    EXPECT_EQ(shown.status, 0);
    EXPECT_NE(shown.screen.find("  Copyright (c) 1993, 2026 Ardmoor\r\n\x1b"
                                "7\r\x1b[97;40m  Ardmoor Software - tools for Clipper "
                                "programmers\x1b[0m\x1b"
                                "8\r\n"),
              std::string::npos)
        << shown.screen;
    EXPECT_NE(shown.screen.find("\x1b[37;40m\xE2\x94\x80\xE2\x94\x80"), std::string::npos);

    PtyRun dumb = run_in_pty({"*.OBJ"}, box.dir, {}, false, {"TERM=dumb"});
    EXPECT_EQ(dumb.screen.find("Ardmoor Software"), std::string::npos);
    EXPECT_NE(dumb.screen.find("A.OBJ :     5.2: A"), std::string::npos);
}

TEST(Terminal, NoColorDrawsTheLinesWithoutColours) {
    Sandbox box;
    box.write("A.OBJ", object("A", "CLIPPER520"));
    if (testing_windows_build()) {
        // The console's own colours: Wine shows the line without the bright white.
        PtyRun r = run_in_pty({"*.OBJ"}, box.dir, {}, true, {"NO_COLOR=1"});
        EXPECT_EQ(r.status, 0);
        EXPECT_NE(r.screen.find("Ardmoor Software - tools for Clipper programmers"),
                  std::string::npos);
        EXPECT_EQ(r.screen.find("\x1b[97m  Ardmoor Software"), std::string::npos);
        return;
    }
    PtyRun plain = run_in_pty({"*.OBJ"}, box.dir, {}, false, {"NO_COLOR=1"});
    EXPECT_EQ(plain.status, 0);
    EXPECT_NE(plain.screen.find("\x1b"
                                "7\r  Ardmoor Software - tools for Clipper programmers\x1b"
                                "8"),
              std::string::npos)
        << plain.screen;
    EXPECT_EQ(plain.screen.find("\x1b["), std::string::npos) << plain.screen;
    // Set but empty: the convention counts it as not set.
    PtyRun empty = run_in_pty({"*.OBJ"}, box.dir, {}, false, {"NO_COLOR="});
    EXPECT_NE(empty.screen.find("\x1b[97;40m  Ardmoor Software"), std::string::npos);
}

TEST(Terminal, ControlBytesOfANameShowAsQuestionMarks) {
    SKIP_ON_WINDOWS("a pseudo-terminal is no Windows console");
    Sandbox box;
    box.write("a\x1b]0;x\x07"
              "b.obj",
              object("C", "CLIPPER520"));
    // Standard error names files too.
    box.write("c\x1b]0;y\x07"
              "d.obj",
              object("D", "CLIPPER530"));
    PtyRun r = run_in_pty({"*.OBJ"}, box.dir, {}, false);
    EXPECT_NE(r.screen.find("A?]0;X?B.OBJ :     5.2: C"), std::string::npos);
    EXPECT_NE(r.screen.find("kestrom: C?]0;Y?D.OBJ: 1 marker of another Clipper version"),
              std::string::npos);
    EXPECT_EQ(r.screen.find("\x1b]0;"), std::string::npos);
}

TEST(Terminal, EscEndsTheScanOfOneFileOnly) {
    SKIP_ON_WINDOWS("Wine's terminal console holds a lone Esc as the start of a sequence");
    Sandbox box;
    omf::Module first{"FIRST", 501, 10, {"FIRST"}, true, false, 500, 1, 3};
    omf::Module last{"LAST", 520, 10, {"LAST"}, true, false, 500, 1, 4};
    // A sparse stretch far longer than a scan takes to reach the key.
    box.write_sparse("BIG.LIB", omf::module(first), off_t{1} << 36, omf::module(last));
    box.write("NEXT.LIB", cat({object("N1", "CLIPPER520"), object("N2", "CLIPPER501")}));
    PtyRun r = run_in_pty({"BIG.LIB;NEXT.LIB"}, box.dir,
                          {{"BIG.LIB  :5.01    : FIRST", "\x1b", 300}}, false);
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.screen.find("BIG.LIB  : (5.01 OBJs:1)  (5.2 OBJs:0)"), std::string::npos);
    EXPECT_EQ(r.screen.find("LAST"), std::string::npos);
    EXPECT_NE(r.screen.find("NEXT.LIB : (5.01 OBJs:1)  (5.2 OBJs:1)"), std::string::npos);
    EXPECT_TRUE(r.echo_restored);
}

TEST(Terminal, KeyWaitingWhenASmallFileBeginsEndsThatFile) {
    SKIP_ON_WINDOWS("Wine's terminal console holds a lone Esc as the start of a sequence");
    Sandbox box;
    box.write("A.OBJ", object("A", "CLIPPER501"));
    box.write("B.OBJ", object("B", "CLIPPER520"));
    // The list, Enter and Esc in one write: the Esc waits when A's scan begins.
    for (const char* threads : {"KESTROM_THREADS=1", "KESTROM_THREADS=4"}) {
        PtyRun r = run_in_pty({}, box.dir, {{"(wildcards ok): ", "A.OBJ;B.OBJ\r\x1b", 0}}, false,
                              {threads});
        EXPECT_EQ(r.status, 0) << threads;
        EXPECT_EQ(r.screen.find("A.OBJ :"), std::string::npos) << threads;
        EXPECT_NE(r.screen.find("B.OBJ :     5.2: B"), std::string::npos) << threads;
    }
}

TEST(Terminal, OverwriteQuestionKeys) {
    const bool windows = testing_windows_build();
    struct Case {
        const char* what;
        std::vector<std::string> keys;
        bool overwritten;
        int status;
        bool under_wine; // Wine's terminal console takes a lone Esc and Ctrl-C itself
    } cases[] = {
        {"other keys ignored, then y", {"x", "\x1b[A", "\r", "y"}, true, 0, true},
        {"n", {"n"}, false, 0, true},
        {"Esc", {"\x1b"}, false, 2, false},
        {"Ctrl-C", {"\x03"}, false, 2, false},
        {"Page Down", {"\x1b[6~"}, false, 2, true},
    };
    for (const Case& c : cases) {
        if (windows && !c.under_wine) continue;
        Sandbox box;
        box.write("MAIN.OBJ", object("MAIN", "CLIPPER501"));
        box.write_text("RECOMP.BAT", "old\r\n");
        // Wine draws the question's last blank as a cursor move.
        std::vector<PtyStep> steps{{"Overwrite? (Y/N):", "", 100}};
        for (const auto& k : c.keys)
            steps.push_back({"", k, 150});
        PtyRun r = run_in_pty({"MAIN.OBJ", "/BAT"}, box.dir, steps, false);
        EXPECT_EQ(r.status, c.status) << c.what;
        EXPECT_EQ(box.read("RECOMP.BAT") == "old\r\n", !c.overwritten) << c.what;
        EXPECT_TRUE(r.echo_restored) << c.what;
        auto q = r.screen.find("RECOMP.BAT exists, Overwrite? (Y/N):");
        ASSERT_NE(q, std::string::npos) << c.what;
        std::string after = r.screen.substr(q + 36);
        // Nothing typed is echoed: the question's line ends right after its text.
        if (windows) {
            EXPECT_EQ(after.substr(0, after.find("\r\n")).find_first_of("xyn"), std::string::npos)
                << c.what;
        } else {
            EXPECT_EQ(after.substr(0, 3), " \r\n") << c.what;
        }
        if (c.status == 2) {
            EXPECT_NE(after.find("Kestrom aborted by user\r\n"), std::string::npos) << c.what;
            EXPECT_EQ(after.find("MAIN.OBJ"), std::string::npos) << c.what;
            if (!windows) {
                EXPECT_EQ(after, " \r\nKestrom aborted by user\r\n") << c.what;
            }
        } else {
            EXPECT_NE(after.find("MAIN.OBJ :5.01    : MAIN"), std::string::npos) << c.what;
        }
    }
}

TEST(Terminal, SettingsAnotherProgramChangedAreLeftAlone) {
    SKIP_ON_WINDOWS("POSIX terminals");
    Sandbox box;
    omf::Module first{"FIRST", 501, 10, {"FIRST"}, true, false, 500, 1, 3};
    box.write_sparse("BIG.LIB", omf::module(first), off_t{1} << 36, {});
    // While the tool scans with the terminal in its key mode, another program
    // (a pager, say) changes the terminal: the run ends leaving that program's
    // settings, not putting back the ones it found.
    bool changed = false;
    auto change_erase = [&](int pid) {
        int tty = open(("/proc/" + std::to_string(pid) + "/fd/0").c_str(), O_RDWR | O_NOCTTY);
        termios t{};
        for (int i = 0; i < 500 && tty >= 0; ++i) {
            if (tcgetattr(tty, &t) == 0 && (t.c_lflag & ICANON) == 0) break;
            usleep(10000);
        }
        t.c_cc[VERASE] = 0x08;
        changed = tty >= 0 && (t.c_lflag & ICANON) == 0 && tcsetattr(tty, TCSANOW, &t) == 0;
        if (tty >= 0) close(tty);
    };
    PtyRun r = run_in_pty({"BIG.LIB"}, box.dir,
                          {{"BIG.LIB :5.01    : FIRST", "\x1b", 100, change_erase}}, false);
    ASSERT_TRUE(changed);
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.screen.find("BIG.LIB : (5.01 OBJs:1)  (5.2 OBJs:0)"), std::string::npos);
    EXPECT_EQ(r.erase_after, 0x08);
}

TEST(Terminal, EscDuringALibraryFailsTheCheck) {
    SKIP_ON_WINDOWS("Wine's terminal console holds a lone Esc as the start of a sequence");
    Sandbox box;
    omf::Module util{"UTIL", 520, 10, {"UTIL"}, true, false, 500, 1, 3};
    omf::Module main{"MAIN", 501, 10, {"MAIN"}, true, false, 500, 1, 4};
    // The 5.01 module lies past a stretch far longer than a scan takes to reach the key.
    box.write_sparse("BIG.LIB", omf::module(util), off_t{1} << 36, omf::module(main));
    const std::string ended = "BIG.LIB : (5.01 OBJs:0)  (5.2 OBJs:1)\r\n\r\n"
                              "kestrom: BIG.LIB: its scan was ended by Esc, not checked whole\r\n";
    std::string one_thread;
    for (const char* threads : {"KESTROM_THREADS=1", "KESTROM_THREADS=8"}) {
        PtyRun r = run_in_pty({"--check", "BIG.LIB"}, box.dir,
                              {{"BIG.LIB :     5.2: UTIL", "\x1b", 300}}, false, {threads});
        EXPECT_EQ(r.status, 1) << threads << "\n" << r.screen;
        EXPECT_EQ(r.screen.find("MAIN"), std::string::npos) << threads;
        const std::size_t at = r.screen.find("BIG.LIB :     5.2: UTIL");
        ASSERT_NE(at, std::string::npos) << threads;
        const std::string report = r.screen.substr(at);
        EXPECT_EQ(report.rfind("BIG.LIB :     5.2: UTIL\r\n" + ended, 0), 0u) << threads << "\n"
                                                                              << report;
        if (one_thread.empty())
            one_thread = report;
        else
            EXPECT_EQ(report, one_thread) << threads;
    }
}

TEST(Terminal, EscTypedAheadFailsTheCheckOfTheFileItEnded) {
    SKIP_ON_WINDOWS("a POSIX shell on a terminal");
    Sandbox box;
    box.write("MAIN.OBJ", object("MAIN", "CLIPPER501"));
    box.write("UTIL.OBJ", object("UTIL", "CLIPPER520"));
    const std::string tool = "'" + kestrom_path() + "'";
    const std::string plain_json = run_kestrom({"--json", "UTIL.OBJ"}, {box.dir}).out;
    const std::string util_json = plain_json.substr(0, plain_json.find('\n') + 1);
    Shell sh(box.dir);
    struct Case {
        const char* threads;
        const char* form;
        std::string out;
        std::string err;
    } cases[] = {
        {"1", "", banner_text() + dos_lines({"UTIL.OBJ :     5.2: UTIL"}) + closing_lines(),
         "kestrom: MAIN.OBJ: its scan was ended by Esc, not checked whole\n"},
        {"8", "", banner_text() + dos_lines({"UTIL.OBJ :     5.2: UTIL"}) + closing_lines(),
         "kestrom: MAIN.OBJ: its scan was ended by Esc, not checked whole\n"},
        {"8", " --json",
         "{\"type\":\"scan_ended\",\"path\":\"MAIN.OBJ\",\"dos_path\":\"MAIN.OBJ\"}\n"s +
             util_json +
             "{\"type\":\"summary\",\"format\":1,\"files\":2,\"modules_501\":0,\"modules_52\":1,"
             "\"status\":1}\n",
         "kestrom: MAIN.OBJ: its scan was ended by Esc, not checked whole\n"},
    };
    for (const Case& c : cases) {
        // The Esc is typed while the shell sleeps: it waits for the first poll of
        // the first file, before any of its blocks is searched.
        sh.type(std::string("sleep 1; KESTROM_THREADS=") + c.threads + " " + tool + c.form +
                " --check MAIN.OBJ UTIL.OBJ > r.txt 2> e.txt; echo status=$?\r");
        ASSERT_GT(sh.child("sleep"), 0);
        sh.type("\x1b");
        ASSERT_TRUE(sh.wait_for("status=1")) << c.threads << c.form << "\n" << sh.screen;
        ASSERT_TRUE(sh.wait_prompt());
        EXPECT_EQ(box.read("r.txt"), c.out) << c.threads << c.form;
        EXPECT_EQ(box.read("e.txt"), c.err) << c.threads << c.form;
    }
}
