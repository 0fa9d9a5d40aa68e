#include "platform/spec_parts.h"

namespace {
void add_words(std::string_view piece, std::vector<std::string>& specs) {
    std::size_t i = 0;
    while (i < piece.size()) {
        std::size_t j = piece.find(' ', i);
        if (j == std::string_view::npos) j = piece.size();
        if (j > i) specs.emplace_back(piece.substr(i, j - i));
        i = j + 1;
    }
}

std::string_view trim_blanks(std::string_view piece) {
    while (!piece.empty() && piece.front() == ' ')
        piece.remove_prefix(1);
    while (!piece.empty() && piece.back() == ' ')
        piece.remove_suffix(1);
    return piece;
}
} // namespace

std::vector<std::string> split_spec_list(std::string_view spec_list, const DirExists& dir_exists) {
    std::vector<std::string> specs;
    std::size_t i = 0;
    while (i <= spec_list.size()) {
        std::size_t j = spec_list.find_first_of(";,", i);
        if (j == std::string_view::npos) j = spec_list.size();
        std::string_view piece = trim_blanks(spec_list.substr(i, j - i));
        // DOS names hold no blanks, host directories do: a piece whose
        // directory has a blank and exists is one pattern.
        std::size_t sep = piece.find_last_of("\\/");
        if (sep != std::string_view::npos && piece.substr(0, sep).find(' ') != std::string::npos &&
            dir_exists && dir_exists(piece.substr(0, sep)))
            specs.emplace_back(piece);
        else
            add_words(piece, specs);
        i = j + 1;
    }
    return specs;
}

std::string spec_search_dir(std::string_view spec) {
    // The pattern is the last component; a drive letter or a directory before
    // it names where to list.
    std::size_t cut = spec.find_last_of("\\/:");
    return cut == std::string_view::npos ? std::string() : std::string(spec.substr(0, cut + 1));
}
