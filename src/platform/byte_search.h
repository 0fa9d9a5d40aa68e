#pragma once
// The byte searches under the file reads: exact needles forward, one byte backward.

#include <cstddef>
#include <cstdint>
#include <string_view>

// Two positions of a needle whose bytes a vector pass compares first; only the
// starts where both match are compared whole. Pick the pair whose bytes occur
// together least often in the data searched.
struct FilterPair {
    std::size_t first = 0;
    std::size_t second = 0; // 0 with first 0: the needle's last byte
};

// The vector widths the search can use; the widest the processor has is the default.
enum class SearchWidth { best, portable, sse2, avx2 };

// True when this build and this processor can run the width.
bool search_width_available(SearchWidth width);

// Offset of the first occurrence of needle in [data, data + size), or -1.
std::int64_t find_bytes(const unsigned char* data, std::size_t size, std::string_view needle,
                        FilterPair filter = {}, SearchWidth width = SearchWidth::best);

// The positions of a byte in data[0, n), from the highest down, found sixteen
// bytes at a time: for a window with many candidates, one look per block.
// any_byte: every position of the byte. name_after: only those also followed,
// three bytes on, by a nonzero byte and, four bytes on, by one from 32 to 126
// (a length and the first character of a name); positions whose following
// bytes lie past n are all given, for the caller to judge.
enum class WalkFilter { any_byte, name_after };

struct BackwardByteWalk {
    const unsigned char* data = nullptr;
    std::int64_t n = 0;
    std::int64_t block = 0; // offset of the block the mask describes
    std::int64_t below = 0; // bytes not looked at yet: data[0, below)
    std::uint32_t mask = 0; // matches in the block not given yet
    unsigned char byte = 0;
    WalkFilter filter = WalkFilter::any_byte;
};

// Starts a walk over data[0, n).
BackwardByteWalk walk_back(const unsigned char* data, std::int64_t n, unsigned char byte,
                           WalkFilter filter = WalkFilter::any_byte);

// The next lower position holding the byte (and passing the filter), or -1.
std::int64_t next_back(BackwardByteWalk& walk);
