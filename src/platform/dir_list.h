#pragma once
// One directory read whole and sorted in the DOS order: the entries that match
// the walk's patterns and, when it goes below, the directories to enter.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/dir_list_host.h"
#include "platform/read_problem.h"

// An entry kept from a listing: its names lie in the listing's one text, so a
// large directory costs a few bytes an entry beyond its names.
struct Held {
    std::uint32_t at = 0;
    std::uint32_t size = 0;
    std::uint32_t native_size = 0; // its native name follows the name, when it has one
    std::uint32_t pattern = 0;     // which of the walk's patterns it matched
    EntryType type = EntryType::file;
    NameFit fit = NameFit::exact;
    CaseTwin twin = CaseTwin::none;
};

// What a walk looks for in each of its directories.
struct WalkShape {
    bool walking = false;
    std::vector<std::string> patterns;
    bool by_pattern = false; // files pattern by pattern, each pattern's in the DOS order
    // The patterns without wildcards by their DOS-view names, and the others,
    // as index_patterns sorts them: an entry is looked up, not held against
    // each of thousands of names.
    std::unordered_multimap<std::string, std::uint32_t> literal;
    std::vector<std::uint32_t> wild;
};

// Sorts the shape's patterns into those looked up and those matched; call
// once its patterns are set.
void index_patterns(WalkShape& shape);

struct Listing {
    ListOpen opened = ListOpen::opened;
    std::string reason;       // not opened: the host's reason
    std::uint64_t volume = 0; // who the directory listed is
    std::uint64_t index = 0;
    std::string names;
    std::vector<Held> files;
    std::vector<Held> subdirs;

    std::string_view name_of(const Held& h) const { return {names.data() + h.at, h.size}; }
    std::string_view native_of(const Held& h) const {
        return h.native_size == 0 ? name_of(h)
                                  : std::string_view(names.data() + h.at + h.size, h.native_size);
    }
    // The memory it holds.
    std::size_t bytes() const {
        return names.capacity() + (files.capacity() + subdirs.capacity()) * sizeof(Held);
    }
};

// Fills a host entry from a held one (its strings reused).
void entry_of(const Listing& listing, const Held& h, HostEntry& e);

// Reads the whole of an open directory into `into` (emptied first) and ends
// its reading, each entry that shares its DOS-view name with another marked a
// twin; `scratch` is the thread's entry. False when the reading failed
// (into.opened is then unreadable).
// Past `most_bytes` of listing the reading stops, its memory let go, and
// into.opened is not_here: the walk lists such a directory itself.
bool read_listing(HostDir& dir, const WalkShape& shape, HostEntry& scratch, Listing& into,
                  std::size_t most_bytes = static_cast<std::size_t>(-1));
