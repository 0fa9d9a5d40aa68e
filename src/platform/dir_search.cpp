#include "platform/dir_search.h"

#include "platform/dir_list_host.h"
#include "platform/text.h"
#include "platform/walk.h"
#include "platform/walk_chunk.h"
#include "platform/walk_measure.h"

namespace {
// A pattern of the walk under way: the last component of its specification.
struct Pattern {
    std::string text;
    std::size_t spec_index = 0;
};
} // namespace

struct SearchState {
    SearchRequest request;
    EntryJudged judged = EntryJudged::by_search;
    SearchOrder order = SearchOrder::by_list;
    std::vector<char> walked; // the patterns whose walk was made with an earlier one's
    std::size_t next_spec = 0;
    std::size_t spec_index = 0;    // the first of the walk's patterns
    std::vector<Pattern> patterns; // one, unless the order is free
    DirWalk walk;
    WorkQueue* queue = nullptr;
    bool walking = false; // a walk is under way
    HostEntry given;      // the entry given out last, for judge_found_file
    bool have_given = false;
};

DirSearch::DirSearch() : state(std::make_unique<SearchState>()) {}
DirSearch::~DirSearch() {
    if (state != nullptr) walk_close(state->walk);
}
DirSearch::DirSearch(DirSearch&&) noexcept = default;
DirSearch& DirSearch::operator=(DirSearch&&) noexcept = default;

namespace {
void give_unreadable(const SearchState& s, FoundFile& found, ReadProblem problem) {
    found = FoundFile{};
    found.kind = FoundKind::unreadable;
    found.spec = s.request.specs[s.spec_index];
    found.spec_index = s.spec_index;
    found.problem = std::move(problem);
    found.judged = s.judged;
}

// The later patterns of the same directory, when their files may come among
// this one's: one walk serves them all. In the list's order, the next
// patterns of the directory share its listing when nothing walks below, their
// files pattern by pattern: an expanded wildcard's thousands of names list
// their directory once.
void gather_patterns(SearchState& s, const std::string& dir) {
    const std::vector<std::string>& specs = s.request.specs;
    s.patterns.assign(1, Pattern{specs[s.spec_index].substr(dir.size()), s.spec_index});
    const bool in_turn = s.order == SearchOrder::by_list;
    const bool shared = !in_turn || s.request.walk == Walk::this_directory;
    for (std::size_t i = s.next_spec; shared && i < specs.size(); ++i) {
        const std::string& other = specs[i];
        if (s.walked[i] != 0 || other.size() <= dir.size() ||
            other.compare(0, dir.size(), dir) != 0 || spec_search_dir(other) != dir) {
            if (in_turn) break;
            continue;
        }
        s.patterns.push_back(Pattern{other.substr(dir.size()), i});
        s.walked[i] = 1;
    }
    s.walk.shape.walking = s.request.walk == Walk::below_too;
    s.walk.shape.by_pattern = in_turn;
    s.walk.shape.patterns.clear();
    for (const Pattern& p : s.patterns)
        s.walk.shape.patterns.push_back(p.text);
    index_patterns(s.walk.shape);
    s.walk.max_depth = s.request.max_depth;
    s.walk.exclude = s.request.exclude;
}

// Starts the walk of the next pattern; true when `found` tells why its
// directory could not be listed.
bool start_next_walk(SearchState& s, FoundFile& found) {
    s.spec_index = s.next_spec++;
    if (s.walked[s.spec_index] != 0) return false;
    const std::string& spec = s.request.specs[s.spec_index];
    const std::string dir = spec_search_dir(spec);
    if (spec.size() == dir.size()) return false;
    gather_patterns(s, dir);
    ListOpen opened = ListOpen::opened;
    ReadProblem problem;
    s.walking = walk_open(s.walk, dir, opened, problem);
    if (opened != ListOpen::unreadable) return false;
    give_unreadable(s, found, std::move(problem));
    return true;
}

EntryCheck check_entry(SearchState& s, EntryJudged how, const std::string& native,
                       ReadProblem& problem) {
    // A look from the directory is one the walk may have to open it again for.
    const HostDir unopened;
    const HostDir* dir = host_entry_needs_look(s.given, how) ? walk_deepest_dir(s.walk) : &unopened;
    if (dir == nullptr) return EntryCheck::passed_over;
    std::string reason;
    EntryCheck check = host_check_entry(*dir, s.given, how, native, reason);
    if (check == EntryCheck::read_only && s.request.read_only == ReadOnlyFiles::examined)
        check = EntryCheck::ordinary;
    if (check == EntryCheck::unreadable) problem = {host_shown_path(native), native, reason};
    if (check == EntryCheck::own_output) problem.shown = host_shown_path(native);
    return check;
}

// Gives out the deepest level's next file; false when it is passed over.
bool give_file(SearchState& s, FoundFile& found) {
    WalkLevel& level = s.walk.levels.back();
    const Listing& listing = level.listing;
    const Held& h = listing.files[level.next_file++];
    entry_of(listing, h, s.given);
    std::string native = s.walk.native;
    host_path_append(native, listing.native_of(h));
    ReadProblem problem;
    const EntryCheck check = s.judged == EntryJudged::on_request
                                 ? EntryCheck::ordinary
                                 : check_entry(s, s.judged, native, problem);
    if (check == EntryCheck::passed_over) return false;
    found.kind = check == EntryCheck::ordinary     ? FoundKind::file
                 : check == EntryCheck::read_only  ? FoundKind::read_only
                 : check == EntryCheck::unreadable ? FoundKind::unreadable
                                                   : FoundKind::own_output;
    const std::size_t spec_index = s.patterns[h.pattern].spec_index;
    found.spec = s.request.specs[spec_index];
    found.spec_index = spec_index;
    found.below = s.walk.below;
    found.below_fit = level.below_fit;
    found.twin = h.twin == CaseTwin::twinned ? h.twin : level.twin;
    found.name = ascii_upper_copy(s.given.name);
    found.native = std::move(native);
    found.fit = s.given.fit;
    found.problem = std::move(problem);
    found.judged = s.judged;
    s.have_given = true;
    return true;
}

bool next_found(SearchState& s, FoundFile& found) {
    s.have_given = false;
    while (true) {
        if (!s.walking) {
            if (s.next_spec >= s.request.specs.size()) return false;
            if (start_next_walk(s, found)) return true;
            continue;
        }
        WalkLevel& level = s.walk.levels.back();
        if (level.next_file < level.listing.files.size()) {
            if (give_file(s, found)) return true;
            continue;
        }
        if (walk_has_subdir(s.walk)) {
            ReadProblem problem;
            if (walk_enter_next(s.walk, problem) != ListOpen::opened && !problem.reason.empty()) {
                give_unreadable(s, found, std::move(problem));
                return true;
            }
            continue;
        }
        walk_leave(s.walk);
        s.walking = !s.walk.levels.empty();
    }
}
} // namespace

bool find_first_file(DirSearch& search, const SearchRequest& request, FoundFile& found,
                     EntryJudged judged, SearchOrder order) {
    SearchState& s = *search.state;
    walk_close(s.walk);
    s.request = request;
    s.judged = judged;
    s.order = order;
    s.walked.assign(request.specs.size(), 0);
    s.next_spec = 0;
    s.walking = false;
    return next_found(s, found);
}

void search_use_queue(DirSearch& search, WorkQueue* queue) {
    search.state->queue = queue;
    walk_use_queue(search.state->walk, queue, list_chunk);
}

bool find_next_file(DirSearch& search, FoundFile& found) {
    return next_found(*search.state, found);
}

bool judge_found_file(DirSearch& search, FoundFile& found, EntryJudged how) {
    // What was judged for the open alone still needs the search's own look.
    if (found.judged == EntryJudged::by_search || found.judged == how)
        return found.kind == FoundKind::file;
    SearchState& s = *search.state;
    found.judged = how;
    ReadProblem problem;
    if (!s.have_given || !s.walking ||
        check_entry(s, how, found.native, problem) != EntryCheck::ordinary)
        found.kind = FoundKind::not_to_scan;
    return found.kind == FoundKind::file;
}

namespace {
// The list's directories to walk, each once with all its patterns, as
// measure_tops takes them; those that cannot be listed are told by the second pass.
std::vector<MeasureTop> tops_of(const SearchRequest& request,
                                std::size_t (*prefix_of)(std::string_view spec)) {
    std::vector<MeasureTop> tops;
    const std::vector<std::string>& specs = request.specs;
    std::vector<char> walked(specs.size(), 0);
    for (std::size_t i = 0; i < specs.size(); ++i) {
        const std::string dir = spec_search_dir(specs[i]);
        if (walked[i] != 0 || specs[i].size() == dir.size()) continue;
        MeasureTop t;
        t.shape.walking = true;
        for (std::size_t k = i; k < specs.size(); ++k)
            if (walked[k] == 0 && specs[k].size() > dir.size() &&
                spec_search_dir(specs[k]) == dir) {
                t.shape.patterns.push_back(specs[k].substr(dir.size()));
                walked[k] = 1;
            }
        index_patterns(t.shape);
        t.native = host_dir_native(dir);
        std::string reason;
        const ListOpen opened = host_dir_open(t.native, t.who, reason);
        host_dir_close(t.who);
        if (opened != ListOpen::opened) continue;
        t.exclude = request.exclude;
        t.max_depth = request.max_depth;
        t.read_only = request.read_only;
        t.prefix = prefix_of(specs[i]);
        tops.push_back(std::move(t));
    }
    return tops;
}
} // namespace

std::size_t measure_widest_path(DirSearch& search, const SearchRequest& request,
                                std::size_t (*prefix_of)(std::string_view spec)) {
    WorkQueue* queue = search.state->queue;
    if (queue != nullptr && queue->worker_count > 0 && request.walk == Walk::below_too)
        return measure_tops(*queue, tops_of(request, prefix_of));
    std::size_t widest = 0;
    FoundFile found;
    for (bool more =
             find_first_file(search, request, found, EntryJudged::on_request, SearchOrder::any);
         more; more = find_next_file(search, found)) {
        if (found.kind != FoundKind::file) continue;
        const std::size_t size = prefix_of(found.spec) +
                                 (found.below.empty() ? 0 : found.below.size() + 1) +
                                 found.name.size();
        if (size > widest && judge_found_file(search, found)) widest = size;
    }
    return widest;
}
