/*
 * Splits a file specification into its drive and directory and joins such parts into a path again,
 * working on the text alone. The drive keeps its ':' and the directory loses its trailing
 * separator unless it is the root, which is the form make_path expects.
 */
#include "platform/paths.h"

#include "platform/text.h"

bool is_path_separator(char c) {
    return c == '\\' || c == '/';
}

std::string spec_drive(std::string_view file_spec) {
    std::size_t i = 0;
    while (i < file_spec.size() && file_spec[i] == ' ')
        ++i;
    // A single letter before ':' is raised to upper case, so "  d:\x" gives "D:"; a longer prefix
    // keeps its case and its leading blanks.
    if (i + 1 < file_spec.size() && file_spec[i + 1] == ':') {
        char letter = file_spec[i];
        if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 32);
        return std::string{letter, ':'};
    }
    auto colon = file_spec.find(':');
    if (colon == std::string_view::npos) return {};
    return std::string(file_spec.substr(0, colon + 1));
}

std::string spec_dir(std::string_view file_spec) {
    std::string_view rest = skip_blanks(file_spec);
    if (rest.empty()) return {};
    if (rest.size() == 1) return is_path_separator(rest[0]) ? std::string(rest) : std::string();
    std::size_t start = 0;
    auto colon = rest.find(':');
    if (colon != std::string_view::npos) {
        start = colon + 1;
        while (start < rest.size() && (rest[start] == ':' || rest[start] == ' '))
            ++start;
    }
    std::size_t last = std::string_view::npos;
    // The last separator of the whole text counts, even in a list: "a\x;b\y" gives "a\x;b".
    for (std::size_t i = start; i < rest.size(); ++i)
        if (is_path_separator(rest[i])) last = i;
    if (last == std::string_view::npos) return {};
    // "C:\a\b.txt" gives "\a"; for "C:\b.txt" the separator itself is kept, or the root would come
    // out as no directory.
    std::string dir =
        last == start ? std::string(1, rest[start]) : std::string(rest.substr(start, last - start));
    while (dir.size() > 1 && (is_path_separator(dir.back()) || dir.back() == ' '))
        dir.pop_back();
    return dir;
}

std::string make_path(std::string_view drive, std::string_view dir, std::string_view name) {
    std::string out(drive);
    out += dir;
    // An empty directory adds no separator: "C:" and "x" give "C:x", not a path from the root.
    if (!dir.empty() && !is_path_separator(dir.back())) out += path_separator();
    out += name;
    return out;
}

std::string base_name(std::string_view path) {
    std::string_view rest = skip_blanks(path);
    std::size_t from = 0;
    auto sep = rest.find_last_of("\\/");
    if (sep != std::string_view::npos) {
        from = sep + 1;
    } else {
        auto colon = rest.rfind(':');
        if (colon != std::string_view::npos) from = colon + 1;
    }
    std::string out;
    for (std::size_t i = from; i < rest.size() && out.size() < 8; ++i) {
        if (rest[i] == '.' || rest[i] == ' ') break;
        out += rest[i];
    }
    return out;
}
