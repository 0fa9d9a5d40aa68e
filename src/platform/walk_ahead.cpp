#include "platform/walk_ahead.h"

#include <algorithm>

namespace {
// Of most_bytes_ahead, three quarters go to the slots and a quarter to what
// is taken from them with the directory they were for: enough for the next
// directories of any source tree, little enough to be no cost beside the
// run's buffers. The slots' share is what pays: /S on the bench's tree
// against half in the slots and half taken, 8 threads 202 -> 192 ms, the
// default threads 253 -> 214 ms (the default's peak RSS 7.3 -> 7.5 MB; the
// whole in the slots and half again taken, 8.0 MB).
constexpr std::size_t slots_bytes = most_bytes_ahead / 4 * 3;
// Listings outstanding, as slots for each worker: enough that the next
// directories are listed before the walk comes to them. 8 rather than 4: the
// walk matching nothing on the bench's tree, 8 threads, 99 -> 92 ms (the
// build before this, 52 ms); 2 (twice the workers), /S on the tree at
// 8 threads 221 -> 274 ms.
constexpr std::size_t slots_per_worker = 8;
// And in all: more would split the bytes ahead into chunks too small to be
// worth a job. With the default threads (14 workers) /S on the tree 311 ->
// 278 ms against 112 slots.
constexpr std::size_t most_slots = 64;
} // namespace

std::size_t listings_outstanding(std::size_t workers) {
    return std::min(workers * slots_per_worker, most_slots);
}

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
    const std::size_t count = listings_outstanding(workers);
    for (std::size_t i = 0; i < count; ++i) {
        auto s = std::make_unique<ListingSlot>();
        s->job.run = list;
        s->job.context = s.get();
        s->most_bytes = slots_bytes / count;
        s->queue = queue;
        ahead.slots.push_back(std::move(s));
    }
}

namespace {
void free_slot(WalkAhead& ahead, ListingSlot& s) {
    s.used = false;
    s.abandoned = false;
    s.cut = false;
    s.listings.clear();
    --ahead.used;
}

// Where a slot's job was when the walk came for it.
enum class Came { before_it, after_it, while_it_ran };

// One lock: the job taken back when it has not begun, else what it listed so
// far taken; a job still running is cut short and its slot left to it until
// it ends: the walk lists the rest.
Came take_listed(WalkAhead& ahead, ListingSlot& s, std::vector<Prefetched>& listed) {
    std::lock_guard<std::mutex> held(ahead.queue->mutex);
    if (work_take_back_locked(*ahead.queue, s.job)) return Came::before_it;
    listed.swap(s.listings);
    if (s.job.state == JobState::done) return Came::after_it;
    s.cut = true;
    s.abandoned = true;
    return Came::while_it_ran;
}

void keep_listed(WalkAhead& ahead, std::vector<Prefetched>& listed, std::size_t from) {
    for (std::size_t i = from; i < listed.size(); ++i) {
        ahead.prefetched_bytes += listed[i].listing.bytes();
        ahead.prefetched.emplace(std::move(listed[i].below), std::move(listed[i].listing));
    }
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
        // Being listed: the walk takes what is listed so far and lists the
        // rest itself rather than sleep, each wake-up costing more than a
        // small directory's listing; the job stops at its next hand-over.
        std::vector<Prefetched> listed;
        const Came came = take_listed(ahead, s, listed);
        const bool got = !listed.empty();
        if (got) into = std::move(listed.front().listing);
        keep_listed(ahead, listed, 1);
        if (came != Came::while_it_ran) free_slot(ahead, s);
        return got;
    }
    return false;
}

ListingSlot* ahead_free_slot(WalkAhead& ahead) {
    bool any = false;
    for (auto& slot : ahead.slots) {
        if (!slot->used) return slot.get();
        any = any || slot->abandoned;
    }
    if (!any) return nullptr;
    // Only then those the walk went on without, under one lock.
    ListingSlot* free = nullptr;
    std::lock_guard<std::mutex> held(ahead.queue->mutex);
    for (auto& slot : ahead.slots) {
        ListingSlot& s = *slot;
        if (s.used && s.abandoned && s.job.state == JobState::done) free_slot(ahead, s);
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
    // What it listed is kept for when the walk comes to it.
    std::vector<Prefetched> listed;
    const Came came = take_listed(ahead, *farthest, listed);
    keep_listed(ahead, listed, 0);
    return came != Came::while_it_ran ? farthest : nullptr;
}

void ahead_end(WalkAhead& ahead) {
    for (auto& slot : ahead.slots) {
        if (!slot->used) continue;
        {
            std::lock_guard<std::mutex> held(ahead.queue->mutex);
            slot->cut = true;
        }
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
    return ahead.prefetched_bytes < most_bytes_ahead - slots_bytes;
}

void ahead_drop_below(WalkAhead& ahead, std::string_view below) {
    auto it = below.empty() ? ahead.prefetched.begin() : ahead.prefetched.lower_bound(below);
    while (it != ahead.prefetched.end()) {
        const std::string& path = it->first;
        if (!below.empty() &&
            (path.size() <= below.size() || path.compare(0, below.size(), below) != 0))
            break;
        ahead.prefetched_bytes -= it->second.bytes();
        it = ahead.prefetched.erase(it);
    }
}
