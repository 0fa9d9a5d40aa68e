#include "platform/walk_ahead.h"

#include <algorithm>

namespace {
// Listings held ahead of the walk in all, half in the slots and half taken
// from them with the directory they were for: enough for the next
// directories of any source tree, little enough to be no cost beside the
// run's buffers.
constexpr std::size_t most_bytes_ahead = 1024 * 1024;
// Slots for each worker: one it lists while the walk takes the other.
constexpr std::size_t slots_per_worker = 4;

} // namespace

ListingWorker& listing_worker(WorkerSpace& space) {
    if (space.data == nullptr) {
        space.data = new ListingWorker;
        space.free = [](void* data) {
            auto* w = static_cast<ListingWorker*>(data);
            host_dir_close(w->top);
            delete w;
        };
    }
    return *static_cast<ListingWorker*>(space.data);
}

// Only the directory the walk listed there will do, so a top replaced since
// is no way out of the tree.
bool reach_top(ListingWorker& w, const std::string& native, const HostDir& who) {
    if (w.open && w.top_native == native && w.top.volume == who.volume && w.top.index == who.index)
        return true;
    host_dir_close(w.top);
    w.open = false;
    std::string reason;
    if (host_dir_open(native, w.top, reason) != ListOpen::opened) return false;
    host_dir_done_reading(w.top);
    if (w.top.volume != who.volume || w.top.index != who.index) {
        host_dir_close(w.top);
        return false;
    }
    w.top_native = native;
    w.open = true;
    return true;
}

void ahead_prepare(WalkAhead& ahead, WorkQueue* queue,
                   void (*list)(void* slot, WorkerSpace& space)) {
    ahead.queue = queue;
    ahead.slots.clear();
    ahead.used = 0;
    ahead.pending.clear();
    ahead.slotted.clear();
    const std::size_t workers = queue == nullptr ? 0 : queue->worker_count;
    const std::size_t count = workers * slots_per_worker;
    for (std::size_t i = 0; i < count; ++i) {
        auto s = std::make_unique<ListingSlot>();
        s->job.run = list;
        s->job.context = s.get();
        s->most_bytes = most_bytes_ahead / 2 / count;
        ahead.slots.push_back(std::move(s));
    }
}

namespace {
void free_slot(WalkAhead& ahead, ListingSlot& s) {
    s.used = false;
    s.abandoned = false;
    s.listings.clear();
    --ahead.used;
}

JobState state_of(WalkAhead& ahead, const ListingSlot& s) {
    std::lock_guard<std::mutex> held(ahead.queue->mutex);
    return s.job.state;
}
} // namespace

bool ahead_take(WalkAhead& ahead, std::size_t level, std::size_t subdir, const std::string& below,
                Listing& into) {
    if (auto at = ahead.prefetched.find(below); at != ahead.prefetched.end()) {
        ahead.prefetched_bytes -= at->second.bytes();
        into = std::move(at->second);
        ahead.prefetched.erase(at);
        return true;
    }
    for (auto& slot : ahead.slots) {
        ListingSlot& s = *slot;
        if (!s.used || s.abandoned || s.level != level || s.subdir != subdir) continue;
        // Not begun: the walk lists it now rather than wait for a worker.
        if (work_take_back(*ahead.queue, s.job)) {
            free_slot(ahead, s);
            return false;
        }
        // Being listed: the walk lists it too rather than sleep, each
        // wake-up costing more than a small directory's listing.
        if (state_of(ahead, s) != JobState::done) {
            s.abandoned = true;
            return false;
        }
        const bool listed = !s.listings.empty();
        if (listed) into = std::move(s.listings.front().listing);
        for (std::size_t i = 1; i < s.listings.size(); ++i) {
            ahead.prefetched_bytes += s.listings[i].listing.bytes();
            ahead.prefetched.emplace(std::move(s.listings[i].below),
                                     std::move(s.listings[i].listing));
        }
        free_slot(ahead, s);
        return listed;
    }
    return false;
}

ListingSlot* ahead_free_slot(WalkAhead& ahead) {
    ListingSlot* free = nullptr;
    for (auto& slot : ahead.slots) {
        ListingSlot& s = *slot;
        if (s.used && s.abandoned && state_of(ahead, s) == JobState::done) free_slot(ahead, s);
        if (!s.used && free == nullptr) free = &s;
    }
    return free;
}

ListingSlot* ahead_reclaim(WalkAhead& ahead, std::size_t level, std::size_t subdir) {
    ListingSlot* farthest = nullptr;
    for (auto& slot : ahead.slots) {
        ListingSlot& s = *slot;
        if (!s.used || s.abandoned) continue;
        const ListingSlot& f = farthest != nullptr ? *farthest : s;
        if (farthest == nullptr || s.level < f.level || (s.level == f.level && s.subdir > f.subdir))
            farthest = &s;
    }
    if (farthest == nullptr || farthest->level > level ||
        (farthest->level == level && farthest->subdir < subdir))
        return nullptr;
    if (!work_take_back(*ahead.queue, farthest->job) &&
        state_of(ahead, *farthest) != JobState::done) {
        farthest->abandoned = true;
        return nullptr;
    }
    farthest->listings.clear();
    return farthest;
}

void ahead_end(WalkAhead& ahead) {
    for (auto& slot : ahead.slots) {
        if (!slot->used) continue;
        if (!work_take_back(*ahead.queue, slot->job)) work_finish(*ahead.queue, slot->job);
        free_slot(ahead, *slot);
    }
    ahead.used = 0;
    ahead.pending.clear();
    ahead.slotted.clear();
    ahead.prefetched.clear();
    ahead.prefetched_bytes = 0;
}

bool ahead_has_room(const WalkAhead& ahead) {
    return ahead.prefetched_bytes < most_bytes_ahead / 2;
}

void ahead_drop_below(WalkAhead& ahead, std::string_view below) {
    for (auto it = ahead.prefetched.begin(); it != ahead.prefetched.end();) {
        const std::string& path = it->first;
        if (below.empty() ||
            (path.size() > below.size() && path.compare(0, below.size(), below) == 0)) {
            ahead.prefetched_bytes -= it->second.bytes();
            it = ahead.prefetched.erase(it);
        } else {
            ++it;
        }
    }
}
