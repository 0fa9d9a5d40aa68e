#include "platform/byte_search.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define KESTROM_SSE2 1
#endif
// GCC and Clang can build an AVX2 variant beside the baseline and choose it at
// run time; other compilers keep the SSE2 search.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__)) && !defined(_MSC_VER)
#include <immintrin.h>
#define KESTROM_AVX2 1
#endif

namespace {
// Offset of the first start in [i, last] where the needle lies, or -1; the plain
// search that finishes every vector loop.
std::int64_t find_bytes_tail(const unsigned char* data, std::size_t i, std::size_t last,
                             const unsigned char* want, std::size_t len) {
    while (i <= last) {
        const void* hit = std::memchr(data + i, want[0], last - i + 1);
        if (hit == nullptr) return -1;
        i = static_cast<std::size_t>(static_cast<const unsigned char*>(hit) - data);
        if (std::memcmp(data + i, want, len) == 0) return static_cast<std::int64_t>(i);
        ++i;
    }
    return -1;
}

#if defined(KESTROM_SSE2) || defined(KESTROM_AVX2)
// Of the starts a vector filter kept (bit k: p + k), the first where the whole
// needle stands; -1 when none.
std::int64_t first_whole_needle(const unsigned char* p, std::uint64_t mask,
                                const unsigned char* want, std::size_t len) {
    for (; mask != 0; mask &= mask - 1) {
        const unsigned bit = static_cast<unsigned>(std::countr_zero(mask));
        if (std::memcmp(p + bit, want, len) == 0) return bit;
    }
    return -1;
}
#endif

#ifdef KESTROM_SSE2
// The filter's two bytes, 32 starts at a time.
std::int64_t find_bytes_sse2(const unsigned char* data, std::size_t size, const unsigned char* want,
                             std::size_t len, std::size_t a, std::size_t b) {
    const std::size_t last = size - len;
    std::size_t i = 0;
    const __m128i first = _mm_set1_epi8(static_cast<char>(want[a]));
    const __m128i second = _mm_set1_epi8(static_cast<char>(want[b]));
    while (i + 32 <= last + 1) {
        const unsigned char* p = data + i;
        __m128i a0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + a));
        __m128i a1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + a + 16));
        __m128i b0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + b));
        __m128i b1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + b + 16));
        __m128i m0 = _mm_and_si128(_mm_cmpeq_epi8(a0, first), _mm_cmpeq_epi8(b0, second));
        __m128i m1 = _mm_and_si128(_mm_cmpeq_epi8(a1, first), _mm_cmpeq_epi8(b1, second));
        std::uint32_t mask = static_cast<std::uint32_t>(_mm_movemask_epi8(m0)) |
                             (static_cast<std::uint32_t>(_mm_movemask_epi8(m1)) << 16);
        const std::int64_t at = first_whole_needle(p, mask, want, len);
        if (at >= 0) return static_cast<std::int64_t>(i) + at;
        i += 32;
    }
    return find_bytes_tail(data, i, last, want, len);
}
#endif

#ifdef KESTROM_AVX2
// The same filter, 64 starts at a time, where the processor has AVX2.
__attribute__((target("avx2"))) std::int64_t
find_bytes_avx2(const unsigned char* data, std::size_t size, const unsigned char* want,
                std::size_t len, std::size_t a, std::size_t b) {
    const std::size_t last = size - len;
    std::size_t i = 0;
    const __m256i first = _mm256_set1_epi8(static_cast<char>(want[a]));
    const __m256i second = _mm256_set1_epi8(static_cast<char>(want[b]));
    while (i + 64 <= last + 1) {
        const unsigned char* p = data + i;
        __m256i a0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + a));
        __m256i a1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + a + 32));
        __m256i b0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + b));
        __m256i b1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + b + 32));
        __m256i m0 = _mm256_and_si256(_mm256_cmpeq_epi8(a0, first), _mm256_cmpeq_epi8(b0, second));
        __m256i m1 = _mm256_and_si256(_mm256_cmpeq_epi8(a1, first), _mm256_cmpeq_epi8(b1, second));
        std::uint64_t mask =
            static_cast<std::uint32_t>(_mm256_movemask_epi8(m0)) |
            (static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(m1)))
             << 32);
        const std::int64_t at = first_whole_needle(p, mask, want, len);
        if (at >= 0) return static_cast<std::int64_t>(i) + at;
        i += 64;
    }
    return find_bytes_tail(data, i, last, want, len);
}

// Read by every scanning thread at every search: a cache line of its own, so
// that no global the main thread writes as it reports (a dense library writes
// one per line) moves that line from processor to processor.
struct alignas(64) OwnLine {
    bool value;
};
const OwnLine avx2{__builtin_cpu_supports("avx2") != 0};
const bool& has_avx2 = avx2.value;
#endif
} // namespace

bool search_width_available(SearchWidth width) {
    switch (width) {
    case SearchWidth::best:
    case SearchWidth::portable:
        return true;
    case SearchWidth::sse2:
#ifdef KESTROM_SSE2
        return true;
#else
        return false;
#endif
    case SearchWidth::avx2:
#ifdef KESTROM_AVX2
        return has_avx2;
#else
        return false;
#endif
    }
    return false;
}

BackwardByteWalk walk_back(const unsigned char* data, std::int64_t n, unsigned char byte,
                           WalkFilter filter) {
    BackwardByteWalk w;
    w.data = data;
    w.n = n;
    w.below = n;
    w.byte = byte;
    w.filter = filter;
    return w;
}

std::int64_t next_back(BackwardByteWalk& w) {
    while (w.mask == 0) {
        if (w.below <= 0) return -1;
#ifdef KESTROM_SSE2
        if (w.below >= 16) {
            w.block = w.below - 16;
            w.below = w.block;
            const __m128i block =
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(w.data + w.block));
            w.mask = static_cast<std::uint32_t>(
                _mm_movemask_epi8(_mm_cmpeq_epi8(block, _mm_set1_epi8(static_cast<char>(w.byte)))));
            // In a window full of stray bytes most matches have no name after
            // them: dropped here, sixteen at a time, where the bytes are in reach.
            if (w.mask != 0 && w.filter == WalkFilter::name_after && w.block + 20 <= w.n) {
                const __m128i length =
                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(w.data + w.block + 3));
                const __m128i first =
                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(w.data + w.block + 4));
                const __m128i from_space = _mm_sub_epi8(first, _mm_set1_epi8(32));
                const __m128i printable =
                    _mm_cmpeq_epi8(_mm_min_epu8(from_space, _mm_set1_epi8(94)), from_space);
                const __m128i zero_length = _mm_cmpeq_epi8(length, _mm_setzero_si128());
                w.mask &= static_cast<std::uint32_t>(
                    _mm_movemask_epi8(_mm_andnot_si128(zero_length, printable)));
            }
            continue;
        }
#endif
        // The bytes below the last whole block, one at a time.
        const std::int64_t top = std::min<std::int64_t>(w.below, 16);
        w.block = w.below - top;
        for (std::int64_t k = 0; k < top; ++k)
            if (w.data[w.block + k] == w.byte) w.mask |= 1u << k;
        w.below = w.block;
    }
    const unsigned bit = 31u - static_cast<unsigned>(std::countl_zero(w.mask));
    w.mask &= ~(1u << bit);
    return w.block + static_cast<std::int64_t>(bit);
}

std::int64_t find_bytes(const unsigned char* data, std::size_t size, std::string_view needle,
                        FilterPair filter, SearchWidth width) {
    const std::size_t len = needle.size();
    if (len == 0 || size < len) return -1;
    const auto* want = reinterpret_cast<const unsigned char*>(needle.data());
    std::size_t a = filter.first, b = filter.second;
    if ((a == 0 && b == 0) || a >= len || b >= len || a == b) {
        a = 0;
        b = len - 1;
    }
    if (len >= 2 && width != SearchWidth::portable) {
#ifdef KESTROM_AVX2
        if ((width == SearchWidth::best || width == SearchWidth::avx2) && has_avx2)
            return find_bytes_avx2(data, size, want, len, a, b);
#endif
#ifdef KESTROM_SSE2
        return find_bytes_sse2(data, size, want, len, a, b);
#endif
    }
    return find_bytes_tail(data, 0, size - len, want, len);
}
