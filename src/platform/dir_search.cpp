#include "platform/dir_search.h"

#include "platform/dir_search_host.h"
#include "platform/text.h"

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

namespace {
struct Search {
    std::vector<std::string> specs;
    std::size_t next_spec = 0;
    bool listing = false;
    std::string spec;
    std::string pattern;
    EntryJudged judged = EntryJudged::by_search;
    Walk walk = Walk::this_directory; // below_too is not walked yet
};
Search search;

bool next_found(FoundFile& found) {
    while (true) {
        if (!search.listing) {
            if (search.next_spec >= search.specs.size()) return false;
            search.spec = search.specs[search.next_spec++];
            // The pattern is the last component; a drive letter or a directory
            // before it names where to list.
            std::size_t cut = search.spec.find_last_of("\\/:");
            std::string dir = cut == std::string::npos ? "" : search.spec.substr(0, cut + 1);
            search.pattern = cut == std::string::npos ? search.spec : search.spec.substr(cut + 1);
            if (search.pattern.empty()) continue;
            std::string problem;
            ListOpen opened = host_list_open(dir, problem);
            if (opened == ListOpen::missing) continue;
            if (opened == ListOpen::unreadable) {
                found = FoundFile{FoundKind::unreadable, search.spec,       {}, {},
                                  NameFit::exact,        std::move(problem)};
                return true;
            }
            search.listing = true;
        }
        std::string name;
        NameFit fit = NameFit::exact;
        while (host_list_next(name, fit)) {
            if (!dos_name_matches(search.pattern, name)) continue;
            std::string native, problem;
            EntryCheck check = search.judged == EntryJudged::on_request
                                   ? EntryCheck::ordinary
                                   : host_check_entry(search.judged, native, problem);
            if (check == EntryCheck::passed_over) continue;
            found.kind = check == EntryCheck::ordinary     ? FoundKind::file
                         : check == EntryCheck::unreadable ? FoundKind::unreadable
                                                           : FoundKind::own_output;
            found.spec = search.spec;
            found.name = dos_upper_name(std::move(name));
            found.native = std::move(native);
            found.fit = fit;
            found.problem = std::move(problem);
            found.judged = search.judged;
            return true;
        }
        host_list_close();
        search.listing = false;
    }
}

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

bool find_first_file(std::string_view spec_list, Walk walk, FoundFile& found, EntryJudged judged) {
    host_list_close();
    search = Search{};
    search.judged = judged;
    search.walk = walk;
    search.specs = split_spec_list(spec_list, host_directory_exists);
    return next_found(found);
}

bool find_next_file(FoundFile& found) {
    return next_found(found);
}

bool judge_found_file(FoundFile& found, EntryJudged how) {
    // What was judged for the open alone still needs the search's own look.
    if (found.judged == EntryJudged::by_search || found.judged == how)
        return found.kind == FoundKind::file;
    std::string problem;
    found.judged = how;
    if (!search.listing || host_check_entry(how, found.native, problem) != EntryCheck::ordinary)
        found.kind = FoundKind::not_to_scan;
    return found.kind == FoundKind::file;
}

bool dos_name_matches(std::string_view pattern, std::string_view name) {
    // A name without '.' also matches as if it ended in one, so that "*.*"
    // and "*." find it, and so does its own name.
    if (matches_whole(pattern, name)) return true;
    return name.find('.') == std::string_view::npos &&
           matches_whole(pattern, std::string(name) + ".");
}

std::string dos_upper_name(std::string name) {
    for (char& c : name)
        c = ascii_upper(c);
    return name;
}
