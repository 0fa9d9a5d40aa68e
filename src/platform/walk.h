#pragma once
// The walk of one pattern's directory, and of every directory below it, in
// the DOS order, depth first: one listing per level it stands in, and
// descriptors for at most a few of the deepest levels, so that neither memory
// nor open files grow with the depth beyond one listing a level.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dir_list.h"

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
    std::vector<WalkLevel> levels;    // the top first
    std::vector<std::size_t> held;    // the levels with a descriptor, shallowest first
    std::size_t most_held = 1;
    std::string native; // the host path of the deepest level
    std::string below;  // its DOS-view path below the top, names in capitals
    HostEntry scratch;  // the entry being read, its strings reused
};

// Opens and lists a pattern's directory (DOS path, empty for the current one)
// as the walk's top; false when it is missing or cannot be read (reason set
// for the latter, the path before it).
bool walk_open(DirWalk& walk, std::string_view dos_dir, ListOpen& opened, std::string& problem);

// Enters the deepest level's next directory to enter, listed: true when it is
// now the deepest level; else `problem` is set when it could not be listed.
bool walk_enter_next(DirWalk& walk, std::string& problem);

// True when the deepest level has a directory left that the walk enters.
bool walk_has_subdir(const DirWalk& walk);

// Leaves the deepest level.
void walk_leave(DirWalk& walk);

// The deepest level's directory held open, to look at its entries; null when
// it can no longer be reached (it was moved or replaced meanwhile).
const HostDir* walk_deepest_dir(DirWalk& walk);

// Ends the walk and lets go of all it holds.
void walk_close(DirWalk& walk);
