#pragma once
// One file's slot in the second pass's window, shared by the main thread and
// the worker that scans the file.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <list>
#include <string>
#include <vector>

#include "inspect/scan.h"
#include "platform/file.h"
#include "platform/work_queue.h"

struct ScanWindow;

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
    std::vector<ScanEvent> events; // delivered, not yet taken
    bool worker_waits = false;     // its worker waits on `room`
    std::size_t counted = 0;       // its events and tail in the window's held_events
    bool main_waits = false;       // the main thread waits for its events
    std::condition_variable room;  // events taken, or the slot dropped
    // Written by the worker before its job ends, read once the queue says done:
    std::vector<ScanEvent> tail; // the last events, when `events` had no room
    Handed outcome = Handed::end;
    // The main thread's: its job is known not to run, the slot is free to fill.
    bool settled = true;
    // The reasons of read failures its events point to, moved in with them.
    std::list<std::string> reasons;
    // Written under the mutex; the worker also reads them as it scans.
    std::atomic<bool> reported{false};
    std::atomic<bool> dropped{false};
};
