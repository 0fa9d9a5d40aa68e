#include "platform/dir_search.h"

#include <algorithm>
#include <cstdint>

#include "platform/dir_search_host.h"
#include "platform/paths.h"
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
// An entry kept from a listing: its names lie in the level's one text, so a
// large directory costs a few bytes an entry beyond its names.
struct Held {
    std::uint32_t at = 0;
    std::uint32_t size = 0;
    std::uint32_t native_size = 0; // its native name follows the name, when it has one
    std::uint32_t pattern = 0;     // which of the walk's patterns it matched
    EntryType type = EntryType::file;
    NameFit fit = NameFit::exact;
};

// One directory of the walk: read whole and sorted when entered, given out,
// then closed. The walk holds one per level of depth.
struct Level {
    HostDir dir;
    std::string names;
    std::vector<Held> files;   // those that match, in directory order
    std::vector<Held> subdirs; // those to enter, in directory order
    std::size_t next_file = 0;
    std::size_t next_subdir = 0;
    std::size_t below_size = 0; // the search's `below` above this level
    NameFit below_fit = NameFit::exact;

    std::string_view name_of(const Held& h) const { return {names.data() + h.at, h.size}; }
};

// A pattern of the walk under way: the last component of its specification.
struct Pattern {
    std::string text;
    std::size_t spec_index = 0;
};

struct Search {
    std::vector<std::string> specs;
    std::vector<char> walked; // the patterns whose walk was made with an earlier one's
    std::size_t next_spec = 0;
    std::size_t spec_index = 0; // the first of the walk's patterns
    std::string spec;
    std::vector<Pattern> patterns; // one, unless the order is free
    EntryJudged judged = EntryJudged::by_search;
    Walk walk = Walk::this_directory;
    SearchOrder order = SearchOrder::by_list;
    std::vector<Level> levels; // the pattern's own directory first; empty between patterns
    std::string below;
    HostEntry read;  // the entry being read, its strings reused
    HostEntry given; // the entry given out last, for judge_found_file
    bool have_given = false;
};
Search search;

void hold(Level& level, std::vector<Held>& into, const HostEntry& e, EntryType type,
          std::size_t pattern = 0) {
    Held h;
    h.pattern = static_cast<std::uint32_t>(pattern);
    h.at = static_cast<std::uint32_t>(level.names.size());
    h.size = static_cast<std::uint32_t>(e.name.size());
    h.native_size = static_cast<std::uint32_t>(e.native_name.size());
    h.type = type;
    h.fit = e.fit;
    level.names += e.name;
    level.names += e.native_name;
    into.push_back(h);
}

void entry_of(const Level& level, const Held& h, HostEntry& e) {
    e.name.assign(level.names, h.at, h.size);
    e.native_name.assign(level.names, h.at + h.size, h.native_size);
    e.type = h.type;
    e.fit = h.fit;
}

// The whole directory: the entries that match the pattern and, when the walk
// goes below, the directories to enter, each in directory order.
bool read_level(Level& level, std::string& problem) {
    const bool walking = search.walk == Walk::below_too;
    HostEntry& e = search.read;
    while (host_dir_next(level.dir, e, problem)) {
        if (e.type == EntryType::skipped) continue;
        if (e.type == EntryType::directory ||
            (walking && e.type == EntryType::unknown && host_is_directory(level.dir, e))) {
            if (walking) hold(level, level.subdirs, e, EntryType::directory);
            continue;
        }
        for (std::size_t p = 0; p < search.patterns.size(); ++p)
            if (dos_name_matches(search.patterns[p].text, e.name))
                hold(level, level.files, e, e.type, p);
    }
    host_dir_done_reading(level.dir);
    if (!problem.empty()) return false;
    auto before = [&level](const Held& a, const Held& b) {
        std::string_view x = level.name_of(a), y = level.name_of(b);
        return x != y ? dos_order_before(x, y) : a.pattern < b.pattern;
    };
    std::sort(level.files.begin(), level.files.end(), before);
    std::sort(level.subdirs.begin(), level.subdirs.end(), before);
    return true;
}

void give_unreadable(FoundFile& found, std::string problem) {
    found = FoundFile{};
    found.kind = FoundKind::unreadable;
    found.spec = search.spec;
    found.spec_index = search.spec_index;
    found.problem = std::move(problem);
    found.judged = search.judged;
}

// Enters the directory that host_open began: true when it is now the deepest
// level; else `found` may tell why it could not be listed.
bool enter(Level&& level, ListOpen opened, std::string& problem, bool& told, FoundFile& found) {
    told = false;
    if (opened == ListOpen::opened && read_level(level, problem)) {
        search.levels.push_back(std::move(level));
        return true;
    }
    host_dir_close(level.dir);
    if (opened == ListOpen::missing) return false;
    give_unreadable(found, std::move(problem));
    told = true;
    return false;
}

bool next_found(FoundFile& found) {
    search.have_given = false;
    while (true) {
        std::string problem;
        bool told = false;
        if (search.levels.empty()) {
            if (search.next_spec >= search.specs.size()) return false;
            search.spec_index = search.next_spec++;
            if (search.walked[search.spec_index] != 0) continue;
            search.spec = search.specs[search.spec_index];
            std::string dir = spec_search_dir(search.spec);
            search.patterns.assign(1, Pattern{search.spec.substr(dir.size()), search.spec_index});
            if (search.patterns[0].text.empty()) continue;
            // The later patterns of the same directory, when their files may
            // come among this one's: one walk serves them all.
            for (std::size_t i = search.next_spec;
                 search.order == SearchOrder::any && i < search.specs.size(); ++i) {
                const std::string& other = search.specs[i];
                if (search.walked[i] != 0 || other.size() <= dir.size() ||
                    other.compare(0, dir.size(), dir) != 0 || spec_search_dir(other) != dir)
                    continue;
                search.patterns.push_back(Pattern{other.substr(dir.size()), i});
                search.walked[i] = 1;
            }
            search.below.clear();
            Level top;
            ListOpen opened = host_dir_open(dir, top.dir, problem);
            enter(std::move(top), opened, problem, told, found);
            if (told) return true;
            continue;
        }
        Level& level = search.levels.back();
        if (level.next_file < level.files.size()) {
            const Held& h = level.files[level.next_file++];
            HostEntry& e = search.given;
            entry_of(level, h, e);
            std::string native;
            EntryCheck check = search.judged == EntryJudged::on_request
                                   ? EntryCheck::ordinary
                                   : host_check_entry(level.dir, e, search.judged, native, problem);
            if (check == EntryCheck::passed_over) continue;
            found.kind = check == EntryCheck::ordinary     ? FoundKind::file
                         : check == EntryCheck::read_only  ? FoundKind::read_only
                         : check == EntryCheck::unreadable ? FoundKind::unreadable
                                                           : FoundKind::own_output;
            const std::size_t spec_index = search.patterns[h.pattern].spec_index;
            found.spec = search.specs[spec_index];
            found.spec_index = spec_index;
            found.below = search.below;
            found.below_fit = level.below_fit;
            found.name = dos_upper_name(e.name);
            found.native = std::move(native);
            found.fit = e.fit;
            found.problem = std::move(problem);
            found.judged = search.judged;
            search.have_given = true;
            return true;
        }
        if (level.next_subdir < level.subdirs.size()) {
            const Held& h = level.subdirs[level.next_subdir++];
            HostEntry& e = search.given;
            entry_of(level, h, e);
            Level sub;
            sub.below_size = search.below.size();
            sub.below_fit = h.fit == NameFit::best_fit ? NameFit::best_fit : level.below_fit;
            ListOpen opened = host_subdir_open(level.dir, e, sub.dir, problem);
            // `level` is not used past this point: entering may move it.
            if (enter(std::move(sub), opened, problem, told, found)) {
                if (!search.below.empty()) search.below += path_separator();
                search.below += dos_upper_name(e.name);
            }
            if (told) return true;
            continue;
        }
        host_dir_close(level.dir);
        search.below.resize(level.below_size);
        search.levels.pop_back();
    }
}

void end_search() {
    for (Level& level : search.levels)
        host_dir_close(level.dir);
    search.levels.clear();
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

bool find_first_file(std::string_view spec_list, Walk walk, FoundFile& found, EntryJudged judged,
                     SearchOrder order) {
    end_search();
    search = Search{};
    search.judged = judged;
    search.walk = walk;
    search.order = order;
    search.specs = split_spec_list(spec_list, host_directory_exists);
    search.walked.assign(search.specs.size(), 0);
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
    if (!search.have_given || search.levels.empty() ||
        host_check_entry(search.levels.back().dir, search.given, how, found.native, problem) !=
            EntryCheck::ordinary)
        found.kind = FoundKind::not_to_scan;
    return found.kind == FoundKind::file;
}

std::string spec_search_dir(std::string_view spec) {
    // The pattern is the last component; a drive letter or a directory before
    // it names where to list.
    std::size_t cut = spec.find_last_of("\\/:");
    return cut == std::string_view::npos ? std::string() : std::string(spec.substr(0, cut + 1));
}

const std::vector<std::string>& searched_specs() {
    return search.specs;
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
