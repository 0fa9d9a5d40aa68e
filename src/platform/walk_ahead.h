#pragma once
// A walk's next directories listed ahead on the work queue's workers, in the
// walk's order: a slot a directory, a bounded number of slots, and a bounded
// listing in each, so that what is held ahead never passes about 1 MiB.

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "platform/dir_list.h"
#include "platform/work_queue.h"

// One directory listed ahead: what the job needs is set before its push and
// read only by it until it is done or taken back.
struct ListingSlot {
    WorkJob job;
    std::string top_native; // the walk's top, opened again by the worker
    HostDir top;            // who it is: volume and index
    const WalkShape* shape = nullptr;
    std::string below;          // the directory's native path below the top
    std::size_t most_bytes = 0; // a listing larger than this is left to the walk
    Listing listing;            // the job's result
    // The walk's own:
    bool used = false;
    std::size_t level = 0; // the level whose subdirectory it is, and which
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
};

// Makes the slots for a queue with workers (none without).
void ahead_prepare(WalkAhead& ahead, WorkQueue* queue);

// Takes the slot of a level's subdirectory out of the walk ahead: true when
// `into` now holds its listing as a worker made it; false when there was
// none, or the walk must list it itself (not begun, or not listed there).
bool ahead_take(WalkAhead& ahead, std::size_t level, std::size_t subdir, Listing& into);

// Ends every slot: those not begun are taken back, the others waited for.
void ahead_end(WalkAhead& ahead);
