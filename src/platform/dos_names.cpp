#include "platform/dos_names.h"

#include <algorithm>
#include <string>

#include "platform/text.h"

namespace {
bool matches_whole(std::string_view pattern, std::string_view name) {
    // Greedy, with one point of return for the last '*': linear in practice.
    std::size_t p = 0, n = 0;
    std::size_t star = std::string_view::npos, star_n = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            star_n = n;
        } else if (p < pattern.size() &&
                   (pattern[p] == '?' || ascii_upper(pattern[p]) == ascii_upper(name[n]))) {
            ++p;
            ++n;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            n = ++star_n;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}
} // namespace

bool same_dos_name(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (ascii_upper(a[i]) != ascii_upper(b[i])) return false;
    return true;
}

bool dos_order_before(std::string_view a, std::string_view b) {
    std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        auto x = static_cast<unsigned char>(ascii_upper(a[i]));
        auto y = static_cast<unsigned char>(ascii_upper(b[i]));
        if (x != y) return x < y;
    }
    if (a.size() != b.size()) return a.size() < b.size();
    // Case twins: by their own bytes, as unsigned bytes.
    return a < b;
}

// The first eight bytes of the DOS view, the first the highest; a shorter
// name is padded with zero bytes, which no name holds, so that it comes
// before the longer names it begins, as in the order.
std::uint64_t dos_order_key(std::string_view name) {
    std::uint64_t key = 0;
    for (std::size_t i = 0; i < 8; ++i)
        key = key << 8 | (i < name.size() ? static_cast<unsigned char>(ascii_upper(name[i])) : 0u);
    return key;
}

std::uint64_t dos_name_bit(std::string_view name) {
    std::uint64_t hash = 14695981039346656037u; // FNV-1a over the DOS view
    for (char c : name)
        hash = (hash ^ static_cast<unsigned char>(ascii_upper(c))) * 1099511628211u;
    return std::uint64_t{1} << (hash >> 58);
}

bool dos_name_matches(std::string_view pattern, std::string_view name) {
    // A name without '.' also matches as if it ended in one, so that "*.*"
    // and "*." find it, and so does its own name.
    if (matches_whole(pattern, name)) return true;
    return name.find('.') == std::string_view::npos &&
           matches_whole(pattern, std::string(name) + ".");
}
