#include "driver/scan_ahead.h"

#include "driver/scan_slot.h"
#include "platform/text.h"

namespace {
// A slot holds at most one batch not yet taken, the window window_events: the
// mutex is taken once per batch, not once per marker of a dense library. 128
// was 11% slower on the dense library at 8 threads.
constexpr std::size_t batch_events = 512;
// The file reported, one at a time, has batches sixteen times as large (192
// KiB): the main thread, woken for each, replays one while the next is
// scanned. Four times was 7% slower on the dense library at 8 and 4 threads.
constexpr std::size_t reported_batch_events = 16 * batch_events;
// What a slot keeps of a file's room for the next (a last batch no larger goes lock-free).
constexpr std::size_t spare_events = 16;
constexpr std::size_t spare_native = 256;

// What a worker keeps from one file to the next.
struct WorkerScan {
    InputFile file; // its buffer serves every file
    std::vector<ScanEvent> batch;
    std::list<std::string> reasons; // of the batch's read failures
    ScanSlot* slot = nullptr;
    bool last_was_poll = false;
    bool delivered = false; // a batch of this file went to its slot
};

bool has_room(const ScanSlot& s, std::size_t adding) {
    return s.dropped.load(std::memory_order_relaxed) ||
           (s.events.empty() && (s.reported.load(std::memory_order_relaxed) ||
                                 s.window->held_events + adding <= window_events));
}

// The events taken from slots leave the window's count; the caller holds the mutex.
void uncount(ScanWindow& window) {
    const std::size_t was = window.held_events;
    window.held_events -= window.released;
    window.released = 0;
    if (window.worker_waits == 0 || was + batch_events <= window_events) return; // none waits on it
    for (std::uint64_t n = window.first; n < window.next; ++n) {
        ScanSlot& w = window.slots[n % window.capacity];
        if (w.worker_waits) w.room.notify_one();
    }
}

bool deliver(WorkerScan& w) {
    ScanSlot& s = *w.slot;
    WorkQueue& queue = *s.window->queue;
    std::unique_lock<std::mutex> held(queue.mutex);
    if (!has_room(s, w.batch.size())) {
        s.worker_waits = true;
        ++s.window->worker_waits;
        s.room.wait(held, [&] { return has_room(s, w.batch.size()); });
        --s.window->worker_waits;
        s.worker_waits = false;
    }
    const bool dropped = s.dropped.load(std::memory_order_relaxed);
    if (!dropped) {
        // Copied, not swapped: a file of a few markers keeps no batch's room.
        s.events.assign(w.batch.begin(), w.batch.end());
        s.window->held_events += s.events.size();
        s.counted += s.events.size();
        w.delivered = true;
        s.reasons.splice(s.reasons.end(), w.reasons);
        if (s.main_waits) work_notify_done(queue);
    }
    w.batch.clear();
    w.reasons.clear();
    return !dropped;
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
    w.batch.push_back(event);
    if (event.reason != nullptr) {
        // The file's buffer and its reason serve the worker's next file.
        w.reasons.push_back(*event.reason);
        w.batch.back().reason = &w.reasons.back();
    }
    return w.batch.size() < (reported ? reported_batch_events : batch_events) || deliver(w);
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
    w.last_was_poll = w.delivered = false;
    scan_file(w.file, s.module_file, ScanSink{take_event, &w});
    close_read_file(w.file);
    return Handed::end;
}

void run_scan(void* context, WorkerSpace& space) {
    if (space.data == nullptr) {
        WorkerScan* made = new WorkerScan;
        made->batch.reserve(batch_events);
        space.data = made;
        space.free = [](void* data) { delete static_cast<WorkerScan*>(data); };
    }
    WorkerScan& w = *static_cast<WorkerScan*>(space.data);
    ScanSlot& s = *static_cast<ScanSlot*>(context);
    s.outcome = scan_slot(s, w);
    // A small last batch goes with the job's end, which the queue tells under its lock: a
    // small file costs no lock of its own. A larger one waits for room as any batch.
    if (w.delivered && !w.batch.empty()) {
        deliver(w);
    } else if (!w.batch.empty()) {
        s.tail.assign(w.batch.begin(), w.batch.end());
        s.reasons.splice(s.reasons.end(), w.reasons);
        w.batch.clear();
    }
    // The reported file's batches are large; the next file's are not.
    if (w.batch.capacity() > batch_events) std::vector<ScanEvent>(batch_events).swap(w.batch);
    w.batch.clear();
}

// A last batch that went with the job's end joins the window's count then, under
// the queue's lock: over the budget by at most a batch a worker.
void count_tail(void* context) {
    ScanSlot& s = *static_cast<ScanSlot*>(context);
    s.window->held_events += s.tail.size();
    s.counted += s.tail.size();
}

ScanSlot& slot_at(ScanWindow& window, std::uint64_t n) {
    return window.slots[n % window.capacity];
}

bool head_ready(const ScanSlot& s) {
    return !s.events.empty() || s.job.state == JobState::done;
}

// Readies a slot whose last file was popped: its job, if dropped while it
// ran, must have ended before the slot serves another file.
void clear_slot(ScanWindow& window, ScanSlot& s) {
    if (!s.settled) {
        std::unique_lock<std::mutex> held(window.queue->mutex);
        work_take_back_locked(*window.queue, s.job);
        s.job.waited = true;
        work_wait(*window.queue, held, [&] { return s.job.state != JobState::running; });
        s.job.waited = false;
        uncount(window);
    }
    window.released += s.counted;
    s.counted = 0;
    s.settled = false;
    s.events.clear();
    s.tail.clear();
    if (s.events.capacity() > spare_events) std::vector<ScanEvent>().swap(s.events);
    if (s.tail.capacity() > spare_events) std::vector<ScanEvent>().swap(s.tail);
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
        s.job.ended = count_tail;
        s.job.context = &s;
    }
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
// The head's next hand-over, the queue's mutex held or the slot settled: its
// events, and once its worker is done, the last of them with what its open gave.
Handed hand_over(ScanSlot& s, std::vector<ScanEvent>& into) {
    into.clear();
    if (!s.events.empty()) {
        into.assign(s.events.begin(), s.events.end());
        s.events.clear();
        if (s.worker_waits) s.room.notify_one();
    }
    // Given back to the window's count at the main thread's next lock: a slot
    // settled ahead is handed over without one.
    s.window->released += s.counted;
    s.counted = 0;
    if (s.job.state != JobState::done) return Handed::events;
    into.insert(into.end(), s.tail.begin(), s.tail.end());
    s.tail.clear();
    // Popped, the slot keeps none of their room.
    if (s.events.capacity() > spare_events) std::vector<ScanEvent>().swap(s.events);
    if (s.tail.capacity() > spare_events) std::vector<ScanEvent>().swap(s.tail);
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
    if (s.settled) return hand_over(s, into);
    std::lock_guard<std::mutex> held(window.queue->mutex);
    s.reported.store(true, std::memory_order_relaxed);
    // Its worker may wait for the window's budget, which it is no longer held to.
    if (s.worker_waits) s.room.notify_one();
    if (work_take_back_locked(*window.queue, s.job)) {
        s.settled = true;
        into.clear();
        uncount(window);
        return Handed::in_turn;
    }
    settle_done(window);
    const Handed handed = head_ready(s) ? hand_over(s, into) : Handed::pending;
    uncount(window);
    return handed;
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
    const Handed handed = hand_over(s, into);
    uncount(window);
    return handed;
}

void window_drop_head(ScanWindow& window) {
    ScanSlot& s = slot_at(window, window.first);
    if (s.settled) return;
    std::lock_guard<std::mutex> held(window.queue->mutex);
    if (work_take_back_locked(*window.queue, s.job)) {
        s.settled = true;
        return;
    }
    s.dropped.store(true, std::memory_order_relaxed);
    window.released += s.counted;
    s.counted = 0;
    uncount(window);
    s.events.clear();
    if (s.worker_waits) s.room.notify_one();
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
    }
    work_stop(*window.queue);
}
