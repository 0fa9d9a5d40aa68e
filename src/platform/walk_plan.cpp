#include "platform/walk_plan.h"

#include <algorithm>

namespace {
// A reclaimed slot's directory waits for one again.
void slot_again(DirWalk& walk, std::size_t level, std::size_t subdir) {
    WalkAhead& a = walk.ahead;
    a.slotted[level] = std::min(a.slotted[level], subdir);
    auto at = std::lower_bound(a.pending.begin(), a.pending.end(), level);
    if (at == a.pending.end() || *at != level) a.pending.insert(at, level);
}
} // namespace

std::string_view native_between(const DirWalk& walk, std::size_t from, std::size_t to,
                                std::size_t name_at) {
    const std::size_t at = from + 1 < walk.levels.size() ? walk.levels[from + 1].name_at : name_at;
    const std::size_t end =
        to < walk.levels.size() ? walk.levels[to].native_size : walk.native.size();
    return std::string_view(walk.native).substr(at, end - at);
}

// Slots go to the next directories the walk enters, in its order, the
// nearest first: a slot of one farther on is taken back for a nearer one.
// Pushed so that the nearest is the first a worker takes.
void plan_ahead(DirWalk& walk) {
    WalkAhead& a = walk.ahead;
    std::vector<WorkJob*> batch;
    while (!a.pending.empty() && ahead_has_room(a)) {
        const std::size_t at = a.pending.back();
        const WalkLevel& level = walk.levels[at];
        const std::size_t next = std::max(a.slotted[at], level.next_subdir);
        a.slotted[at] = next;
        std::string below;
        if (next < level.listing.subdirs.size()) {
            if (at > 0) below = native_between(walk, 0, at);
            host_path_append(below, level.listing.native_of(level.listing.subdirs[next]));
        }
        if (next >= level.listing.subdirs.size() || below.size() >= most_below_ahead) {
            a.pending.pop_back();
            continue;
        }
        // Listed already, with a directory above it; or the one the walk
        // enters now, with no file before it: a worker would not begin it
        // before the walk takes it back (a push, a wake-up and a take-back
        // for nothing: the walk matching nothing on the bench's tree at
        // 8 threads, 85 -> 83 ms, in each of three sets of rounds).
        if (a.prefetched.count(below) != 0 ||
            (at + 1 == walk.levels.size() && next == level.next_subdir &&
             level.next_file >= level.listing.files.size())) {
            a.slotted[at] = next + 1;
            continue;
        }
        ListingSlot* s = ahead_free_slot(a);
        if (s == nullptr) {
            s = ahead_reclaim(a, at, next);
            if (s == nullptr) break;
            slot_again(walk, s->level, s->subdir);
        } else {
            s->used = true;
            ++a.used;
        }
        s->level = at;
        s->subdir = next;
        a.slotted[at] = next + 1;
        s->below = std::move(below);
        s->top_native = walk.top_native;
        s->top.volume = walk.levels.front().listing.volume;
        s->top.index = walk.levels.front().listing.index;
        s->walk = &walk;
        s->depth = walk.depth_base + at + 1;
        if (std::find(batch.begin(), batch.end(), &s->job) == batch.end()) batch.push_back(&s->job);
    }
    if (batch.empty()) return;
    std::reverse(batch.begin(), batch.end());
    work_push(*a.queue, WorkOrder::listing, batch.data(), batch.size());
}

void plan_entered(DirWalk& walk) {
    const std::size_t at = walk.levels.size() - 1;
    if (walk.ahead.slots.empty()) return;
    walk.ahead.slotted.resize(at + 1);
    walk.ahead.slotted[at] = 0;
    if (!walk.levels[at].listing.subdirs.empty()) walk.ahead.pending.push_back(at);
    plan_ahead(walk);
}
