#include "driver/scan_ahead.h"

#include "driver/scan_slot.h"
#include "platform/text.h"

namespace {
// What a slot keeps of a path's room for the next file.
constexpr std::size_t spare_native = 256;

// What a worker keeps from one file to the next.
struct WorkerScan {
    InputFile file;                 // its buffer serves every file
    EventBatch* batch = nullptr;    // being filled, once the slot's own room is full
    std::list<std::string> reasons; // of the events not yet in the slot
    ScanSlot* slot = nullptr;
    bool last_was_poll = false;
};

// The file reported takes the last two batches, which no other may: it is the
// one the main thread waits for, and the others' batches wait for it. It holds
// two at most, one handed over and one it fills, so it always finds one.
bool may_take_batch(const ScanSlot& s) {
    return s.dropped.load(std::memory_order_relaxed) ||
           batches_left(s.window->batches) > (s.reported.load(std::memory_order_relaxed) ? 0 : 2);
}

// A slot holds at most one batch not yet taken: the file reported too, as the
// main thread replays it while the next is scanned. Its batches sixteen or
// eight times as large were no faster on the dense library at 8 and 4 threads.
bool has_room(const ScanSlot& s) {
    return s.dropped.load(std::memory_order_relaxed) || s.delivered == nullptr;
}

// The head's next hand-over is there: a batch, or its end.
bool head_ready(const ScanSlot& s) {
    return s.delivered != nullptr || s.job.state == JobState::done;
}

// Takes the lock. Null when the slot was dropped meanwhile.
EventBatch* take_batch(ScanSlot& s) {
    ScanWindow& window = *s.window;
    std::unique_lock<std::mutex> held(window.queue->mutex);
    if (!may_take_batch(s)) batches_wait(window.batches, held, [&] { return may_take_batch(s); });
    if (s.dropped.load(std::memory_order_relaxed)) return nullptr;
    return batches_take(window.batches);
}

// Takes the lock: hands the full batch to the slot once it has room.
bool deliver(WorkerScan& w) {
    ScanSlot& s = *w.slot;
    WorkQueue& queue = *s.window->queue;
    std::unique_lock<std::mutex> held(queue.mutex);
    if (!has_room(s)) {
        s.worker_waits = true;
        s.room.wait(held, [&] { return has_room(s); });
        s.worker_waits = false;
    }
    // A dropped slot's batch stays the worker's, given back as its job ends.
    if (s.dropped.load(std::memory_order_relaxed)) return false;
    s.delivered = w.batch;
    w.batch = nullptr;
    s.reasons.splice(s.reasons.end(), w.reasons);
    if (s.main_waits && head_ready(s)) work_notify_done(queue);
    return true;
}

// Where the next event goes: the slot's own room, then a batch of the window's.
ScanEvent* room_for_event(WorkerScan& w) {
    ScanSlot& s = *w.slot;
    if (w.batch == nullptr && s.few_count < slot_events) return &s.few[s.few_count++];
    if (w.batch == nullptr) {
        w.batch = take_batch(s);
        if (w.batch == nullptr) return nullptr;
        std::copy(s.few, s.few + s.few_count, w.batch->events);
        w.batch->size = s.few_count;
        s.few_count = 0;
    }
    return &w.batch->events[w.batch->size++];
}

bool take_event(void* context, const ScanEvent& event) {
    WorkerScan& w = *static_cast<WorkerScan*>(context);
    ScanSlot& s = *w.slot;
    if (s.dropped.load(std::memory_order_relaxed)) return false;
    const bool reported = s.reported.load(std::memory_order_relaxed);
    if (event.kind == ScanEventKind::poll) {
        // Polls of a file not yet reported come to the main thread only as it
        // replays: one between two other events is as good as a thousand, and
        // a thousand would fill the batch over a large hole.
        if (w.last_was_poll && !reported) return true;
        w.last_was_poll = true;
    } else {
        w.last_was_poll = false;
    }
    ScanEvent* at = room_for_event(w);
    if (at == nullptr) return false;
    *at = event;
    if (event.reason != nullptr) {
        // The file's buffer and its reason serve the worker's next file.
        w.reasons.push_back(*event.reason);
        at->reason = &w.reasons.back();
    }
    return w.batch == nullptr || w.batch->size < batch_events || deliver(w);
}

// Opens and scans the slot's file; what the main thread is told once its events are taken.
Handed scan_slot(ScanSlot& s, WorkerScan& w) {
    if (s.dropped.load(std::memory_order_relaxed)) return Handed::end;
    switch (open_found_file(s.native, s.judged, w.file)) {
    case OpenResult::opened:
        break;
    case OpenResult::passed_over:
        return Handed::passed_over;
    case OpenResult::read_only:
        return Handed::read_only;
    case OpenResult::own_output:
        return Handed::own_output;
    case OpenResult::failed:
        // Tried again in its turn, where one thread would have tried it: the
        // open-file limit or a race with another thread says nothing there.
        return Handed::in_turn;
    }
    // The batch step may cut it before its turn: read now, it would give
    // bytes the file no longer holds then.
    if (is_same_file(w.file, s.window->batch_file)) {
        close_read_file(w.file);
        return Handed::in_turn;
    }
    w.slot = &s;
    w.last_was_poll = false;
    scan_file(w.file, s.module_file, ScanSink{take_event, &w});
    close_read_file(w.file);
    return Handed::end;
}

void run_scan(void* context, WorkerSpace& space) {
    if (space.data == nullptr) {
        space.data = new WorkerScan;
        space.free = [](void* data) { delete static_cast<WorkerScan*>(data); };
    }
    WorkerScan& w = *static_cast<WorkerScan*>(space.data);
    ScanSlot& s = *static_cast<ScanSlot*>(context);
    s.outcome = scan_slot(s, w);
    // The last batch goes with the job's end, which the queue tells under its lock: it waits
    // for no room, and a library of two batches is scanned whole however far from the head.
    s.tail = w.batch;
    w.batch = nullptr;
    s.reasons.splice(s.reasons.end(), w.reasons);
}

// Under the mutex as the job becomes done: a dropped slot's last batch goes
// back at once, as the main thread no longer takes it.
void end_scan(void* context) {
    ScanSlot& s = *static_cast<ScanSlot*>(context);
    if (!s.dropped.load(std::memory_order_relaxed)) return;
    batches_give_back(s.window->batches, s.tail);
    s.tail = nullptr;
}

ScanSlot& slot_at(ScanWindow& window, std::uint64_t n) {
    return window.slots[n % window.capacity];
}

// The slot's batches go back to the window, its last one too when its job is
// not running; the caller holds the mutex or the slot is settled, and `held`
// is taken if it is not yet.
void give_back_all(ScanSlot& s, std::unique_lock<std::mutex>& held) {
    const bool with_tail = s.settled || s.job.state != JobState::running;
    if (s.delivered == nullptr && (!with_tail || s.tail == nullptr)) return;
    if (!held.owns_lock()) held.lock();
    batches_give_back(s.window->batches, s.delivered);
    s.delivered = nullptr;
    if (!with_tail) return;
    batches_give_back(s.window->batches, s.tail);
    s.tail = nullptr;
}

// Readies a slot whose last file was popped: its job, if dropped while it
// ran, must have ended before the slot serves another file.
void clear_slot(ScanWindow& window, ScanSlot& s) {
    std::unique_lock<std::mutex> held(window.queue->mutex, std::defer_lock);
    if (!s.settled) {
        held.lock();
        work_take_back_locked(*window.queue, s.job);
        s.job.waited = true;
        work_wait(*window.queue, held, [&] { return s.job.state != JobState::running; });
        s.job.waited = false;
    }
    give_back_all(s, held);
    s.settled = false;
    s.few_count = 0;
    s.reasons.clear();
    s.outcome = Handed::end;
    s.reported.store(false, std::memory_order_relaxed);
    s.dropped.store(false, std::memory_order_relaxed);
}
} // namespace

ScanWindow::ScanWindow() = default;

ScanWindow::~ScanWindow() {
    if (queue != nullptr) window_abort(*this);
}

void window_open(ScanWindow& window, WorkQueue& queue, std::size_t capacity,
                 const FileIdentity& batch_file) {
    window.queue = &queue;
    window.capacity = queue.worker_count > 0 ? std::max<std::size_t>(capacity, 1) : 1;
    window.slots = std::make_unique<ScanSlot[]>(window.capacity);
    for (std::size_t i = 0; i < window.capacity; ++i) {
        ScanSlot& s = window.slots[i];
        s.window = &window;
        s.job.run = run_scan;
        s.job.ended = end_scan;
        s.job.context = &s;
    }
    window.batches.made.reserve(most_batches);
    window.batch_file = batch_file;
}

bool window_full(const ScanWindow& window) {
    return window.next - window.first >= window.capacity;
}

JobTake take_of(std::string_view full_path) {
    // A library of hundreds of modules takes as long as hundreds of objects.
    return find_text(".LIB", full_path) >= 0 ? JobTake::alone : JobTake::with_others;
}

void window_add(ScanWindow& window, const std::string& native, EntryJudged judged,
                ModuleFile module_file, JobTake take) {
    ScanSlot& s = slot_at(window, window.next++);
    clear_slot(window, s);
    s.job.take = take;
    s.native = native;
    s.judged = judged;
    s.module_file = module_file;
}

void window_push(ScanWindow& window) {
    // A few locks of 64 jobs each rather than one for hundreds: the workers
    // that end a job meanwhile would wait for it.
    WorkJob* jobs[64];
    while (window.pushed < window.next) {
        std::size_t n = 0;
        for (; n < 64 && window.pushed < window.next; ++n)
            jobs[n] = &slot_at(window, window.pushed++).job;
        work_push(*window.queue, WorkOrder::file, jobs, n);
    }
}

namespace {
void append_events(std::vector<ScanEvent>& into, const EventBatch* batch) {
    if (batch != nullptr) into.insert(into.end(), batch->events, batch->events + batch->size);
}

// The head's next hand-over, `held` locked or the slot settled: its batches,
// and once its worker is done, the last of them with what its open gave. The
// batches go back to the window under `held`, which it takes if it must.
Handed hand_over(ScanSlot& s, std::vector<ScanEvent>& into, std::unique_lock<std::mutex>& held) {
    into.clear();
    append_events(into, s.delivered);
    const bool done = s.job.state == JobState::done;
    if (done) {
        append_events(into, s.tail);
        into.insert(into.end(), s.few, s.few + s.few_count);
        s.few_count = 0;
    }
    give_back_all(s, held);
    if (s.worker_waits) s.room.notify_one();
    if (!done) return Handed::events;
    s.settled = true;
    return s.outcome;
}

// Marks the slots after the head whose jobs are done, while the mutex is held
// for the head: the main thread then reaches them without a lock, and the
// workers, which take it once per file, find it free more often.
void settle_done(ScanWindow& window) {
    std::uint64_t& n = window.settled_to;
    for (n = std::max(n, window.first + 1); n < window.pushed; ++n) {
        ScanSlot& s = slot_at(window, n);
        if (s.job.state != JobState::done) return;
        s.settled = true;
    }
}
} // namespace

Handed window_take_head(ScanWindow& window, std::vector<ScanEvent>& into) {
    ScanSlot& s = slot_at(window, window.first);
    std::unique_lock<std::mutex> held(window.queue->mutex, std::defer_lock);
    if (s.settled) return hand_over(s, into, held);
    held.lock();
    s.reported.store(true, std::memory_order_relaxed);
    // Its worker may wait for room or for a batch, which it is no longer held to.
    if (s.worker_waits) s.room.notify_one();
    if (window.batches.waits > 0) window.batches.room.notify_all();
    if (work_take_back_locked(*window.queue, s.job)) {
        s.settled = true;
        into.clear();
        return Handed::in_turn;
    }
    settle_done(window);
    if (s.delivered == nullptr && s.job.state != JobState::done) return Handed::pending;
    return hand_over(s, into, held);
}

bool window_head_ready(ScanWindow& window) {
    ScanSlot& s = slot_at(window, window.first);
    std::lock_guard<std::mutex> held(window.queue->mutex);
    return head_ready(s);
}

Handed window_take(ScanWindow& window, std::vector<ScanEvent>& into) {
    ScanSlot& s = slot_at(window, window.first);
    std::unique_lock<std::mutex> held(window.queue->mutex);
    if (!head_ready(s)) {
        s.main_waits = s.job.waited = true;
        work_wait(*window.queue, held, [&] { return head_ready(s); });
        s.main_waits = s.job.waited = false;
    }
    return hand_over(s, into, held);
}

void window_drop_head(ScanWindow& window) {
    ScanSlot& s = slot_at(window, window.first);
    std::unique_lock<std::mutex> held(window.queue->mutex, std::defer_lock);
    if (!s.settled) held.lock();
    if (s.settled || work_take_back_locked(*window.queue, s.job)) {
        s.settled = true;
        give_back_all(s, held);
        return;
    }
    s.dropped.store(true, std::memory_order_relaxed);
    give_back_all(s, held); // a last batch still to come goes back at its job's end
    if (s.worker_waits) s.room.notify_one();
    if (window.batches.waits > 0) window.batches.room.notify_all();
}

void window_pop(ScanWindow& window) {
    // A deep path's room goes with its file; the worker of a slot not settled may still read it.
    ScanSlot& s = slot_at(window, window.first++);
    if (s.settled && s.native.capacity() > spare_native) std::string().swap(s.native);
}

void window_abort(ScanWindow& window) {
    {
        std::lock_guard<std::mutex> held(window.queue->mutex);
        for (std::size_t i = 0; i < window.capacity; ++i) {
            ScanSlot& s = window.slots[i];
            s.dropped.store(true, std::memory_order_relaxed);
            if (s.worker_waits) s.room.notify_one();
        }
        window.batches.room.notify_all();
    }
    work_stop(*window.queue);
}
