#include "driver/scan_ahead.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <list>
#include <mutex>

#include "platform/console.h"
#include "platform/processors.h"

// Each file has its own lock, shared only by its worker and the main thread;
// the pool's lock guards the queue alone.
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
    bool taken = false;            // under the pool's lock: a worker has it
    // The reasons of read failures its events point to: added by the worker,
    // read by the main thread once the event is handed over.
    std::list<std::string> reasons;
    // Written under the file's lock; the worker also looks without it as it
    // scans, and the main thread before it waits.
    std::atomic<bool> ready{false};    // events delivered, or finished
    std::atomic<bool> reported{false}; // the one the main thread reports now
    std::atomic<bool> dropped{false};  // no more events wanted
};

struct AheadPool {
    std::mutex lock;
    std::condition_variable work; // files were queued, or the pool stops
    std::deque<AheadFile*> queued;
    unsigned idle = 0; // workers waiting for a file
    bool stopping = false;
    std::list<AheadFile> in_flight;   // the main thread's alone
    std::vector<AheadFile*> to_queue; // submitted, queued at the next wake
    std::vector<HostThread*> workers; // the main thread's alone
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

void work(void* context) {
    AheadPool* pool = static_cast<AheadPool*>(context);
    lower_thread_priority();
    InputFile file; // its buffer serves every file this worker scans
    WorkerSink sink{pool, nullptr, {}};
    sink.batch.reserve(reported_batch_events);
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
            f->taken = true;
        }
        // The open's result goes out with the file's end: one hand-over for a
        // file that is not scanned, not two.
        Handed outcome = scan_one(*pool, *f, file, sink);
        std::lock_guard<std::mutex> held(f->lock);
        f->outcome = outcome;
        f->finished = true;
        f->ready.store(true, std::memory_order_release);
        f->moved_on.notify_one();
    }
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

void ahead_release(AheadPool* pool, AheadFile* file) {
    {
        // Still queued: no worker will take it now.
        std::lock_guard<std::mutex> held(pool->lock);
        if (!file->taken) {
            std::erase(pool->queued, file);
            std::erase(pool->to_queue, file);
            std::lock_guard<std::mutex> own(file->lock);
            file->finished = true;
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
    for (AheadFile& f : pool->in_flight)
        ahead_drop(pool, &f);
    for (HostThread* t : pool->workers)
        join_thread(t);
    delete pool;
}
