#include <gtest/gtest.h>

#include "inspect/scan.h"
#include "platform/console.h"
#include "platform/file.h"
#include "support/fixtures.h"
#include "support/sandbox.h"

using namespace fixture;

namespace {
struct ScanCase {
    const char* what;
    omf::Bytes file;
    std::string file_name;
    std::vector<std::string> lines; // report lines, path field of width 11
    std::int64_t count_501, count_52;
};

struct Scanned {
    std::string out;
    ScanResult result;
};

Scanned scan(const Sandbox& box, const std::string& name, std::size_t width) {
    FileHandle h = open_file(box.path(name));
    EXPECT_GT(h, 0);
    testing::internal::CaptureStdout();
    ScanResult r = scan_file(h, name, width, NameFit::exact);
    console_flush();
    Scanned s{testing::internal::GetCapturedStdout(), r};
    close_file(h);
    return s;
}

omf::Bytes module_at(std::size_t at, const std::string& name, const char* version) {
    omf::Bytes h = theadr(name);
    return cat({filler(at - h.size() - 20), h, filler(20), bytes(version)});
}
} // namespace

TEST(MarkerScan, ClassificationAndOrder) {
    const ScanCase cases[] = {
        {"lower-case text is no marker",
         cat({theadr("M"), bytes("clipper501")}),
         "A.OBJ",
         {},
         0,
         0},
        {"CLIPPER5012 is 5.01",
         cat({theadr("M"), bytes("CLIPPER5012")}),
         "A.OBJ",
         {"A.OBJ      :5.01    : M"},
         1,
         0},
        {"CLIPPER52 at the end", cat({theadr("M"), bytes("CLIPPER52")}), "A.OBJ", {}, 0, 0},
        {"CLIPPER and a zero byte",
         cat({theadr("M"), bytes("CLIPPER"), omf::Bytes{0, 0, 0}}),
         "A.OBJ",
         {},
         0,
         0},
        {"CLIPPER x CLIPPER501",
         cat({theadr("M"), bytes("CLIPPERxCLIPPER501")}),
         "A.OBJ",
         {},
         0,
         0},
        {"marker at offset 0", cat({bytes("CLIPPER520"), theadr("M")}), "A.OBJ", {}, 0, 0},
        {"second marker in one module",
         cat({theadr("ONE"), bytes("CLIPPER501"), filler(30), bytes("CLIPPER501")}),
         "A.OBJ",
         {"A.OBJ      :5.01    : ONE"},
         1,
         0},
        {"two modules in file order",
         cat({theadr("FIRST"), bytes("CLIPPER520"), filler(9), theadr("SECOND"),
              bytes("CLIPPER501")}),
         "B.LIB",
         {"B.LIB      :     5.2: FIRST", "B.LIB      :5.01    : SECOND"},
         1,
         1},
        {"not an object file", cat({theadr("M"), bytes("CLIPPER520")}), "A.EXE", {}, 0, 0},
        {"lower-case extension", cat({theadr("M"), bytes("CLIPPER520")}), "a.obj", {}, 0, 0},
        {"marker across a 2,048-byte block",
         module_at(2045, "MOD", "CLIPPER520"),
         "A.OBJ",
         {"A.OBJ      :     5.2: MOD"},
         0,
         1},
        {"marker across a 64 KiB poll chunk",
         module_at(65536 - 3, "MOD", "CLIPPER520"),
         "A.OBJ",
         {"A.OBJ      :     5.2: MOD"},
         0,
         1},
        {"marker across a 256 KiB read",
         module_at(262144 - 4, "MOD", "CLIPPER501"),
         "A.OBJ",
         {"A.OBJ      :5.01    : MOD"},
         1,
         0},
        {"header across a 256 KiB read",
         module_at(262144 + 24, "MOD", "CLIPPER501"),
         "A.OBJ",
         {"A.OBJ      :5.01    : MOD"},
         1,
         0},
        {"empty file", {}, "A.OBJ", {}, 0, 0},
        {"file ends inside a marker", cat({theadr("M"), bytes("CLIPP")}), "A.OBJ", {}, 0, 0},
    };
    Sandbox box;
    for (const ScanCase& c : cases) {
        box.write(c.file_name, c.file);
        Scanned s = scan(box, c.file_name, 10);
        EXPECT_EQ(s.out, dos_lines(c.lines)) << c.what;
        EXPECT_EQ(s.result.count_501, c.count_501) << c.what;
        EXPECT_EQ(s.result.count_52, c.count_52) << c.what;
        EXPECT_EQ(s.result.end, ScanEnd::finished);
    }
}

TEST(MarkerScan, ManyModulesAcrossReadBlocks) {
    // Modules of varying size so that markers fall on every kind of boundary.
    omf::Bytes lib;
    std::vector<std::string> want;
    std::int64_t n501 = 0, n52 = 0;
    for (int i = 0; i < 300; ++i) {
        omf::Module m;
        m.header_name = "M" + std::to_string(i);
        m.version = i % 3 == 0 ? 501 : 520;
        m.extern_count = 5 + i % 40;
        m.publics = {"P" + std::to_string(i)};
        m.code_bytes = 500 + static_cast<std::size_t>(i) * 37 % 5000;
        m.seed = static_cast<std::uint32_t>(i + 1);
        auto b = omf::module(m);
        lib.insert(lib.end(), b.begin(), b.end());
        want.push_back(std::string("X.LIB      ") +
                       (m.version == 501 ? ":5.01    : " : ":     5.2: ") + m.header_name);
        (m.version == 501 ? n501 : n52)++;
    }
    Sandbox box;
    box.write("X.LIB", lib);
    Scanned s = scan(box, "X.LIB", 10);
    EXPECT_EQ(s.out, dos_lines(want));
    EXPECT_EQ(s.result.count_501, n501);
    EXPECT_EQ(s.result.count_52, n52);
}
