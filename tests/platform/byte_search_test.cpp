/*
 * Holds the fast byte searches against simple ones that are easy to trust by reading. The forward
 * search runs at each vector width the machine has and with several filter pairs, and must give
 * the same first match as `std::string::find`. The backward walk is drained into a list and
 * compared with a plain loop from the end. The random data comes from fixed seeds, so a failure
 * repeats on the next run.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/byte_search.h"

namespace {
const unsigned char* bytes_of(const std::string& s) {
    return reinterpret_cast<const unsigned char*>(s.data());
}

// Every width this machine can run, each held against the plain search; a
// machine with AVX2 runs the SSE2 and portable ones too.
const SearchWidth widths[] = {SearchWidth::best, SearchWidth::portable, SearchWidth::sse2,
                              SearchWidth::avx2};
// The pairs may change how candidates are picked but not the result. Their values lie within the
// seven bytes of "CLIPPER", and {6, 0} names the later one first.
const FilterPair filters[] = {{}, {0, 3}, {1, 2}, {5, 6}, {6, 0}};
} // namespace

TEST(ByteSearch, EveryWidthAndFilterAgreesWithPlainSearchAtEveryAlignment) {
    int widths_run = 0;
    for (SearchWidth width : widths) {
        if (!search_width_available(width)) continue;
        ++widths_run;
        // Seeded anew for each width, so all widths search the same data.
        std::mt19937 rng(7);
        for (const FilterPair& filter : filters) {
            for (int round = 0; round < 400; ++round) {
                std::size_t size = rng() % 300;
                std::string hay(size, '\0');
                // Made mostly of the needle's own letters, so that partial matches are common; 'x'
                // and 0x80 never belong to it.
                for (char& c : hay)
                    c = "CLIPERx\x80"[rng() % 8];
                // Plants a full match in about half of the rounds, at 0 up to size - 7. The size
                // test comes first because size - 6 would be zero or wrap for shorter data.
                if (size >= 7 && rng() % 2) hay.replace(rng() % (size - 6), 7, "CLIPPER");
                auto want = hay.find("CLIPPER");
                EXPECT_EQ(find_bytes(bytes_of(hay), hay.size(), "CLIPPER", filter, width),
                          want == std::string::npos ? -1 : static_cast<std::int64_t>(want))
                    << static_cast<int>(width) << " " << filter.first << "," << filter.second;
            }
            // The needle at every offset of a run of its own bytes, on both
            // sides of each vector block.
            for (std::size_t at = 0; at + 7 <= 200; ++at) {
                // 'P' stands at offsets 3 and 4 of the needle, so a check of those bytes alone
                // succeeds nearly everywhere in this data.
                std::string hay(200, 'P');
                hay.replace(at, 7, "CLIPPER");
                EXPECT_EQ(find_bytes(bytes_of(hay), hay.size(), "CLIPPER", filter, width),
                          static_cast<std::int64_t>(at))
                    << static_cast<int>(width) << " at " << at;
            }
        }
    }
    // `best` and `portable` are the least that must run; otherwise skipped widths could let the
    // test pass unnoticed.
    EXPECT_GE(widths_run, 2);
}

TEST(ByteSearch, BackwardWalkGivesEveryPositionFromTheHighestDown) {
    std::mt19937 rng(11);
    for (int round = 0; round < 400; ++round) {
        std::string data(rng() % 100, '\0');
        for (char& c : data)
            c = static_cast<char>(rng() % 6 == 0 ? 0x80 : 'A');
        std::vector<std::int64_t> want, got;
        // Tests before it decrements, so empty data ends the loop at once instead of wrapping the
        // unsigned index.
        for (std::size_t i = data.size(); i-- > 0;)
            if (data[i] == '\x80') want.push_back(static_cast<std::int64_t>(i));
        BackwardByteWalk walk =
            walk_back(bytes_of(data), static_cast<std::int64_t>(data.size()), 0x80);
        for (std::int64_t at = next_back(walk); at >= 0; at = next_back(walk))
            got.push_back(at);
        EXPECT_EQ(got, want) << data.size();
    }
}

// Checks one direction only: a dropped position must have no name, while the walk may still give
// positions that turn out to have none.
TEST(ByteSearch, BackwardWalkWithTheNameFilterDropsOnlyMatchesWithoutAName) {
    std::mt19937 rng(13);
    for (int round = 0; round < 400; ++round) {
        std::string data(rng() % 120, '\0');
        for (char& c : data)
            c = "\x80\x80\x00\x05\x1F AZ~\x7F"[rng() % 10];
        const auto n = static_cast<std::int64_t>(data.size());
        std::vector<std::int64_t> all, got;
        for (std::int64_t at = n; at-- > 0;)
            if (data[at] == '\x80') all.push_back(at);
        BackwardByteWalk walk = walk_back(bytes_of(data), n, 0x80, WalkFilter::name_after);
        for (std::int64_t at = next_back(walk); at >= 0; at = next_back(walk))
            got.push_back(at);
        // What is given is in order and holds the byte; what is dropped had
        // its name bytes in reach and no name there.
        std::size_t k = 0;
        // Steps through both lists at once. With matches at 90, 50 and 10 and a walk that gave 90
        // and 10, 50 is checked as dropped and `k` ends at 2. A wrong or misplaced position is
        // never matched, and `k` stops short of the end.
        for (std::int64_t at : all) {
            if (k < got.size() && got[k] == at) {
                ++k;
                continue;
            }
            // The length is at +3 and the first name byte at +4. Near the end of the data these
            // are missing, so the walk cannot rule the position out and has to give it. The
            // assertion also keeps the two reads below in range.
            ASSERT_LT(at + 4, n) << "dropped with its name bytes out of reach";
            const auto length = static_cast<unsigned char>(data[at + 3]);
            const auto first = static_cast<unsigned char>(data[at + 4]);
            EXPECT_TRUE(length == 0 || first < 32 || first > 126) << "dropped at " << at;
        }
        EXPECT_EQ(k, got.size()) << "gave a position that is not a match, or out of order";
    }
}
