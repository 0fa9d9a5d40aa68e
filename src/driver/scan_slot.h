#pragma once
// The second pass's window and its per-file slots, shared by the main thread
// and the workers that scan the files.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <string>

#include "driver/event_batches.h"
#include "inspect/scan.h"
#include "platform/file.h"
#include "platform/work_queue.h"

struct ScanWindow;

// The events of a file that fit in its slot itself: an object's marker and one
// more event, such as its poll, need no batch; two more would add 64 bytes to
// each of the 1,024 slots.
inline constexpr std::size_t slot_events = 2;

// What the head handed over. events: more follow. end: the file was opened
// and scanned, and these were its last. in_turn: no worker scanned it (none
// had begun it, it is the batch file, or its open failed there), and it is
// the main thread's to open and scan. pending: nothing yet, from window_take_head.
enum class Handed { events, end, in_turn, passed_over, read_only, own_output, pending };

// Everything a slot shares is guarded by the work queue's mutex, but for the
// two flags a worker looks at between hand-overs, as it scans.
struct ScanSlot {
    ScanWindow* window = nullptr;
    WorkJob job;
    std::string native;
    EntryJudged judged = EntryJudged::by_search;
    ModuleFile module_file = ModuleFile::yes;
    // Under the mutex:
    EventBatch* delivered = nullptr;      // the chain handed over, not yet taken
    EventBatch* delivered_last = nullptr; // its last batch, the next hand-over linked after it
    bool main_waits = false;              // the main thread waits for its events
    // Written by the worker before its job ends, read once the queue says done:
    EventBatch* tail = nullptr;  // the chain of its last events, handed over with its end
    EventBatch* spare = nullptr; // taken and not filled, given back as its job ends
    ScanEvent few[slot_events];  // the events of a file that never needed a batch
    std::size_t few_count = 0;
    std::list<std::string> tail_reasons; // of the tail's and the few's events
    Handed outcome = Handed::end;
    // The main thread's: its job is known not to run, the slot is free to fill.
    bool settled = true;
    // The reasons of read failures its events point to, moved in with them.
    std::list<std::string> reasons;
    std::size_t reasons_given = 0; // to the events taken from its batches
    // Written under the mutex; the worker also reads them as it scans.
    std::atomic<bool> reported{false};
    std::atomic<bool> dropped{false};
};

// The head's next hand-over is there: a batch, or its end.
inline bool head_ready(const ScanSlot& s) {
    return s.delivered != nullptr || s.job.state == JobState::done;
}

// Files in the window at most with workers: enough that every worker finds
// files to scan while the main thread lists, replays or waits on a large one;
// each holds its own few events, the rest are in the window's batches. On
// 20,000 small objects at 8 threads, 256 was 19% slower; 4,096 no faster, with
// 1.5 MiB more at its peak.
inline constexpr std::size_t window_files = 1024;

// The files scanned ahead, each in its slot in the pass's order, and the batches they share.
struct ScanWindow {
    WorkQueue* queue = nullptr;
    std::unique_ptr<ScanSlot[]> slots;
    std::size_t capacity = 0;
    std::uint64_t first = 0;      // the head's slot, counted from the pass's start
    std::uint64_t next = 0;       // the next slot to fill
    std::uint64_t pushed = 0;     // slots before this one are on the queue
    std::uint64_t settled_to = 0; // the slots after the head and before this one are done
    EventBatches batches;         // under the queue's mutex
    FileIdentity batch_file;
    ScanWindow();
    ScanWindow(const ScanWindow&) = delete;
    ScanWindow& operator=(const ScanWindow&) = delete;
    ~ScanWindow(); // stops the queue first
};
