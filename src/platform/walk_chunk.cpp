#include "platform/walk_chunk.h"

#include "platform/walk.h"

namespace {
// Directories listed by one job at most: each wake-up of a worker then
// serves a few, where one small directory takes less than the wake-up.
constexpr std::size_t most_per_job = 32;

std::size_t bytes_of(const ListingSlot& s) {
    std::size_t bytes = 0;
    for (const Prefetched& p : s.listings)
        bytes += p.below.size() + p.listing.bytes();
    return bytes;
}

void record(ListingSlot& s, std::string below, const Listing& listing) {
    s.listings.push_back(Prefetched{std::move(below), listing});
}
} // namespace

void list_chunk(void* context, WorkerSpace& space) {
    ListingSlot& s = *static_cast<ListingSlot*>(context);
    s.listings.clear();
    ListingWorker& w = listing_worker(space);
    if (!reach_top(w, s.top_native, s.top)) return;
    DirWalk walk;
    walk.shape = s.walk->shape;
    walk.exclude = s.walk->exclude;
    walk.max_depth = s.walk->max_depth;
    walk.most_listing_bytes = s.most_bytes;
    if (walk_open_below(walk, w.top, s.below, s.depth) != ListOpen::opened) return;
    record(s, s.below, walk.levels.front().listing);
    // On, as the walk goes, while the bound leaves room: a directory that
    // cannot be listed here ends the job, and the walk lists it itself.
    while (!walk.levels.empty() && s.listings.size() < most_per_job && bytes_of(s) < s.most_bytes) {
        if (!walk_has_subdir(walk)) {
            walk_leave(walk);
            continue;
        }
        std::string below;
        ReadProblem problem;
        std::size_t below_size = 0;
        walk_peek_next(walk, below, below_size);
        std::string whole = s.below;
        host_path_append(whole, below);
        if (walk_enter_next(walk, problem) != ListOpen::opened) break;
        record(s, std::move(whole), walk.levels.back().listing);
    }
    if (bytes_of(s) > s.most_bytes && s.listings.size() > 1) s.listings.pop_back();
    walk_close(walk);
}
