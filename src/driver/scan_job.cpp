#include "driver/scan_job.h"

#include "driver/scan_slot.h"

namespace {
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
    // Room comes as its batch goes back to the window.
    if (!has_room(s)) batches_wait(s.window->batches, held, [&] { return has_room(s); });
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

} // namespace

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

// A dropped slot's last batch goes back at once, as the main thread no longer takes it.
void end_scan(void* context) {
    ScanSlot& s = *static_cast<ScanSlot*>(context);
    if (!s.dropped.load(std::memory_order_relaxed)) return;
    batches_give_back(s.window->batches, s.tail);
    s.tail = nullptr;
}
