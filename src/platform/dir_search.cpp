#include "platform/dir_search.h"

namespace {
char upper_ascii(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
}
} // namespace

std::vector<std::string> split_spec_list(std::string_view spec_list) {
    std::vector<std::string> specs;
    std::string current;
    for (char c : spec_list) {
        if (c == ' ' || c == ';' || c == ',') {
            if (!current.empty()) specs.push_back(std::move(current));
            current.clear();
        } else {
            current += c;
        }
    }
    if (!current.empty()) specs.push_back(std::move(current));
    return specs;
}

namespace {
bool matches_whole(std::string_view pattern,
                   std::string_view name) { // Greedy match with one point of return for the last
                                            // '*': linear in practice.
    std::size_t p = 0, n = 0;
    std::size_t star = std::string_view::npos, star_n = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            star_n = n;
        } else if (p < pattern.size() &&
                   (pattern[p] == '?' || upper_ascii(pattern[p]) == upper_ascii(name[n]))) {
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

bool dos_name_matches(std::string_view pattern, std::string_view name) {
    // A name without '.' also matches as if it ended in one, so that "*.*"
    // and "*." find it, and so does its own name.
    if (matches_whole(pattern, name)) return true;
    return name.find('.') == std::string_view::npos &&
           matches_whole(pattern, std::string(name) + ".");
}

std::string dos_upper_name(std::string name) {
    for (char& c : name)
        c = upper_ascii(c);
    return name;
}
