#pragma once
// The walk of one pattern's directory, and of every directory below it, in
// the DOS order, depth first: one listing per level it stands in, and
// descriptors for at most a few of the deepest levels, so that neither memory
// nor open files grow with the depth beyond one listing a level.

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/walk_state.h"

// From the next walk on, its next directories are listed ahead on the
// queue's workers by `list` (no queue: every one in its turn); what it gives
// is the same.
void walk_use_queue(DirWalk& walk, WorkQueue* queue, void (*list)(void* slot, WorkerSpace& space));

// The directory descriptors a walk keeps, for the open-file limit now: asked
// once for a walk and the parts of it listed on workers.
std::size_t levels_to_hold();

// Opens and lists a pattern's directory (DOS path, empty for the current one)
// as the walk's top; false when it is missing or cannot be read (`problem`
// set for the latter).
bool walk_open(DirWalk& walk, std::string_view dos_dir, ListOpen& opened, ReadProblem& problem);

// Opens and lists `below` (native names) under an open directory as the top
// of a walk of a part of a tree, `depth` levels below its pattern's
// directory (empty: that directory itself).
ListOpen walk_open_below(DirWalk& walk, const HostDir& base, std::string_view below,
                         std::size_t depth);

// The deepest level's next directory to enter: its native path below the
// walk's top and the length of its DOS-view path.
void walk_peek_next(const DirWalk& walk, std::string& native_below, std::size_t& below_size);

// Passes over the deepest level's next directory to enter.
void walk_pass_next(DirWalk& walk);

// Enters the deepest level's next directory to enter, listed: `opened` when
// it is now the deepest level; else `problem` is set unless it was missing
// (not_here: this thread had no descriptor left for it).
ListOpen walk_enter_next(DirWalk& walk, ReadProblem& problem);

// True when the deepest level has a directory left that the walk enters.
bool walk_has_subdir(const DirWalk& walk);

// Leaves the deepest level.
void walk_leave(DirWalk& walk);

// The deepest level's directory held open, to look at its entries; null when
// it can no longer be reached (it was moved or replaced meanwhile).
const HostDir* walk_deepest_dir(DirWalk& walk);

// Ends the walk and lets go of all it holds.
void walk_close(DirWalk& walk);
