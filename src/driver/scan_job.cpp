#include "driver/scan_job.h"

#include <algorithm>

#include "driver/scan_slot.h"

namespace {
// What a worker keeps from one file to the next.
struct WorkerScan {
    InputFile file;                 // its buffer serves every file
    EventBatch* first = nullptr;    // filled, not handed over: once the slot's own room is full
    EventBatch* batch = nullptr;    // its last, being filled
    EventBatch* spare = nullptr;    // taken, not yet filled
    std::size_t taken = 0;          // the batches the file took
    std::list<std::string> reasons; // of the events not yet in the slot
    ScanSlot* slot = nullptr;
    bool last_was_poll = false;
};

// The batches the files not reported leave to the one reported: it is the
// one the main thread waits for, and the others' batches wait for it. It
// hands over what it filled before it takes more, and the main thread gives
// those back as it replays them, so it always finds one.
constexpr std::size_t reported_room = batches_at_once;

// The batches the slot's file may take now: as many again as it holds, up
// to batches_at_once, within what the window leaves it. 0 once dropped.
std::size_t batches_allowed(const ScanSlot& s, std::size_t taken) {
    const std::size_t left = batches_left(s.window->batches);
    const std::size_t keep = s.reported.load(std::memory_order_relaxed) ? 0 : reported_room;
    if (left <= keep) return 0;
    return std::min({std::max<std::size_t>(taken, 1), batches_at_once, left - keep});
}

// Hands the chain filled so far to the slot, under the mutex; a dropped
// slot's chain stays the worker's, given back as its job ends.
void deliver(WorkerScan& w) {
    ScanSlot& s = *w.slot;
    if (w.first == nullptr || s.dropped.load(std::memory_order_relaxed)) return;
    if (s.delivered == nullptr)
        s.delivered = w.first;
    else
        s.delivered_last->next = w.first;
    s.delivered_last = w.batch;
    w.first = w.batch = nullptr;
    s.reasons.splice(s.reasons.end(), w.reasons);
    if (s.main_waits && head_ready(s)) work_notify_done(*s.window->queue);
}

// Takes the lock: hands over what is filled and takes more batches, waiting
// for the window's room. False when the slot was dropped meanwhile.
bool take_batches(WorkerScan& w) {
    ScanSlot& s = *w.slot;
    ScanWindow& window = *s.window;
    std::unique_lock<std::mutex> held(window.queue->mutex);
    deliver(w);
    const auto ready = [&] {
        return s.dropped.load(std::memory_order_relaxed) || batches_allowed(s, w.taken) > 0;
    };
    if (!ready()) batches_wait(window.batches, held, ready);
    if (s.dropped.load(std::memory_order_relaxed)) return false;
    const std::size_t count = batches_allowed(s, w.taken);
    w.spare = batches_take(window.batches, count);
    w.taken += count;
    return true;
}

// Makes a spare batch the one filled, taking more first if none is spare.
bool next_batch(WorkerScan& w) {
    if (w.spare == nullptr && !take_batches(w)) return false;
    EventBatch* batch = w.spare;
    w.spare = batch->next;
    batch->next = nullptr;
    if (w.first == nullptr) w.first = batch;
    if (w.batch != nullptr) w.batch->next = batch;
    w.batch = batch;
    return true;
}

// Puts the event in the slot's own room, then in the window's batches; false
// when the slot was dropped meanwhile.
bool put_event(WorkerScan& w, const ScanEvent& event) {
    ScanSlot& s = *w.slot;
    const bool first = w.taken == 0;
    if (first && s.few_count < slot_events) {
        s.few[s.few_count++] = event;
        return true;
    }
    if (w.batch == nullptr || w.batch->size == batch_events) {
        if (!next_batch(w)) return false;
        if (first) {
            for (std::size_t i = 0; i < s.few_count; ++i)
                store_event(w.batch->events[i], s.few[i]);
            w.batch->size = s.few_count;
            s.few_count = 0;
        }
    }
    store_event(w.batch->events[w.batch->size++], event);
    return true;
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
    if (event.reason == nullptr) return put_event(w, event);
    // The file's buffer and its reason serve the worker's next file. The
    // reasons go to the slot with the events before them, in their order.
    ScanEvent kept = event;
    w.reasons.push_back(*event.reason);
    kept.reason = &w.reasons.back();
    return put_event(w, kept);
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
    w.taken = 0;
    scan_file(w.file, s.module_file, ScanSink{take_event, &w});
    close_read_file(w.file);
    return Handed::end;
}

} // namespace

void run_scan(void* context, WorkerSpace& space) {
    if (space.data == nullptr) {
        space.data = new WorkerScan;
        space.free = [](void* data) { delete static_cast<WorkerScan*>(data); };
    }
    WorkerScan& w = *static_cast<WorkerScan*>(space.data);
    ScanSlot& s = *static_cast<ScanSlot*>(context);
    s.outcome = scan_slot(s, w);
    // The last batches go with the job's end, which the queue tells under its lock: they wait
    // for no room, and a library is scanned whole however far from the head.
    s.tail = w.first;
    s.spare = w.spare;
    w.first = w.batch = w.spare = nullptr;
    // Not into `reasons`, which the main thread may be reading for the batches delivered.
    s.tail_reasons.splice(s.tail_reasons.end(), w.reasons);
}

// The batches taken and not filled go back at once, and a dropped slot's last
// ones, as the main thread no longer takes them.
void end_scan(void* context) {
    ScanSlot& s = *static_cast<ScanSlot*>(context);
    batches_give_back(s.window->batches, s.spare);
    s.spare = nullptr;
    if (!s.dropped.load(std::memory_order_relaxed)) return;
    batches_give_back(s.window->batches, s.tail);
    s.tail = nullptr;
}
