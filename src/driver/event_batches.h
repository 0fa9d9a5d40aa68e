#pragma once
// The second pass's batches of events: a fixed number, made as first needed
// and kept to the end, handed to a worker and back. All of it is guarded by
// the work queue's mutex, which every caller holds.

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

#include "inspect/scan.h"

// A batch: the events a worker hands over at once, so that the mutex is taken
// once per batch, not once per marker of a dense library. 128 was 11% slower
// on the dense library at 8 threads.
inline constexpr std::size_t batch_events = 512;

// The batches at most (512 KiB): the events of every file ahead but a small
// one's are in these. Per-slot vectors made by the workers and freed by the
// main thread held 35 MB on 1,024 files of 1,000 markers, and with a budget of
// events still over twice one thread's: each worker's heap kept what it had
// freed. On the bench's libraries at the default threads 64 was 7% faster
// than 32 and 48 4%, with 0.5 and 0.25 MiB more at the peak; on 1,100 files
// of 1,000 markers at 8 threads, 64 peaked at 4.8 MB against one thread's 2.3.
inline constexpr std::size_t most_batches = 32;

struct EventBatch {
    EventBatch* next = nullptr; // among the spare ones
    std::size_t size = 0;
    ScanEvent events[batch_events];
};

struct EventBatches {
    std::vector<std::unique_ptr<EventBatch>> made;
    EventBatch* spare = nullptr;
    std::size_t spare_count = 0;
    std::size_t waits = 0;        // threads waiting on `room`
    std::condition_variable room; // a batch given back, a file reported or dropped
};

// The batches spare or still to make.
std::size_t batches_left(const EventBatches& batches);

// Waits through `held` until `ready()`, which looks at batches_left; woken
// whenever one is given back, or by a notify_all of `room`.
template <class Ready>
void batches_wait(EventBatches& batches, std::unique_lock<std::mutex>& held, Ready ready) {
    ++batches.waits;
    batches.room.wait(held, ready);
    --batches.waits;
}

// An empty batch, made if none is spare; batches_left must be above 0.
EventBatch* batches_take(EventBatches& batches);

// Gives a batch back (null: none).
void batches_give_back(EventBatches& batches, EventBatch* batch);
