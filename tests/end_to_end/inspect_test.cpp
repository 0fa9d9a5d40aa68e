// Inspection over real-looking objects and libraries, through the built tool.
#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

#include "support/fixtures.h"
#include "support/sandbox.h"

using namespace fixture;
namespace fs = std::filesystem;

namespace {
const char* const example_files[] = {"MAIN.OBJ", "UTIL.OBJ", "REPORT.OBJ", "TOOLS.LIB",
                                     "SCREEN.LIB"};

void copy_examples(const Sandbox& box) {
    for (const char* f : example_files)
        fs::copy_file(fs::path(EXAMPLES_DIR) / f, box.path(f));
}
} // namespace

TEST(Examples, ShippedFilesAreWhatTheGeneratorWrites) {
    Sandbox box;
    ASSERT_EQ(std::system((std::string(MAKE_EXAMPLES) + " " + box.dir).c_str()), 0);
    Sandbox shipped;
    copy_examples(shipped);
    for (const char* f : example_files)
        EXPECT_EQ(box.read(f), shipped.read(f)) << f;
}

TEST(Examples, ReportAndSummaryByteForByte) {
    Sandbox box;
    copy_examples(box);
    RunResult r = run_kestrom({"MAIN.OBJ;UTIL.OBJ;REPORT.OBJ;TOOLS.LIB"}, {box.dir});
    EXPECT_EQ(r.out,
              banner_text() +
                  dos_lines({"MAIN.OBJ   :5.01    : MAIN", "UTIL.OBJ   :     5.2: UTIL",
                             // Its header lies about 6 KiB before the marker.
                             "REPORT.OBJ :5.01    : REPORT.PRG", "TOOLS.LIB  :     5.2: ACCOUNTS.P",
                             "TOOLS.LIB  :     5.2: BROWSE", "TOOLS.LIB  :5.01    : LEDGER.PRG",
                             "TOOLS.LIB  :     5.2: PRINTER", "TOOLS.LIB  :     5.2: KEYS.C",
                             "TOOLS.LIB  : (5.01 OBJs:1)  (5.2 OBJs:4)", ""}) +
                  closing_lines());
    EXPECT_EQ(r.status, 0);
}

TEST(Examples, ClipperFiveThreeLibraryIsToldOnStandardError) {
    Sandbox box;
    copy_examples(box);
    RunResult r = run_kestrom({"TOOLS.LIB;SCREEN.LIB"}, {box.dir});
    // Its six modules and the dictionary's copy of the symbol a C module defines.
    EXPECT_EQ(
        r.out,
        banner_text() +
            dos_lines({"TOOLS.LIB  :     5.2: ACCOUNTS.P", "TOOLS.LIB  :     5.2: BROWSE",
                       "TOOLS.LIB  :5.01    : LEDGER.PRG", "TOOLS.LIB  :     5.2: PRINTER",
                       "TOOLS.LIB  :     5.2: KEYS.C", "TOOLS.LIB  : (5.01 OBJs:1)  (5.2 OBJs:4)",
                       "", "SCREEN.LIB : (5.01 OBJs:0)  (5.2 OBJs:0)", ""}) +
            closing_lines());
    EXPECT_EQ(r.err, "kestrom: SCREEN.LIB: 7 markers of other Clipper versions (CLIPPER530), "
                     "not reported" +
                         eol());
    EXPECT_EQ(r.status, 0);
}

TEST(Examples, LowerCaseCopiesReportInCapitals) {
    Sandbox box;
    copy_examples(box);
    fs::rename(box.path("TOOLS.LIB"), box.path("tools.lib"));
    RunResult r = run_kestrom({"t*.lib"}, {box.dir});
    EXPECT_NE(r.out.find("TOOLS.LIB : (5.01 OBJs:1)  (5.2 OBJs:4)\r\n"), std::string::npos);
}

TEST(LargeFiles, MarkersPastTwoAndFourGibibytesInSparseLibraries) {
    // Past what a signed 32-bit offset holds, and past what the 32-bit
    // Windows build's size_t holds (its header just below 4 GiB, its marker
    // above).
    const off_t offsets[] = {(off_t{5} << 29) + 12345, (off_t{1} << 32) - 100};
    for (off_t at : offsets) {
        SCOPED_TRACE(at);
        Sandbox box;
        omf::Module m;
        m.header_name = "FAR";
        m.version = 501;
        box.write_sparse("BIG.LIB", {}, at, omf::module(m));
        RunResult r = run_kestrom({"BIG.LIB"}, {box.dir});
        EXPECT_EQ(r.out, banner_text() +
                             dos_lines({"BIG.LIB :5.01    : FAR",
                                        "BIG.LIB : (5.01 OBJs:1)  (5.2 OBJs:0)", ""}) +
                             closing_lines());
    }
}

TEST(BadInput, AnyBytesAtAllEndAsReported) {
    // Files that end inside a record or a marker, 0x80 at every edge, control bytes.
    Sandbox box;
    std::vector<omf::Bytes> files = {
        {},
        bytes("CLIPPER"),
        bytes("CLIPPER5"),
        bytes("CLIPPER501"),
        omf::Bytes{0x80},
        cat({omf::Bytes{0x80, 0x01}, bytes("CLIPPER501")}),
        cat({omf::Bytes{0x80, 0x01, 0x00, 0x0A}, bytes("CLIPPER501")}),
        cat({omf::Bytes(4300, 0x80), bytes("CLIPPER520")}),
        cat({omf::Bytes{0x80, 0, 0, 2, 0x1b, '['}, bytes("CLIPPER520")}),
    };
    std::string list;
    for (std::size_t i = 0; i < files.size(); ++i) {
        box.write("F" + std::to_string(i) + ".OBJ", files[i]);
        list += (i ? ";F" : "F") + std::to_string(i) + ".OBJ";
    }
    RunResult r = run_kestrom({list}, {box.dir});
    // A name that ends exactly at the version field's end is inside the window.
    EXPECT_EQ(r.out,
              banner_text() +
                  dos_lines({"F6.OBJ :5.01    : CLIPPER501", "F7.OBJ :     5.2: CLIPPER520"}) +
                  closing_lines());
    EXPECT_EQ(r.status, 0);
}
