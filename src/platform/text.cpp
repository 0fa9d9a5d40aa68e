#include "platform/text.h"
#include "platform/text_host.h"

#include <array>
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

// The accented letters of code page 437 and the capitals DOS maps them to.
constexpr std::array<std::array<unsigned char, 2>, 25> accented_rows{{
    {0x81, 0x9A}, {0x82, 0x45}, {0x83, 0x41}, {0x84, 0x8E}, {0x85, 0x41},
    {0x86, 0x8F}, {0x87, 0x80}, {0x88, 0x45}, {0x89, 0x45}, {0x8A, 0x45},
    {0x8B, 0x49}, {0x8C, 0x49}, {0x8D, 0x49}, {0x91, 0x92}, {0x93, 0x4F},
    {0x94, 0x99}, {0x95, 0x4F}, {0x96, 0x55}, {0x97, 0x55}, {0x98, 0x59},
    {0xA0, 0x41}, {0xA1, 0x49}, {0xA2, 0x4F}, {0xA3, 0x55}, {0xA4, 0xA5},
}};

std::array<unsigned char, 256> make_table(UpperRows rows) {
    std::array<unsigned char, 256> table{};
    for (int b = 0; b < 256; ++b)
        table[b] = static_cast<unsigned char>(ascii_upper(static_cast<char>(b)));
    if (rows == UpperRows::code_page_437)
        for (const auto& row : accented_rows)
            table[row[0]] = row[1];
    return table;
}

const std::array<unsigned char, 256> table_437 = make_table(UpperRows::code_page_437);
const std::array<unsigned char, 256> table_ascii = make_table(UpperRows::ascii_only);

} // namespace

UpperRows host_upper_rows = UpperRows::code_page_437;
std::string host_rule_glyph = "\xC4";

std::string rule_text(std::size_t n) {
    std::string out;
    out.reserve(n * host_rule_glyph.size());
    for (std::size_t i = 0; i < n; ++i)
        out += host_rule_glyph;
    return out;
}

unsigned char upper_byte_with(unsigned char byte, UpperRows rows) {
    return rows == UpperRows::code_page_437 ? table_437[byte] : table_ascii[byte];
}

unsigned char upper_byte(unsigned char byte) {
    return upper_byte_with(byte, host_upper_rows);
}

std::string upper_copy(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        c = static_cast<char>(upper_byte(static_cast<unsigned char>(c)));
    return out;
}

std::string_view skip_blanks(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    return text.substr(i);
}

int is_blank(std::string_view text) {
    for (char c : text)
        if (c != ' ' && c != '\t') return 0;
    return 1;
}

int has_any_of(std::string_view set, std::string_view text) {
    return text.find_first_of(set) != std::string_view::npos ? 1 : 0;
}

std::int64_t find_text(std::string_view needle, std::string_view haystack) {
    if (needle.empty() || haystack.empty() || needle.size() > haystack.size()) return -1;
    auto at = haystack.find(needle);
    return at == std::string_view::npos ? -1 : static_cast<std::int64_t>(at);
}

std::string pad_text(std::string_view text, std::int64_t n) {
    if (n < 0) n = 0;
    std::string out(text.substr(0, static_cast<std::size_t>(n)));
    out.resize(static_cast<std::size_t>(n), ' ');
    return out;
}

std::string number_text(std::int64_t value) {
    return std::to_string(value);
}

int is_printable(const unsigned char* text, std::size_t n) {
    if (text[0] == 0) return 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (text[i] == 0) return 1;
        if (text[i] < 32 || text[i] > 126) return 0;
    }
    return 1;
}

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

#ifdef KESTROM_SSE2
// Filters on the needle's first and last bytes, 32 starts at a time; only the
// starts where both match are compared whole.
std::int64_t find_bytes_sse2(const unsigned char* data, std::size_t size, const unsigned char* want,
                             std::size_t len) {
    const std::size_t last = size - len;
    std::size_t i = 0;
    const __m128i first = _mm_set1_epi8(static_cast<char>(want[0]));
    const __m128i final = _mm_set1_epi8(static_cast<char>(want[len - 1]));
    while (i + 32 <= last + 1) {
        const unsigned char* p = data + i;
        __m128i a0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        __m128i a1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
        __m128i b0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + len - 1));
        __m128i b1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + len - 1 + 16));
        __m128i m0 = _mm_and_si128(_mm_cmpeq_epi8(a0, first), _mm_cmpeq_epi8(b0, final));
        __m128i m1 = _mm_and_si128(_mm_cmpeq_epi8(a1, first), _mm_cmpeq_epi8(b1, final));
        std::uint32_t mask = static_cast<std::uint32_t>(_mm_movemask_epi8(m0)) |
                             (static_cast<std::uint32_t>(_mm_movemask_epi8(m1)) << 16);
        while (mask != 0) {
            const unsigned bit = static_cast<unsigned>(std::countr_zero(mask));
            if (std::memcmp(p + bit + 1, want + 1, len - 2) == 0)
                return static_cast<std::int64_t>(i + bit);
            mask &= mask - 1;
        }
        i += 32;
    }
    return find_bytes_tail(data, i, last, want, len);
}
#endif

#ifdef KESTROM_AVX2
// The same filter, 64 starts at a time, where the processor has AVX2.
__attribute__((target("avx2"))) std::int64_t find_bytes_avx2(const unsigned char* data,
                                                             std::size_t size,
                                                             const unsigned char* want,
                                                             std::size_t len) {
    const std::size_t last = size - len;
    std::size_t i = 0;
    const __m256i first = _mm256_set1_epi8(static_cast<char>(want[0]));
    const __m256i final = _mm256_set1_epi8(static_cast<char>(want[len - 1]));
    while (i + 64 <= last + 1) {
        const unsigned char* p = data + i;
        __m256i a0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        __m256i a1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
        __m256i b0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + len - 1));
        __m256i b1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + len - 1 + 32));
        __m256i m0 = _mm256_and_si256(_mm256_cmpeq_epi8(a0, first), _mm256_cmpeq_epi8(b0, final));
        __m256i m1 = _mm256_and_si256(_mm256_cmpeq_epi8(a1, first), _mm256_cmpeq_epi8(b1, final));
        std::uint64_t mask =
            static_cast<std::uint32_t>(_mm256_movemask_epi8(m0)) |
            (static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(m1)))
             << 32);
        while (mask != 0) {
            const unsigned bit = static_cast<unsigned>(std::countr_zero(mask));
            if (std::memcmp(p + bit + 1, want + 1, len - 2) == 0)
                return static_cast<std::int64_t>(i + bit);
            mask &= mask - 1;
        }
        i += 64;
    }
    return find_bytes_tail(data, i, last, want, len);
}

const bool has_avx2 = __builtin_cpu_supports("avx2");
#endif
} // namespace

std::int64_t last_byte_index(const unsigned char* data, std::int64_t n, unsigned char byte) {
    std::int64_t i = n;
#ifdef KESTROM_SSE2
    // Sixteen bytes at a time from the end; the highest set bit is the last match.
    const __m128i want = _mm_set1_epi8(static_cast<char>(byte));
    while (i >= 16) {
        __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i - 16));
        unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, want)));
        if (mask != 0) return i - 16 + (31 - std::countl_zero(mask));
        i -= 16;
    }
#endif
    while (i > 0) {
        --i;
        if (data[i] == byte) return i;
    }
    return -1;
}

std::int64_t find_bytes(const unsigned char* data, std::size_t size, std::string_view needle) {
    const std::size_t len = needle.size();
    if (len == 0 || size < len) return -1;
    const auto* want = reinterpret_cast<const unsigned char*>(needle.data());
    if (len >= 2) {
#ifdef KESTROM_AVX2
        if (has_avx2) return find_bytes_avx2(data, size, want, len);
#endif
#ifdef KESTROM_SSE2
        return find_bytes_sse2(data, size, want, len);
#endif
    }
    return find_bytes_tail(data, 0, size - len, want, len);
}
