/*
 * Checks the marker scan through real files: each test writes object or library bytes into a
 * sandbox, runs the scan over them and compares what it reported with a list written out
 * beforehand. The scan hands its events one at a time to a callback, which turns them into short
 * strings and two counters in a shared result that is read once the scan has returned. One test
 * goes through small hand-made inputs, each aimed at a single rule or buffer boundary; the other
 * joins hundreds of modules so that the order and the totals are checked over many blocks.
 */
#include <gtest/gtest.h>

#include "inspect/scan.h"
#include "platform/console.h"
#include "platform/file.h"
#include "support/fixtures.h"
#include "support/sandbox.h"

using namespace fixture;

namespace {
// Filled by position in the table below, so the order of the fields matters: the two counts at the
// end are 5.01 first, then 5.2, and swapping them would still compile.
struct ScanCase {
    const char* what;
    omf::Bytes file;
    std::string file_name;
    // Entries such as "other 521" belong here too, though they add to neither count.
    std::vector<std::string> lines; // the modules found, "5.01 NAME" or "5.2 NAME"
    std::int64_t count_501, count_52;
};

// The modules the scan found, as "5.01 NAME" or "5.2 NAME", the markers of other
// versions as "other 530", and any other event by kind.
struct Scanned {
    std::vector<std::string> found;
    std::int64_t count_501 = 0, count_52 = 0;
    // Starts as the value the tests do not accept, so that "finished" can come only from the scan
    // itself.
    ScanEnd end = ScanEnd::stopped;
};

// A plain function has nowhere to keep results, so the context pointer must be the Scanned given
// in the sink, and it must outlive the scan.
bool record(void* context, const ScanEvent& e) {
    Scanned& s = *static_cast<Scanned*>(context);
    if (e.kind == ScanEventKind::module) {
        bool old = e.version == VersionKind::clipper_501;
        s.found.push_back((old ? "5.01 " : "5.2 ") + std::string(e.module_name()));
        // The conditional yields the counter itself, not a copy, so the increment lands in the
        // result.
        ++(old ? s.count_501 : s.count_52);
    } else if (e.kind == ScanEventKind::other_version) {
        // For this kind of event the name is expected to carry the three digits: CLIPPER530 is
        // recorded as "other 530".
        s.found.push_back("other " + std::string(e.module_name()));
    } else if (e.kind != ScanEventKind::poll) {
        // Polls leave no trace, so the list does not depend on how often they come. An event of
        // any other kind adds an entry that no case expects, and its number shows in the failure.
        s.found.push_back("event " + std::to_string(static_cast<int>(e.kind)));
    }
    // Returning true every time lets the scan run to the end of the file, which the check for
    // "finished" relies on.
    return true;
}

Scanned scan(const Sandbox& box, const std::string& name) {
    InputFile file;
    // EXPECT and not ASSERT: the fatal form returns without a value, which a function returning
    // Scanned cannot do.
    EXPECT_TRUE(open_read_file(box.path(name), file));
    Scanned s;
    // The kind of file is taken from the bare name, without the sandbox path; this is how the
    // cases named A.EXE and a.obj come to expect nothing.
    s.end = scan_file(file, module_file_of(name), ScanSink{record, &s});
    close_read_file(file);
    return s;
}

// Puts the first byte of the version text at offset `at` exactly: filler, header, 20 bytes more,
// then the marker. `at` must be at least the header's size plus 20, or the unsigned subtraction
// wraps. With 65536 - 5, "CLIPP" ends the first 64 KiB and "ER520" begins the next.
omf::Bytes module_at(std::size_t at, const std::string& name, const char* version) {
    omf::Bytes h = theadr(name);
    return cat({filler(at - h.size() - 20), h, filler(20), bytes(version)});
}
} // namespace

TEST(MarkerScan, ClassificationAndOrder) {
    // The three characters after CLIPPER decide, so CLIPPER5012 still counts as 5.01, while
    // CLIPPER52 at the end of the file is one short. A marker also needs a header before it that
    // no earlier CLIPPER has cut off: with MAIN, CLIPPER530 and then CLIPPER520, the last finds no
    // name and is not reported. In the case at 65536 + 24 the header ends at 65540, so it begins
    // before the boundary and its marker lies wholly after it.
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
         {"5.01 M"},
         1,
         0},
        {"CLIPPER52 at the end", cat({theadr("M"), bytes("CLIPPER52")}), "A.OBJ", {}, 0, 0},
        {"CLIPPER521 is another version",
         cat({theadr("M"), bytes("CLIPPER521")}),
         "A.OBJ",
         {"other 521"},
         0,
         0},
        {"CLIPPER52x is no version", cat({theadr("M"), bytes("CLIPPER52x")}), "A.OBJ", {}, 0, 0},
        {"CLIPPER502 is another version",
         cat({theadr("M"), bytes("CLIPPER502")}),
         "A.OBJ",
         {"other 502"},
         0,
         0},
        {"CLIPPER500 and CLIPPER530 are other versions, in file order",
         cat({theadr("M"), bytes("CLIPPER500"), filler(9), bytes("CLIPPER530")}),
         "A.LIB",
         {"other 500", "other 530"},
         0,
         0},
        {"a 9 in either place is a digit: CLIPPER590 and CLIPPER509 are other versions",
         cat({theadr("M"), bytes("CLIPPER590"), filler(9), bytes("CLIPPER509")}),
         "A.LIB",
         {"other 590", "other 509"},
         0,
         0},
        {"the bytes just past the digits, '/' and ':', are none",
         cat({theadr("M"), bytes("CLIPPER5/0"), filler(9), bytes("CLIPPER5:0")}),
         "A.LIB",
         {},
         0,
         0},
        {"CLIPPER53 at the end is no marker",
         cat({theadr("M"), bytes("CLIPPER53")}),
         "A.OBJ",
         {},
         0,
         0},
        {"a default-library comment is no marker",
         cat({theadr("M"), omf::record(0x88, cat({omf::Bytes{0x80, 0x9F}, bytes("CLIPPER")})),
              omf::record(0x88, cat({omf::Bytes{0x80, 0x9F}, bytes("EXTEND")}))}),
         "A.OBJ",
         {},
         0,
         0},
        {"another version in a file that is no module file",
         cat({theadr("M"), bytes("CLIPPER530")}),
         "A.EXE",
         {},
         0,
         0},
        {"another version's marker bounds the next name search",
         cat({theadr("MAIN"), filler(40), bytes("CLIPPER530"), filler(40), bytes("CLIPPER520")}),
         "A.OBJ",
         {"other 530"},
         0,
         0},
        {"an unclassified CLIPPER bounds the next name search",
         cat({theadr("MAIN"), filler(40), bytes("CLIPPERxyz"), filler(40), bytes("CLIPPER520")}),
         "A.OBJ",
         {},
         0,
         0},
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
         {"5.01 ONE"},
         1,
         0},
        {"two modules in file order",
         cat({theadr("FIRST"), bytes("CLIPPER520"), filler(9), theadr("SECOND"),
              bytes("CLIPPER501")}),
         "B.LIB",
         {"5.2 FIRST", "5.01 SECOND"},
         1,
         1},
        {"not an object file", cat({theadr("M"), bytes("CLIPPER520")}), "A.EXE", {}, 0, 0},
        {"lower-case extension", cat({theadr("M"), bytes("CLIPPER520")}), "a.obj", {}, 0, 0},
        {"marker across the end of the first 64 KiB block, searched between two polls",
         module_at(65536 - 5, "MOD", "CLIPPER520"),
         "A.OBJ",
         {"5.2 MOD"},
         0,
         1},
        {"marker across the end of the second block",
         module_at(131072 - 3, "MOD", "CLIPPER520"),
         "A.OBJ",
         {"5.2 MOD"},
         0,
         1},
        {"marker where the read-ahead starts its buffer over (64 KiB)",
         module_at(65536 - 4, "MOD", "CLIPPER501"),
         "A.OBJ",
         {"5.01 MOD"},
         1,
         0},
        {"header read back from before the buffer started over",
         module_at(65536 + 24, "MOD", "CLIPPER501"),
         "A.OBJ",
         {"5.01 MOD"},
         1,
         0},
        {"empty file", {}, "A.OBJ", {}, 0, 0},
        {"file ends inside a marker", cat({theadr("M"), bytes("CLIPP")}), "A.OBJ", {}, 0, 0},
    };
    // One sandbox serves all the cases and many of them share the name A.OBJ, so each write has to
    // replace the whole of the file before it.
    Sandbox box;
    for (const ScanCase& c : cases) {
        box.write(c.file_name, c.file);
        Scanned s = scan(box, c.file_name);
        EXPECT_EQ(s.found, c.lines) << c.what;
        EXPECT_EQ(s.count_501, c.count_501) << c.what;
        EXPECT_EQ(s.count_52, c.count_52) << c.what;
        // Holds for the empty file and the one cut off inside a marker as well: running out of
        // bytes is a normal end.
        EXPECT_EQ(s.end, ScanEnd::finished);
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
        // From 5 to 44, so the stretch between header and marker is meant to vary along with the
        // code size.
        m.extern_count = 5 + i % 40;
        m.publics = {"P" + std::to_string(i)};
        // The product is reduced before 500 is added, giving 500 to 5499 bytes: i = 135 gives 5495
        // and i = 136 drops back to 532. As 37 and 5000 share no factor, all 300 sizes differ.
        m.code_bytes = 500 + static_cast<std::size_t>(i) * 37 % 5000;
        m.seed = static_cast<std::uint32_t>(i + 1);
        auto b = omf::module(m);
        lib.insert(lib.end(), b.begin(), b.end());
        // Built in the order in which the modules are appended, because the comparison below
        // checks the sequence as well as the contents. A third of them, 100, are 5.01 and 200 are
        // 5.2.
        want.push_back((m.version == 501 ? "5.01 " : "5.2 ") + m.header_name);
        (m.version == 501 ? n501 : n52)++;
    }
    Sandbox box;
    box.write("X.LIB", lib);
    Scanned s = scan(box, "X.LIB");
    EXPECT_EQ(s.found, want);
    EXPECT_EQ(s.count_501, n501);
    EXPECT_EQ(s.count_52, n52);
}
