#include "driver/scan_ahead.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <list>
#include <mutex>
#include <thread>

#include "platform/console.h"
#include "platform/processors.h"

// Each file has its own lock, shared only by its worker and the main thread;
// the pool's lock guards the queue and the list of workers waiting for room.
struct AheadFile {
    std::string native;
    EntryJudged judged = EntryJudged::by_search;
    ModuleFile module_file = ModuleFile::yes;
    std::mutex lock;
    std::condition_variable moved_on; // events delivered, or the file finished
    std::condition_variable space;    // events taken, or the file dropped
    // Under the file's lock:
    OpenResult open = OpenResult::failed; // told with the first events, or the end
    std::vector<ScanEvent> events;        // delivered, not yet taken
    bool finished = false;                // no event will follow
    // Reported: the shared room does not bind it. Until then every event it
    // holds counts in the pool's shared room.
    bool reported = false;
    bool waits_room = false; // listed among the pool's room_waiters
    // The reasons of read failures its events point to: added by the worker,
    // read by the main thread once the event is handed over.
    std::list<std::string> reasons;
    // Set under the lock, read without it: a cheap look before the lock is taken.
    std::atomic<bool> ready{false};   // events delivered, or finished
    std::atomic<bool> dropped{false}; // no more events wanted
    std::atomic<bool> taken{false};   // a worker has it: it is out of the queue
};

struct AheadPool {
    std::mutex lock;
    std::condition_variable work; // files were queued, or the pool stops
    std::deque<AheadFile*> queued;
    unsigned idle = 0; // workers waiting for a file
    bool stopping = false;
    std::list<AheadFile> in_flight;   // the main thread's alone
    std::vector<AheadFile*> to_queue; // submitted, queued at the next wake
    std::vector<std::thread> workers;
    std::size_t events_per_file = 0;
    // Events held by the files behind the one reported, all together: many
    // files in flight stay cheap while each holds a few events.
    std::size_t events_behind = 0;
    std::atomic<std::size_t> behind{0};
    std::vector<AheadFile*> room_waiters; // under lock: files whose worker waits for room
};

namespace {
// Events go to the file in batches, so its lock is taken once per batch and
// not once per marker of a dense library.
constexpr std::size_t batch_events = 512;

struct WorkerSink {
    AheadPool* pool;
    AheadFile* file;
    std::vector<ScanEvent> batch;
};

// The file's lock is held; the pool's is taken inside it, never the other way.
void list_room_waiter(AheadPool& pool, AheadFile& f, bool waits) {
    if (f.waits_room == waits) return;
    f.waits_room = waits;
    std::lock_guard<std::mutex> held(pool.lock);
    if (waits)
        pool.room_waiters.push_back(&f);
    else
        std::erase(pool.room_waiters, &f);
}

bool deliver(WorkerSink& w) {
    AheadFile& f = *w.file;
    AheadPool& pool = *w.pool;
    std::unique_lock<std::mutex> held(f.lock);
    f.space.wait(held, [&] {
        if (f.dropped.load(std::memory_order_relaxed)) return true;
        if (f.events.size() >= pool.events_per_file) return false;
        if (f.reported ||
            pool.behind.load(std::memory_order_relaxed) + w.batch.size() <= pool.events_behind)
            return true;
        list_room_waiter(pool, f, true);
        return false;
    });
    list_room_waiter(pool, f, false);
    const bool dropped = f.dropped.load(std::memory_order_relaxed);
    // Copied, not swapped: a file of a few markers must not keep a whole
    // batch's room while it waits its turn.
    if (!dropped) {
        f.events.insert(f.events.end(), w.batch.begin(), w.batch.end());
        if (!f.reported) pool.behind.fetch_add(w.batch.size(), std::memory_order_relaxed);
    }
    f.ready.store(true, std::memory_order_release);
    f.moved_on.notify_one();
    w.batch.clear();
    return !dropped;
}

bool take_event(void* context, const ScanEvent& event) {
    WorkerSink& w = *static_cast<WorkerSink*>(context);
    if (w.file->dropped.load(std::memory_order_relaxed)) return false;
    w.batch.push_back(event);
    if (event.reason != nullptr) {
        w.file->reasons.push_back(*event.reason);
        w.batch.back().reason = &w.file->reasons.back();
    }
    return w.batch.size() < batch_events || deliver(w);
}

void work(AheadPool* pool) {
    lower_thread_priority();
    InputFile file; // its buffer serves every file this worker scans
    WorkerSink sink{pool, nullptr, {}};
    sink.batch.reserve(batch_events);
    while (true) {
        AheadFile* f = nullptr;
        {
            std::unique_lock<std::mutex> held(pool->lock);
            ++pool->idle;
            pool->work.wait(held, [&] { return pool->stopping || !pool->queued.empty(); });
            --pool->idle;
            if (pool->stopping) return;
            f = pool->queued.front();
            pool->queued.pop_front();
            f->taken.store(true, std::memory_order_relaxed);
        }
        // The open's result goes out with the file's first events, or with its
        // end: one hand-over per small file, not two.
        OpenResult opened = open_found_file(f->native, f->judged, file);
        f->open = opened;
        if (opened == OpenResult::opened) {
            sink.file = f;
            scan_file(file, f->module_file, ScanSink{take_event, &sink});
            close_read_file(file);
            if (!sink.batch.empty()) deliver(sink);
        }
        std::lock_guard<std::mutex> held(f->lock);
        f->finished = true;
        f->ready.store(true, std::memory_order_release);
        f->moved_on.notify_one();
    }
}

// The main thread's wait for a file: a short look first without the lock, since
// a worker busy with the file hands it over within microseconds, and a sleep and
// a wake-up cost more than that.
void wait_ready(AheadFile* file, std::unique_lock<std::mutex>& held) {
    for (int spin = 0; spin < 4000 && !file->ready.load(std::memory_order_acquire); ++spin) {
    }
    held.lock();
    file->moved_on.wait(held, [&] { return file->ready.load(std::memory_order_relaxed); });
}

struct Start {
    AheadPool* pool;
    unsigned threads;
};

// The first worker starts the others: the main thread goes on to list files
// at once instead of starting every thread itself.
void start_the_rest(AheadPool* pool, unsigned threads) {
    std::vector<std::thread> rest;
    for (unsigned i = 1; i < threads; ++i)
        rest.emplace_back(work, pool);
    work(pool);
    for (std::thread& t : rest)
        t.join();
}

// Under the file's lock: what a file that is not reported gives back of the
// shared room as it is reported or dropped. True when it gave any.
bool give_back_room(AheadPool& pool, const AheadFile& f) {
    if (f.reported || f.events.empty()) return false;
    pool.behind.fetch_sub(f.events.size(), std::memory_order_relaxed);
    return true;
}

// The workers that wait for the shared room look again; those still without
// it list themselves anew.
void wake_room_waiters(AheadPool& pool) {
    std::vector<AheadFile*> waiters;
    {
        std::lock_guard<std::mutex> held(pool.lock);
        waiters.swap(pool.room_waiters);
    }
    for (AheadFile* f : waiters) {
        std::lock_guard<std::mutex> held(f->lock);
        f->waits_room = false;
        f->space.notify_one();
    }
}

void start_workers(void* context) {
    Start& s = *static_cast<Start*>(context);
    s.pool->workers.emplace_back(start_the_rest, s.pool, s.threads);
}
} // namespace

AheadPool* ahead_start(unsigned threads, std::size_t events_per_file, std::size_t events_behind) {
    AheadPool* pool = new AheadPool;
    pool->events_per_file = events_per_file;
    pool->events_behind = events_behind;
    Start start{pool, threads};
    with_console_signals_blocked(start_workers, &start);
    return pool;
}

AheadFile* ahead_submit(AheadPool* pool, const std::string& native, EntryJudged judged,
                        ModuleFile module_file) {
    AheadFile& f = pool->in_flight.emplace_back();
    f.native = native;
    f.judged = judged;
    f.module_file = module_file;
    pool->to_queue.push_back(&f);
    return &f;
}

void ahead_wake(AheadPool* pool) {
    if (pool->to_queue.empty()) return;
    std::lock_guard<std::mutex> held(pool->lock);
    pool->queued.insert(pool->queued.end(), pool->to_queue.begin(), pool->to_queue.end());
    // As many workers woken as there are files for them: a crowd woken at
    // once only fights over the lock.
    for (std::size_t n = std::min<std::size_t>(pool->to_queue.size(), pool->idle); n > 0; --n)
        pool->work.notify_one();
    pool->to_queue.clear();
}

void ahead_report(AheadPool* pool, AheadFile* file) {
    bool gave = false;
    {
        std::lock_guard<std::mutex> held(file->lock);
        gave = give_back_room(*pool, *file);
        file->reported = true;
        file->space.notify_one();
    }
    if (gave) wake_room_waiters(*pool);
}

bool ahead_ready(const AheadFile* file) {
    return file->ready.load(std::memory_order_acquire);
}

OpenResult ahead_opened(AheadPool*, AheadFile* file) {
    std::unique_lock<std::mutex> held(file->lock, std::defer_lock);
    wait_ready(file, held);
    return file->open;
}

bool ahead_next_events(AheadPool* pool, AheadFile* file, std::vector<ScanEvent>& into) {
    into.clear();
    std::unique_lock<std::mutex> held(file->lock, std::defer_lock);
    wait_ready(file, held);
    if (file->events.empty()) return false;
    const bool was_full = file->events.size() >= pool->events_per_file;
    into.swap(file->events);
    if (!file->finished) file->ready.store(false, std::memory_order_relaxed);
    if (was_full) file->space.notify_one();
    return true;
}

void ahead_drop(AheadPool* pool, AheadFile* file) {
    bool gave = false;
    {
        std::lock_guard<std::mutex> held(file->lock);
        gave = give_back_room(*pool, *file);
        file->dropped.store(true, std::memory_order_relaxed);
        file->events.clear();
        file->space.notify_one();
    }
    if (gave) wake_room_waiters(*pool);
}

void ahead_release(AheadPool* pool, AheadFile* file) {
    if (!file->taken.load(std::memory_order_relaxed)) {
        // Still queued: no worker will take it now.
        std::lock_guard<std::mutex> held(pool->lock);
        for (auto it = pool->queued.begin(); it != pool->queued.end(); ++it)
            if (*it == file) {
                pool->queued.erase(it);
                file->finished = true;
                file->ready.store(true, std::memory_order_relaxed);
                break;
            }
    }
    {
        std::unique_lock<std::mutex> held(file->lock);
        file->moved_on.wait(held, [&] { return file->finished; });
    }
    for (auto it = pool->in_flight.begin(); it != pool->in_flight.end(); ++it)
        if (&*it == file) {
            pool->in_flight.erase(it);
            break;
        }
}

void ahead_stop(AheadPool* pool) {
    {
        std::lock_guard<std::mutex> held(pool->lock);
        pool->stopping = true;
        pool->queued.clear();
        pool->to_queue.clear();
        pool->work.notify_all();
    }
    for (AheadFile& f : pool->in_flight) {
        std::lock_guard<std::mutex> held(f.lock);
        f.dropped.store(true, std::memory_order_relaxed);
        f.space.notify_one();
    }
    for (std::thread& t : pool->workers)
        t.join();
    delete pool;
}
