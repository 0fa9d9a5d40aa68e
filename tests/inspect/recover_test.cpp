/*
 * Exercises the search that runs back from a "CLIPPER5" marker to the module header before it and
 * reads the name there. Each table row becomes a sandbox file that is opened twice, once to be
 * read back and once with its bytes already held by the read-ahead. Both passes put the file just
 * past the marker, make the same call and expect the same result, the same name and an unmoved
 * file position.
 */
#include <gtest/gtest.h>

#include "inspect/recover.h"
#include "platform/file.h"
#include "support/fixtures.h"
#include "support/sandbox.h"

using namespace fixture;

namespace {
struct RecoverCase {
    const char* what;
    omf::Bytes file;
    // Offset of an earlier "CLIPPER", which bounds the search: a header in front of it must not be
    // taken for the later marker. In the 40-byte case the header of "MAIN" takes 4 + 4 + 1 = 9
    // bytes, so the earlier hit lies at 49.
    long previous_hit; // -1: none (0)
    // 1 for a recovered name, 0 for none; `name` is compared only when this is 1.
    int want;
    std::string name;
};

// The marker is the last "CLIPPER5" of the file.
long last_marker(const omf::Bytes& b) {
    // Ten bytes are the marker with its two further digits. The index is signed so that a file
    // shorter than that starts below zero and gives -1 instead of wrapping.
    for (long i = static_cast<long>(b.size()) - 10; i >= 0; --i)
        if (std::string(b.begin() + i, b.begin() + i + 8) == "CLIPPER5") return i;
    return -1;
}

// The distance counts from the header's first byte to the marker's first byte: for "EDGE" at 4185
// that is 9 header bytes and 4176 of filler. It must not be less than the header's size, or the
// unsigned subtraction wraps.
omf::Bytes header_at_distance(const std::string& name, std::size_t distance) {
    omf::Bytes h = theadr(name);
    return cat({h, filler(distance - h.size()), bytes("CLIPPER501")});
}
} // namespace

TEST(ModuleNameRecovery, CasesAndFilePositionAfterEach) {
    const omf::Bytes earlier = cat({theadr("OLD"), filler(30), bytes("CLIPPERxyz")});
    // The nearest acceptable candidate wins, even if it is no real header: the stray 0x80 with
    // length 4 and "STRY" lies closer to the marker than "REAL". A candidate whose name starts
    // with byte 1 is passed over, and the search goes on to "GOOD".
    const RecoverCase cases[] = {
        {"header just before", cat({theadr("MAIN"), filler(20), bytes("CLIPPER501")}), -1, 1,
         "MAIN"},
        {"header at the window's first byte", cat({filler(100), header_at_distance("EDGE", 4185)}),
         -1, 1, "EDGE"},
        {"header one byte out of the first window",
         cat({filler(100), header_at_distance("EDGE1", 4186)}), -1, 1, "EDGE1"},
        {"header 4,400 bytes back", cat({filler(50), header_at_distance("BIGMOD", 4400)}), -1, 1,
         "BIGMOD"},
        {"header 8,300 bytes back", header_at_distance("HUGE.PRG", 8300), -1, 1, "HUGE.PRG"},
        {"header 50,000 bytes back", header_at_distance("VAST", 50000), -1, 1, "VAST"},
        {"header behind an earlier CLIPPER",
         cat({theadr("MAIN"), filler(40), bytes("CLIPPERxyz"), filler(40), bytes("CLIPPER520")}),
         4 + 4 + 1 + 40, 0, ""},
        {"header behind an earlier CLIPPER, far back",
         cat({theadr("MAIN"), filler(6000), bytes("CLIPPERxyz"), filler(6000),
              bytes("CLIPPER520")}),
         4 + 4 + 1 + 6000, 0, ""},
        {"header right after an earlier CLIPPER",
         cat({earlier, theadr("NEXT"), filler(5000), bytes("CLIPPER520")}), 4 + 3 + 1 + 30, 1,
         "NEXT"},
        {"non-printable candidate passed over",
         cat({theadr("GOOD"), filler(10),
              bytes("\x80\x05\x05\x03\x01"
                    "ab"),
              filler(10), bytes("CLIPPER501")}),
         -1, 1, "GOOD"},
        {"printable stray 0x80 wins over the header",
         cat({theadr("REAL"), filler(10), bytes("\x80zz\x04STRY"), filler(10),
              bytes("CLIPPER501")}),
         -1, 1, "STRY"},
        {"name length 0", cat({theadr(""), filler(5), bytes("CLIPPER501")}), -1, 0, ""},
        {"name of 12 cut to 10", cat({theadr("ABCDEFGHIJKL"), bytes("CLIPPER501")}), -1, 1,
         "ABCDEFGHIJ"},
        {"name with 0x7F",
         cat({theadr("AB\x7F"
                     "D"),
              filler(3), bytes("CLIPPER501")}),
         -1, 0, ""},
        {"name with a byte above 126",
         cat({theadr("AB\xC4"
                     "D"),
              bytes("CLIPPER501")}),
         -1, 0, ""},
        {"name of 6 with a zero fourth byte",
         cat({theadr(std::string("ABC\0EF", 6)), filler(3), bytes("CLIPPER501")}), -1, 1, "ABC"},
        {"marker at offset 0", bytes("CLIPPER501"), -1, 0, ""},
        {"0x80 in the three bytes before the marker",
         cat({theadr("MAIN"), filler(5), bytes("\x80xx"), bytes("CLIPPER501")}), -1, 1, "MAIN"},
        {"0x80 just before the marker",
         cat({theadr("MAIN"), filler(5), bytes("\x80"), bytes("CLIPPER501")}), -1, 1, "MAIN"},
        {"name with blanks", cat({theadr("A B "), bytes("CLIPPER520")}), -1, 1, "A B "},
    };
    Sandbox box;
    int n = 0;
    const ScanSink no_stop{[](void*, const ScanEvent&) { return true; }, nullptr};
    for (const RecoverCase& c : cases) {
        std::string file = "case" + std::to_string(n++) + ".OBJ";
        box.write(file, c.file);
        // Read back from the file, and served in place from a read-ahead that
        // holds the whole file, as the scan leaves it.
        for (bool held : {false, true}) {
            InputFile f;
            ASSERT_TRUE(open_read_file(box.path(file), f)) << c.what;
            if (held) {
                // Run for its side effect: the search for these three bytes leaves the file in the
                // read-ahead.
                EXPECT_EQ(find_in_file(f, "\xFF\xFE\xFD", FilterPair{}, PollPoint{}), -2);
            }
            const long marker = last_marker(c.file);
            ASSERT_GE(marker, 0) << c.what;
            ASSERT_EQ(seek_file(f, marker + 10, SeekOrigin::start), marker + 10);
            // Proves that the two passes really take different routes; without it both could read
            // the same way unnoticed.
            EXPECT_EQ(held_bytes(f, 0, c.file.size()) != nullptr, held) << c.what;
            RecoverWindow window;
            ScanEvent name;
            Recovered got = recover_module_name(f, window, name,
                                                c.previous_hit < 0 ? 0 : c.previous_hit, no_stop);
            EXPECT_EQ(got, c.want == 1 ? Recovered::found : Recovered::none) << c.what;
            if (c.want == 1) {
                EXPECT_EQ(name.module_name(), c.name) << c.what;
            }
            // The caller goes on from here, so reading back must not move the file, whether a name
            // was found or not.
            EXPECT_EQ(f.pos, marker + 10) << c.what;
            close_read_file(f);
        }
    }
}
