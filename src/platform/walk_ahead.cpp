#include "platform/walk_ahead.h"

#include <algorithm>

namespace {
// Listings held ahead of the walk in all: enough for the next directories of
// any source tree, little enough to be no cost beside the run's buffers.
constexpr std::size_t most_bytes_ahead = 1024 * 1024;
// Slots for each worker: one it lists while the walk takes the other.
constexpr std::size_t slots_per_worker = 2;

void run_listing(void* context, WorkerSpace& space) {
    ListingSlot& s = *static_cast<ListingSlot*>(context);
    ListingWorker& w = listing_worker(space);
    if (!reach_top(w, s.top_native, s.top)) {
        s.listing = Listing{};
        s.listing.opened = ListOpen::not_here;
        return;
    }
    list_below(w.top, s.below, *s.shape, w.scratch, s.listing, s.most_bytes);
}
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

void ahead_prepare(WalkAhead& ahead, WorkQueue* queue) {
    ahead.queue = queue;
    ahead.slots.clear();
    ahead.used = 0;
    ahead.pending.clear();
    ahead.slotted.clear();
    const std::size_t workers = queue == nullptr ? 0 : queue->worker_count;
    const std::size_t count = workers * slots_per_worker;
    for (std::size_t i = 0; i < count; ++i) {
        auto s = std::make_unique<ListingSlot>();
        s->job.run = run_listing;
        s->job.context = s.get();
        s->most_bytes = most_bytes_ahead / count;
        ahead.slots.push_back(std::move(s));
    }
}

bool ahead_take(WalkAhead& ahead, std::size_t level, std::size_t subdir, Listing& into) {
    for (auto& slot : ahead.slots) {
        ListingSlot& s = *slot;
        if (!s.used || s.level != level || s.subdir != subdir) continue;
        s.used = false;
        --ahead.used;
        // Not begun: the walk lists it now rather than wait for a worker.
        if (work_take_back(*ahead.queue, s.job)) return false;
        work_finish(*ahead.queue, s.job);
        if (s.listing.opened == ListOpen::not_here) return false;
        into = std::move(s.listing);
        s.listing = Listing{};
        return true;
    }
    return false;
}

void ahead_end(WalkAhead& ahead) {
    for (auto& slot : ahead.slots) {
        if (!slot->used) continue;
        if (!work_take_back(*ahead.queue, slot->job)) work_finish(*ahead.queue, slot->job);
        slot->used = false;
        slot->listing = Listing{};
    }
    ahead.used = 0;
    ahead.pending.clear();
    ahead.slotted.clear();
}
