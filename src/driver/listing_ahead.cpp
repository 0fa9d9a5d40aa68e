#include "driver/listing_ahead.h"

#include "platform/dir_search.h"

namespace {
void run_listing(void*, WorkerSpace& space) {
    if (space.data == nullptr) {
        space.data = start_listing_reader();
        space.free = [](void* data) { end_listing_reader(static_cast<ListingReader*>(data)); };
    }
    read_ahead_directory(*static_cast<ListingReader*>(space.data));
}

// From any thread: each directory the walk wants read gets a job, one that
// has ended if there is one, else a new one.
void wake(void* context, std::size_t count) {
    ListingAhead& ahead = *static_cast<ListingAhead*>(context);
    std::lock_guard<std::mutex> held(ahead.queue->mutex);
    for (auto it = ahead.jobs.begin(); count > 0 && it != ahead.jobs.end(); ++it) {
        if (it->state != JobState::idle && it->state != JobState::done) continue;
        WorkJob* job = &*it;
        work_push_locked(*ahead.queue, WorkOrder::listing, &job, 1);
        --count;
    }
    for (; count > 0; --count) {
        WorkJob* job = &ahead.jobs.emplace_back();
        job->run = run_listing;
        work_push_locked(*ahead.queue, WorkOrder::listing, &job, 1);
    }
}

} // namespace

void start_listing_ahead(ListingAhead& ahead, WorkQueue& queue) {
    ahead.queue = &queue;
    if (queue.worker_count > 0) set_read_ahead(ReadAheadHelpers{wake, &ahead});
}

void end_listing_ahead(ListingAhead&) {
    set_read_ahead(ReadAheadHelpers{});
}
