#include "driver/scan_ahead.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <mutex>
#include <thread>

#include "platform/console.h"
#include "platform/dir_search.h"
#include "platform/processors.h"

// Each file has its own lock, shared only by its worker and the main thread.
// Files reach the workers through a ring the main thread fills and the
// workers take from without a lock; the pool's lock only puts idle workers to
// sleep and wakes them.
struct AheadFile {
    std::string native;
    EntryJudged judged = EntryJudged::by_search;
    ModuleFile module_file = ModuleFile::yes;
    std::mutex lock;
    std::condition_variable moved_on; // events delivered, or the file finished
    std::condition_variable space;    // events taken, the file reported or dropped
    // Under the file's lock:
    std::vector<ScanEvent> events; // delivered, not yet taken
    bool finished = false;         // no event will follow
    Handed outcome = Handed::end;  // told once finished and every event is taken
    bool worker_waits = false;     // its worker waits on `space`
    bool main_waits = false;       // the main thread waits on `moved_on` for events
    // The reasons of read failures its events point to: added by the worker,
    // read by the main thread once the event is handed over.
    std::list<std::string> reasons;
    // Written under the file's lock; the worker also looks without it as it
    // scans, and the main thread before it waits.
    std::atomic<bool> ready{false};    // events delivered, or finished
    std::atomic<bool> reported{false}; // the one the main thread reports now
    std::atomic<bool> dropped{false};  // no more events wanted
    // Who holds it: queued in the ring, taken by a worker, or given up by the
    // main thread before any worker took it (the worker that meets it frees it).
    std::atomic<int> claim{0};
    // The main thread's alone: the files it has submitted and not released,
    // and where in the ring it was put.
    AheadFile* prev = nullptr;
    AheadFile* next = nullptr;
    std::uint64_t index = 0;
};

namespace {
constexpr int queued = 0;
constexpr int taken = 1;
constexpr int given_up = 2;
// Files in the ring and not yet taken: at most those of the main thread's
// window, of the first pass's early queue, and the early files given up
// (those it takes back it takes off the ring), each fewer than
// most_in_flight; well within the ring.
constexpr std::size_t ring_size = 4096;
} // namespace

struct AheadPool {
    // The ring: the main thread writes a slot, then moves `tail` past it; a
    // worker takes the slot at `head` by moving `head` past it.
    std::atomic<AheadFile*> ring[ring_size] = {};
    alignas(64) std::atomic<std::uint64_t> head{0};
    alignas(64) std::atomic<std::uint64_t> tail{0};
    alignas(64) std::uint64_t submitted = 0; // the main thread's: tail once woken
    std::atomic<std::size_t> directories{0}; // directories a walk wants read ahead, at most
    std::atomic<unsigned> sleepers{0};       // workers asleep on `work`, or going to
    std::atomic<unsigned> looking{0};        // idle workers awake, looking for work
    std::atomic<bool> stopping{false};
    std::mutex lock;              // for `work` alone
    std::condition_variable work; // files or directories to take, or the pool stops
    // The main thread's alone:
    AheadFile* first_live = nullptr; // submitted and not released, oldest first
    AheadFile* last_live = nullptr;
    std::vector<AheadFile*> spare; // released, to be used again
    std::vector<HostThread*> workers;
    std::size_t events_per_file = 0;
    FileIdentity batch_file; // set before any worker starts
};

namespace {
// Events go to the file in batches, so its lock is taken once per batch and
// not once per marker of a dense library. A file not yet reported holds one
// batch at most: many files in flight stay cheap.
constexpr std::size_t batch_events = 512;
// The batches of the file reported are larger, and a main thread that waits
// for its events is woken for no fewer: a lock and a wake-up per small batch
// of a dense library cost more than replaying it.
constexpr std::size_t reported_batch_events = 4 * batch_events;

struct WorkerSink {
    AheadPool* pool;
    AheadFile* file;
    std::vector<ScanEvent> batch;
    bool last_was_poll = false; // the last event kept, delivered or not
};

bool has_room(const AheadPool& pool, const AheadFile& f) {
    if (f.dropped.load(std::memory_order_relaxed)) return true;
    return f.reported.load(std::memory_order_relaxed) ? f.events.size() < pool.events_per_file
                                                      : f.events.empty();
}

bool deliver(WorkerSink& w) {
    AheadFile& f = *w.file;
    std::unique_lock<std::mutex> held(f.lock);
    if (!has_room(*w.pool, f)) {
        f.worker_waits = true;
        f.space.wait(held, [&] { return has_room(*w.pool, f); });
        f.worker_waits = false;
    }
    const bool dropped = f.dropped.load(std::memory_order_relaxed);
    // Copied, not swapped: a file of a few markers must not keep a whole
    // batch's room while it waits its turn.
    if (!dropped) {
        f.events.insert(f.events.end(), w.batch.begin(), w.batch.end());
        f.ready.store(true, std::memory_order_release);
        if (f.main_waits && f.events.size() >= reported_batch_events) f.moved_on.notify_one();
    }
    w.batch.clear();
    return !dropped;
}

bool take_event(void* context, const ScanEvent& event) {
    WorkerSink& w = *static_cast<WorkerSink*>(context);
    AheadFile& f = *w.file;
    if (f.dropped.load(std::memory_order_relaxed)) return false;
    if (event.kind == ScanEventKind::poll) {
        // Polls of a file not yet reported come to the main thread only as it
        // replays: one between two other events is as good as a thousand, and
        // a thousand would fill the file's batch over a large hole.
        if (w.last_was_poll && !f.reported.load(std::memory_order_relaxed)) return true;
        w.last_was_poll = true;
    } else {
        w.last_was_poll = false;
    }
    w.batch.push_back(event);
    if (event.reason != nullptr) {
        f.reasons.push_back(*event.reason);
        w.batch.back().reason = &f.reasons.back();
    }
    const std::size_t batch =
        f.reported.load(std::memory_order_relaxed) ? reported_batch_events : batch_events;
    return w.batch.size() < batch || deliver(w);
}

// Opens and scans one file; what the main thread is told once its events are taken.
Handed scan_one(AheadPool& pool, AheadFile& f, InputFile& file, WorkerSink& sink) {
    if (f.dropped.load(std::memory_order_relaxed)) return Handed::end;
    switch (open_found_file(f.native, f.judged, file)) {
    case OpenResult::opened:
        break;
    case OpenResult::passed_over:
        return Handed::passed_over;
    case OpenResult::read_only:
        return Handed::read_only;
    case OpenResult::own_output:
        return Handed::own_output;
    case OpenResult::failed:
        // Tried again in its turn, where a single thread would have tried it:
        // the open-file limit or a race with another thread says nothing there.
        return Handed::in_turn;
    }
    // The batch step may cut it before its turn: read now, it would give
    // bytes the file no longer holds then.
    if (is_same_file(file, pool.batch_file)) {
        close_read_file(file);
        return Handed::in_turn;
    }
    sink.file = &f;
    sink.last_was_poll = false;
    scan_file(file, f.module_file, ScanSink{take_event, &sink});
    close_read_file(file);
    if (!sink.batch.empty()) deliver(sink);
    return Handed::end;
}

// A file from the ring, or null when none waits.
AheadFile* take_file(AheadPool& pool) {
    std::uint64_t h = pool.head.load(std::memory_order_acquire);
    while (h < pool.tail.load(std::memory_order_acquire)) {
        // Read before the slot is taken: while `head` is still h, its slot
        // holds file h, which the main thread cannot write over.
        AheadFile* f = pool.ring[h % ring_size].load(std::memory_order_relaxed);
        if (pool.head.compare_exchange_weak(h, h + 1, std::memory_order_acq_rel)) return f;
    }
    return nullptr;
}

bool work_waits(const AheadPool& pool) {
    return pool.stopping.load() || pool.directories.load() > 0 ||
           pool.head.load() < pool.tail.load();
}

// Takes one wanted directory: false when another worker took it first.
bool take_directory(AheadPool& pool) {
    std::size_t n = pool.directories.load(std::memory_order_relaxed);
    while (n > 0)
        if (pool.directories.compare_exchange_weak(n, n - 1, std::memory_order_relaxed))
            return true;
    return false;
}

// How long a worker with nothing to do looks for more before it sleeps: a
// wake-up costs more than many small files take to scan.
constexpr auto idle_spin = std::chrono::microseconds(200);
// Files waiting for each worker more that is woken.
constexpr std::uint64_t files_per_waking = 8;

void wake_sleepers(AheadPool& pool, std::size_t n);

void work(void* context) {
    AheadPool* pool = static_cast<AheadPool*>(context);
    lower_thread_priority();
    // Workers open and close a file each at a time, and all of them at once:
    // each on a table of its own, none waits for another's.
    own_open_files();
    InputFile file; // its buffer serves every file this worker scans
    WorkerSink sink{pool, nullptr, {}};
    sink.batch.reserve(reported_batch_events);
    ListingReader* reader = start_listing_reader();
    auto idle_since = std::chrono::steady_clock::now();
    bool looking_now = false;
    while (!pool->stopping.load(std::memory_order_relaxed)) {
        // A directory first: the main thread walks on with it, and the
        // files it holds are the next to scan.
        if (take_directory(*pool)) {
            if (looking_now) {
                looking_now = false;
                pool->looking.fetch_sub(1);
            }
            read_ahead_directory(*reader);
            idle_since = std::chrono::steady_clock::now();
            continue;
        }
        AheadFile* f = take_file(*pool);
        if (f == nullptr) {
            if (!looking_now) {
                looking_now = true;
                pool->looking.fetch_add(1);
            }
            if (std::chrono::steady_clock::now() - idle_since < idle_spin) {
                std::this_thread::yield();
                continue;
            }
            // Asleep only once counted, so that work that comes after the
            // count is seen is never missed.
            std::unique_lock<std::mutex> held(pool->lock);
            pool->sleepers.fetch_add(1);
            pool->looking.fetch_sub(1);
            looking_now = false;
            pool->work.wait(held, [&] { return work_waits(*pool); });
            pool->sleepers.fetch_sub(1);
            idle_since = std::chrono::steady_clock::now();
            continue;
        }
        if (looking_now) {
            looking_now = false;
            pool->looking.fetch_sub(1);
        }
        // Each worker woken wakes the next while files wait: the main thread
        // wakes one, and spends no more of its time on it.
        if (pool->sleepers.load(std::memory_order_relaxed) > 0 &&
            pool->looking.load(std::memory_order_relaxed) == 0 &&
            pool->tail.load(std::memory_order_relaxed) >
                pool->head.load(std::memory_order_relaxed) + files_per_waking)
            wake_sleepers(*pool, 1);
        if (f->claim.exchange(taken) == given_up) {
            delete f;
            continue;
        }
        // The open's result goes out with the file's end: one hand-over for a
        // file that is not scanned, not two.
        Handed outcome = scan_one(*pool, *f, file, sink);
        {
            std::lock_guard<std::mutex> held(f->lock);
            f->outcome = outcome;
            f->finished = true;
            f->ready.store(true, std::memory_order_release);
            f->moved_on.notify_one();
        }
        idle_since = std::chrono::steady_clock::now();
    }
    end_listing_reader(reader);
}

// Wakes up to `n` sleeping workers, once new work can be seen, less those
// awake and looking: they take it without a wake-up.
void wake_sleepers(AheadPool& pool, std::size_t n) {
    const unsigned asleep = pool.sleepers.load();
    const unsigned awake = pool.looking.load();
    if (asleep == 0 || n <= awake) return;
    n -= awake;
    std::lock_guard<std::mutex> held(pool.lock);
    for (n = std::min<std::size_t>(n, asleep); n > 0; --n)
        pool.work.notify_one();
}

struct Start {
    AheadPool* pool;
    unsigned workers;
};

// On the main thread, the console's signals blocked: each worker starts with
// them blocked. A thread the host refuses ends the starting; those that
// started are kept.
void start_workers(void* context) {
    Start& s = *static_cast<Start*>(context);
    for (unsigned i = 0; i < s.workers; ++i) {
        HostThread* t = start_thread(work, s.pool);
        if (t == nullptr) break;
        s.pool->workers.push_back(t);
    }
}
} // namespace

AheadPool* ahead_start(unsigned workers, std::size_t events_per_file,
                       const FileIdentity& batch_file) {
    AheadPool* pool = new AheadPool;
    pool->events_per_file = events_per_file;
    pool->batch_file = batch_file;
    pool->workers.reserve(workers);
    Start start{pool, workers};
    with_console_signals_blocked(start_workers, &start);
    if (pool->workers.empty()) {
        delete pool;
        return nullptr;
    }
    return pool;
}

AheadFile* ahead_submit(AheadPool* pool, const std::string& native, EntryJudged judged,
                        ModuleFile module_file) {
    AheadFile* f = nullptr;
    if (pool->spare.empty()) {
        f = new AheadFile;
    } else {
        f = pool->spare.back();
        pool->spare.pop_back();
    }
    f->native = native;
    f->judged = judged;
    f->module_file = module_file;
    f->prev = pool->last_live;
    f->next = nullptr;
    (pool->last_live != nullptr ? pool->last_live->next : pool->first_live) = f;
    pool->last_live = f;
    f->index = pool->submitted;
    pool->ring[pool->submitted++ % ring_size].store(f, std::memory_order_relaxed);
    return f;
}

void ahead_wake(AheadPool* pool) {
    const std::uint64_t before = pool->tail.load(std::memory_order_relaxed);
    if (pool->submitted == before) return;
    pool->tail.store(pool->submitted);
    wake_sleepers(*pool, 1);
}

void ahead_read_directories(void* context, std::size_t jobs) {
    AheadPool* pool = static_cast<AheadPool*>(context);
    pool->directories.fetch_add(jobs);
    wake_sleepers(*pool, jobs);
}

void ahead_report(AheadPool*, AheadFile* file) {
    std::lock_guard<std::mutex> held(file->lock);
    file->reported.store(true, std::memory_order_relaxed);
    if (file->worker_waits) file->space.notify_one();
}

bool ahead_ready(const AheadFile* file) {
    return file->ready.load(std::memory_order_acquire);
}

Handed ahead_take(AheadPool*, AheadFile* file, std::vector<ScanEvent>& into) {
    into.clear();
    std::unique_lock<std::mutex> held(file->lock);
    if (file->events.empty() && !file->finished) {
        file->main_waits = true;
        file->moved_on.wait(
            held, [&] { return file->events.size() >= reported_batch_events || file->finished; });
        file->main_waits = false;
    }
    if (file->events.empty()) return file->outcome;
    into.swap(file->events);
    if (!file->finished) file->ready.store(false, std::memory_order_relaxed);
    if (file->worker_waits) file->space.notify_one();
    return Handed::events;
}

void ahead_drop(AheadPool*, AheadFile* file) {
    std::lock_guard<std::mutex> held(file->lock);
    file->dropped.store(true, std::memory_order_relaxed);
    file->events.clear();
    if (file->worker_waits) file->space.notify_one();
}

namespace {
void unlink_live(AheadPool& pool, AheadFile* f) {
    (f->prev != nullptr ? f->prev->next : pool.first_live) = f->next;
    (f->next != nullptr ? f->next->prev : pool.last_live) = f->prev;
}

// A file of a few markers must not keep a library's room while it waits in
// the spares.
constexpr std::size_t spare_events = 16;
} // namespace

bool ahead_take_back(AheadPool* pool, AheadFile* file) {
    // Every file before it in the ring was taken or given up: those given up
    // and not yet met are freed here, then the file itself is taken off the
    // ring, where no worker will meet it.
    std::uint64_t h = pool->head.load(std::memory_order_acquire);
    while (h <= file->index && h < pool->tail.load(std::memory_order_acquire)) {
        AheadFile* f = pool->ring[h % ring_size].load(std::memory_order_relaxed);
        if (f != file && f->claim.load(std::memory_order_acquire) != given_up) return false;
        if (!pool->head.compare_exchange_weak(h, h + 1, std::memory_order_acq_rel)) continue;
        if (f != file) {
            delete f;
            ++h;
            continue;
        }
        unlink_live(*pool, file);
        file->reported.store(false, std::memory_order_relaxed);
        pool->spare.push_back(file);
        return true;
    }
    return false;
}

void ahead_release(AheadPool* pool, AheadFile* file) {
    unlink_live(*pool, file);
    // Not yet taken: the worker that meets it in the ring frees it, and none
    // waits here for one to come by.
    int expected = queued;
    if (file->claim.compare_exchange_strong(expected, given_up)) return;
    {
        std::unique_lock<std::mutex> held(file->lock);
        file->dropped.store(true, std::memory_order_relaxed);
        if (file->worker_waits) file->space.notify_one();
        file->moved_on.wait(held, [&] { return file->finished; });
    }
    // Taken and finished: no worker looks at it again.
    file->events.clear();
    if (file->events.capacity() > spare_events) std::vector<ScanEvent>().swap(file->events);
    file->reasons.clear();
    file->finished = false;
    file->outcome = Handed::end;
    file->worker_waits = file->main_waits = false;
    file->ready.store(false, std::memory_order_relaxed);
    file->reported.store(false, std::memory_order_relaxed);
    file->dropped.store(false, std::memory_order_relaxed);
    file->claim.store(queued, std::memory_order_relaxed);
    pool->spare.push_back(file);
}

void ahead_stop(AheadPool* pool) {
    pool->stopping.store(true);
    {
        std::lock_guard<std::mutex> held(pool->lock);
        pool->work.notify_all();
    }
    for (AheadFile* f = pool->first_live; f != nullptr; f = f->next)
        ahead_drop(pool, f);
    for (HostThread* t : pool->workers)
        join_thread(t);
    // Given up and never met by a worker: still in the ring.
    for (std::uint64_t i = pool->head.load(); i < pool->submitted; ++i) {
        AheadFile* f = pool->ring[i % ring_size].load();
        if (f->claim.load() == given_up) delete f;
    }
    for (AheadFile* f = pool->first_live; f != nullptr;) {
        AheadFile* next = f->next;
        delete f;
        f = next;
    }
    for (AheadFile* f : pool->spare)
        delete f;
    delete pool;
}
