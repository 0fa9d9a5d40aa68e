#include "platform/walk_chunk.h"

#include "platform/walk.h"

namespace {
// Listings handed over to the walk under one lock, the first one alone: the
// walk may want it at once. Handed over as made, a job the walk overtakes
// loses at most these: processor time of /S on the bench's tree at 8 threads
// 1700 -> 1320 ms against a job kept whole till its end (20,000 directories
// were listed 54,800 times); 8 instead of 4 is within the spread.
constexpr std::size_t handed_together = 4;

// Hands the listings made over to the walk, unless the walk has cut the job
// short: false then.
bool hand_over(ListingSlot& s, std::vector<Prefetched>& made) {
    std::lock_guard<std::mutex> held(s.queue->mutex);
    if (s.cut) return false;
    for (Prefetched& p : made)
        s.listings.push_back(std::move(p));
    made.clear();
    return true;
}
} // namespace

void list_chunk(void* context, WorkerSpace& space) {
    ListingSlot& s = *static_cast<ListingSlot*>(context);
    ListingWorker& w = listing_worker(space);
    if (!reach_top(w, s.top_native, s.top)) return;
    DirWalk walk;
    walk.shape = s.walk->shape;
    walk.exclude = s.walk->exclude;
    walk.max_depth = s.walk->max_depth;
    walk.most_listing_bytes = s.most_bytes;
    walk.most_held = s.walk->most_held;
    if (walk_open_below(walk, w.top, s.below, s.depth) != ListOpen::opened) return;
    std::vector<Prefetched> made;
    made.push_back(Prefetched{s.below, walk.levels.front().listing});
    // Counted as held: a copy holds no room to spare.
    std::size_t bytes = s.below.size() + made.back().listing.bytes();
    bool more = hand_over(s, made);
    // On, as the walk goes, while the slot's share of bytes leaves room: it
    // bounds the job, as many small directories as fit. A directory that
    // cannot be listed here ends the job, and the walk lists it itself.
    while (more && !walk.levels.empty() && bytes < s.most_bytes) {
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
        Prefetched p{std::move(whole), walk.levels.back().listing};
        bytes += p.below.size() + p.listing.bytes();
        if (bytes > s.most_bytes) break;
        made.push_back(std::move(p));
        if (made.size() == handed_together) more = hand_over(s, made);
    }
    if (more && !made.empty()) hand_over(s, made);
    walk_close(walk);
}
