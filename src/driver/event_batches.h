#pragma once
// The second pass's batches of events: a fixed pool of small ones, handed to
// a worker a few at a time and back. All of it is guarded by the work queue's
// mutex, which every caller holds.

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>

#include "inspect/scan.h"

// A batch: a file takes as many as its events need, so that a library of a
// few dozen markers holds no more than it fills. 512 made the bench's tree
// (1,655 libraries of a few events) 30% slower at 8 threads than the old
// engine: each took a whole batch, the pool ran dry and the workers waited in
// it instead of listing the walk's directories.
inline constexpr std::size_t batch_events = 32;

// The batches a file takes at once at most: it takes one, then twice what it
// holds, so that a dense library takes the mutex once per 512 events, not
// once per batch of 32.
inline constexpr std::size_t batches_at_once = 16;

// The batches at most (1 MiB): the events of every file ahead but a small
// one's are in these, and a file may take all but the reported file's room,
// so they bound the window's memory more tightly than its files times what
// one file may hold. Per-slot vectors made by the workers and freed by the
// main thread held 35 MB on 1,024 files of 1,000 markers, and with a budget of
// events still over twice one thread's: each worker's heap kept what it had
// freed. On the bench's tree at 8 threads (/S, side by side with the old
// engine's 167 ms) 800 took 212 ms, 1,200 195 and 1,600 176, with a peak of
// 7.0 MB against 6.4 for 800 (8.0 against 7.3 at 15 threads); on 1,100 files
// of 1,000 markers 1,600 peaked at 3.5-4.0 MB at 8 threads, one thread 2.3.
inline constexpr std::size_t most_batches = 1600;

// An event as a batch keeps it: 20 bytes where a ScanEvent takes 32, so that
// the pool holds 1.6 times as many. A reason is only flagged: the slot keeps
// the reasons in the order of their events.
struct StoredEvent {
    unsigned char bytes[20];
};

// Keeps `event`, its reason flagged.
void store_event(StoredEvent& to, const ScanEvent& event);

// Whether the event kept had a reason.
bool had_reason(const StoredEvent& from);

// The event kept, with `reason` as its reason.
ScanEvent load_event(const StoredEvent& from, const std::string* reason);

// Up to batch_events events of one file, in file order, linked into a chain.
struct EventBatch {
    EventBatch* next = nullptr; // in a chain: spare, handed over, or a worker's
    std::size_t size = 0;
    StoredEvent events[batch_events];
};

static_assert(std::is_trivially_destructible_v<EventBatch> &&
              alignof(EventBatch) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);

// The window's pool: each batch spare, still to make, or in one file's chain.
struct EventBatches {
    // Room for the pool, made on the first take; a batch is made in it as first
    // taken, so that only the pages used are touched.
    std::unique_ptr<unsigned char[]> pool;
    std::size_t made = 0; // the pool's batches ever taken
    EventBatch* spare = nullptr;
    std::size_t spare_count = 0;
    std::size_t waits = 0;        // threads waiting on `room`
    std::condition_variable room; // a batch given back, a file reported or dropped
};

// The batches spare or still to make.
std::size_t batches_left(const EventBatches& batches);

// Waits through `held` until `ready()`, which looks at batches_left; woken
// whenever batches are given back, or by a notify_all of `room`.
template <class Ready>
void batches_wait(EventBatches& batches, std::unique_lock<std::mutex>& held, Ready ready) {
    ++batches.waits;
    batches.room.wait(held, ready);
    --batches.waits;
}

// A chain of `count` empty batches; batches_left must be at least `count`.
EventBatch* batches_take(EventBatches& batches, std::size_t count);

// Gives a chain of batches back (null: none).
void batches_give_back(EventBatches& batches, EventBatch* chain);
