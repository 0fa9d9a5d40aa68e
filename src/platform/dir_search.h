#pragma once
// The directory search over a list of file patterns, in the DOS view:
// case-insensitive matching, names in capitals, only ordinary writable files.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos_names.h"
#include "platform/file.h"
#include "platform/read_problem.h"
#include "platform/spec_parts.h"

// What the search gave out.
enum class FoundKind {
    file,        // a matching ordinary file
    unreadable,  // a directory or entry the search could not examine
    own_output,  // a matching file that is the tool's own standard output
    read_only,   // a matching file passed over as DOS does: read-only (on Windows also system)
    not_to_scan, // judged on request: one the search would not have given out as a file
};

struct FoundFile {
    FoundKind kind = FoundKind::file;
    std::string spec;           // the pattern of the list that found it
    std::size_t spec_index = 0; // that pattern's place in the list
    // The directories between the pattern's own and the entry, each in the DOS
    // view, joined by the host's separator; empty in the pattern's own.
    std::string below;
    NameFit below_fit = NameFit::exact; // best_fit when one of those is only a best fit
    CaseTwin twin = CaseTwin::none;     // twinned: the entry or one of those directories has a twin
    std::string name;                   // the bare name in capitals
    std::string native;                 // the host's own name of the entry, to open it by
    NameFit fit = NameFit::exact;
    ReadProblem problem; // for unreadable the whole; for own_output the shown path
    EntryJudged judged = EntryJudged::by_search; // at_open: the open judges the rest
};

// Whether each pattern searches only its own directory or, as DIR /S does,
// every directory below it too.
enum class Walk { this_directory, below_too };

// A walk's depth without a limit.
inline constexpr std::size_t no_depth_limit = static_cast<std::size_t>(-1);

// What a search looks for, and how.
struct SearchRequest {
    // The patterns in the list's order, each searched as it stands: a ';', ','
    // or blank in one is part of its name. spec_index counts them.
    std::vector<std::string> specs;
    Walk walk = Walk::this_directory;
    // Walking below: subdirectory names (DOS wildcards, any case) never entered.
    std::vector<std::string> exclude;
    // Walking below: how many levels below each pattern's own directory are searched.
    std::size_t max_depth = no_depth_limit;
    ReadOnlyFiles read_only = ReadOnlyFiles::passed_over;
};

// by_list: each pattern's files in its turn, in the list's order. any: the
// patterns of one directory walk it once together, their files mixed, each
// pattern's own still in its order: for a pass that only measures.
enum class SearchOrder { by_list, any };

// A search under way: the walk and where it stands; a run owns one.
struct SearchState;
struct DirSearch {
    DirSearch();
    ~DirSearch();
    DirSearch(DirSearch&&) noexcept;
    DirSearch& operator=(DirSearch&&) noexcept;
    std::unique_ptr<SearchState> state;
};

// From the next search on, its walks list their next directories on the
// queue's workers, and measure on them too; what they give is the same.
struct WorkQueue;
void search_use_queue(DirSearch& search, WorkQueue* queue);

// Starts a new search for the request; false when nothing in the list matches.
// Each directory's matching files come in the byte order of their DOS-view
// names; walking below, then each subdirectory in that order, depth first,
// never entering one whose name begins with '.', a hidden or system one, or one
// reached through a link. With `at_open` a file may be given out that its open
// must still judge.
bool find_first_file(DirSearch& search, const SearchRequest& request, FoundFile& found,
                     EntryJudged judged = EntryJudged::by_search,
                     SearchOrder order = SearchOrder::by_list);

// The next result of the search; false once the list is exhausted.
bool find_next_file(DirSearch& search, FoundFile& found);

// For a walk below, the length of the longest full path among the files the
// search would give out for the request, in no order, telling nothing; on
// the queue's workers too, when the search has one.
// prefix_of(spec) is what a pattern's full paths hold before the names below
// its directory, the separator included.
std::size_t measure_widest_path(DirSearch& search, const SearchRequest& request,
                                std::size_t (*prefix_of)(std::string_view spec));

// For a file given out `on_request`, before the next call of find_next_file:
// judges its entry as the search with `how` (by_search or at_open) would have,
// and fills in its native name; true when it is a file to scan (or, at_open,
// one to open and let the open judge).
bool judge_found_file(DirSearch& search, FoundFile& found,
                      EntryJudged how = EntryJudged::by_search);
