#include "driver/scan_ahead.h"

#include "driver/scan_job.h"
#include "driver/scan_slot.h"
#include "inspect/scan.h"

namespace {
// What a slot keeps of a path's room for the next file.
constexpr std::size_t spare_native = 256;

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
    s.delivered = s.delivered_last = nullptr;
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
    s.tail_reasons.clear();
    s.reasons_given = 0;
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
    window.batch_file = batch_file;
}

bool window_full(const ScanWindow& window) {
    return window.next - window.first >= window.capacity;
}

JobTake take_of(std::string_view full_path) {
    // A library of hundreds of modules takes as long as hundreds of objects.
    return is_library_path(full_path) ? JobTake::alone : JobTake::with_others;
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
// A flagged event's reason is the slot's next one not yet given out.
void append_events(std::vector<ScanEvent>& into, ScanSlot& s, const EventBatch* chain) {
    for (; chain != nullptr; chain = chain->next)
        for (std::size_t i = 0; i < chain->size; ++i) {
            const StoredEvent& e = chain->events[i];
            const std::string* reason = nullptr;
            if (had_reason(e)) reason = &*std::next(s.reasons.begin(), s.reasons_given++);
            into.push_back(load_event(e, reason));
        }
}

// The head's next hand-over, `held` locked or the slot settled: its batches,
// and once its worker is done, the last of them with what its open gave. The
// batches go back to the window under `held`, which it takes if it must.
Handed hand_over(ScanSlot& s, std::vector<ScanEvent>& into, std::unique_lock<std::mutex>& held) {
    into.clear();
    // At most batches_at_once batches a hand-over: the copy stays small
    // whatever a slot holds, and the rest stays delivered.
    EventBatch* rest = nullptr;
    std::size_t n = 1;
    for (EventBatch* b = s.delivered; b != nullptr; b = b->next, ++n)
        if (n == batches_at_once && b->next != nullptr) {
            rest = b->next;
            b->next = nullptr;
            break;
        }
    append_events(into, s, s.delivered);
    if (rest != nullptr) {
        if (!held.owns_lock()) held.lock();
        batches_give_back(s.window->batches, s.delivered);
        s.delivered = rest;
        return Handed::events;
    }
    const bool done = s.job.state == JobState::done;
    if (done) {
        s.reasons.splice(s.reasons.end(), s.tail_reasons);
        append_events(into, s, s.tail);
        into.insert(into.end(), s.few, s.few + s.few_count);
        s.few_count = 0;
    }
    give_back_all(s, held);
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
    // Its worker may wait for a batch, which it is no longer held to.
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
        }
        window.batches.room.notify_all();
    }
    work_stop(*window.queue);
}
