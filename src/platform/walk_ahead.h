#pragma once
// A walk's next directories listed ahead on the work queue's workers, in the
// walk's order: a slot a directory, listed with the first directories below
// it in the walk's order, a bounded number of slots and a bound in bytes in
// each, so that what is held ahead never passes about 1 MiB.

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dir_list.h"
#include "platform/work_queue.h"

struct DirWalk;

// The listings a walk holds ahead, or its measure on the workers, in all.
inline constexpr std::size_t most_bytes_ahead = 1024 * 1024;

// A directory whose native path below the walk's top is this long or longer
// is listed by the walk's own thread, from the descriptor it holds: a worker
// would open it by that path again, one name at a time past the host's
// longest path (3,000 levels with a leaf beside each, 8 threads: 0.11 s and
// 5.6 MB, against 3.6 s and 13 MB without it).
inline constexpr std::size_t most_below_ahead = 1024;

// The listing jobs a walk, or its measure, keeps outstanding for `workers`.
std::size_t listings_outstanding(std::size_t workers);

// A directory listed ahead, by its native path below the walk's top.
struct Prefetched {
    std::string below;
    Listing listing;
};

// One directory listed ahead: what the job needs is set before its push and
// read only by it until it is done or taken back.
struct ListingSlot {
    WorkJob job;
    WorkQueue* queue = nullptr;    // whose mutex guards `listings` and `cut`
    std::string top_native;        // the walk's top, opened again by the worker
    HostDir top;                   // who it is: volume and index
    const DirWalk* walk = nullptr; // its shape, excluded names and depth, unchanged meanwhile
    std::string below;             // the directory's native path below the top
    std::size_t depth = 0;         // its levels below the top
    std::size_t most_bytes = 0;    // what its listings may hold in all
    // Handed over as the job makes them: the directory's, then those below in
    // order, under the queue's mutex.
    std::vector<Prefetched> listings;
    bool cut = false; // the walk took what there was: the job lists no more
    // The walk's own:
    bool used = false;
    bool abandoned = false; // the walk went on without it: free once its job is done
    std::size_t level = 0;  // the level whose subdirectory it is, and which
    std::size_t subdir = 0;
};

// What a worker keeps between listing jobs: the walk's top, opened again in
// its own table of files, and its entry.
struct ListingWorker {
    std::string top_native;
    HostDir top;
    bool open = false;
    HostEntry scratch;
};

// The worker's own, made on its first listing job.
ListingWorker& listing_worker(WorkerSpace& space);

// Opens the walk's top for the worker, by its native path, unless it holds it
// already: false when it cannot, or what it finds there is no longer `who`.
bool reach_top(ListingWorker& w, const std::string& native, const HostDir& who);

struct WalkAhead {
    WorkQueue* queue = nullptr;
    std::vector<std::unique_ptr<ListingSlot>> slots; // none without workers
    std::size_t used = 0;
    // The levels with subdirectories that have no slot yet, shallowest first.
    std::vector<std::size_t> pending;
    std::vector<std::size_t> slotted; // by level: its subdirectories given a slot so far
    // Listed with a slot's directory, below it: taken as the walk enters them.
    // In the order of their paths, so that those below a directory the walk
    // leaves are found together.
    std::map<std::string, Listing, std::less<>> prefetched;
    std::size_t prefetched_bytes = 0;
};

// Makes the slots for a queue with workers (none without), their job `list`.
void ahead_prepare(WalkAhead& ahead, WorkQueue* queue,
                   void (*list)(void* slot, WorkerSpace& space));

// Takes the slot of a level's subdirectory out of the walk ahead, without
// waiting: true when `into` now holds its listing as a worker made it; false
// when there was none, or the walk lists it itself (not begun, still being
// listed, or not listed there).
bool ahead_take(WalkAhead& ahead, std::size_t level, std::size_t subdir, const std::string& below,
                Listing& into);

// A slot to give a directory: a free one, or null.
ListingSlot* ahead_free_slot(WalkAhead& ahead);

// For a directory nearer in the walk than some slot's: the farthest such slot,
// its job taken back or done, to be given again (its level and subdir still
// tell whose it was); null when none can be.
ListingSlot* ahead_reclaim(WalkAhead& ahead, std::size_t level, std::size_t subdir);

// True while what was listed below the slots taken leaves room for more slots.
bool ahead_has_room(const WalkAhead& ahead);

// Drops what was listed ahead below `below` (a native path below the top;
// empty: all), which the walk has left.
void ahead_drop_below(WalkAhead& ahead, std::string_view below);

// Ends every slot: those not begun are taken back, the others waited for.
void ahead_end(WalkAhead& ahead);
