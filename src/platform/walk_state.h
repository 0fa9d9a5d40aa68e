#pragma once
// What a walk holds: its levels, their descriptors and listings, and its
// slots of listings ahead.

#include <cstddef>
#include <string>
#include <vector>

#include "platform/dir_list.h"
#include "platform/walk_ahead.h"

// A directory the walk stands in.
struct WalkLevel {
    Listing listing;
    HostDir dir;                 // its descriptor while held, fd -1 once let go
    std::size_t next_file = 0;   // the listing's next file to give out
    std::size_t next_subdir = 0; // the listing's next directory to enter
    std::size_t name_at = 0;     // where its own name begins in the walk's native path
    std::size_t native_size = 0; // the walk's native path up to it
    std::size_t below_size = 0;  // the walk's DOS path below the top, up to it
    NameFit below_fit = NameFit::exact;
    CaseTwin twin = CaseTwin::none; // it or a directory above it, up to the top, has a twin
};

struct DirWalk {
    WalkShape shape;
    std::size_t max_depth = static_cast<std::size_t>(-1); // levels below the top entered
    std::vector<std::string> exclude; // directory names never entered (DOS patterns)
    std::string top_native;           // the pattern's directory as the host opens it
    // A walk of a part of a tree: its top lies `base_below` under `base`, held
    // by the caller, `depth_base` levels below the pattern's directory.
    const HostDir* base = nullptr;
    std::string base_below;
    std::size_t depth_base = 0;
    std::vector<WalkLevel> levels; // the top first
    std::vector<std::size_t> held; // the levels with a descriptor, shallowest first
    std::size_t most_held = 0;     // 0: asked of the host when the walk opens
    std::string native;            // the host path of the deepest level
    std::string below;             // its DOS-view path below the top, names in capitals
    HostEntry scratch;             // the entry being read, its strings reused
    std::size_t most_listing_bytes = static_cast<std::size_t>(-1); // larger: not_here
    WalkAhead ahead; // the next directories listed on the workers
};
