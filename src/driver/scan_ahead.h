#pragma once
// The second pass's window: the next files of the pass, each in a slot of its
// own, opened and scanned ahead on the work queue's workers while the main
// thread replays them in the pass's order. Only the main thread calls these.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "driver/scan_slot.h"
#include "inspect/scan.h"
#include "platform/file.h"
#include "platform/work_queue.h"

// Readies `capacity` slots (1 when the queue has no workers). A file that is
// batch_file is never scanned ahead: its worker hands it back.
void window_open(ScanWindow& window, WorkQueue& queue, std::size_t capacity,
                 const FileIdentity& batch_file);

// Whether every slot is in use.
bool window_full(const ScanWindow& window);

// How a worker takes the scan of the file at full_path: a library alone.
JobTake take_of(std::string_view full_path);

// Fills the next slot with a file to open by its native name; the slot is
// the pass's until window_pop. window_push hands it to the workers.
void window_add(ScanWindow& window, const std::string& native, EntryJudged judged,
                ModuleFile module_file, JobTake take);

// Queues the files added since the last call, under one lock.
void window_push(ScanWindow& window);

// Makes the oldest slot the one reported (each of its poll points reaches the
// main thread, and it always finds room in the window's batches), and takes
// its first hand-over, or pending when it would have to wait: copied into
// `into`, cleared first; their reasons live until window_pop.
Handed window_take_head(ScanWindow& window, std::vector<ScanEvent>& into);

// True when the head's next hand-over is there: window_take will not wait.
bool window_head_ready(ScanWindow& window);

// Waits for the head's next hand-over, as window_take_head gives it.
Handed window_take(ScanWindow& window, std::vector<ScanEvent>& into);

// Drops the head's events not yet taken and ends its scan at its next event,
// or before it begins.
void window_drop_head(ScanWindow& window);

// Frees the head's slot for a later file.
void window_pop(ScanWindow& window);

// Drops every slot, wakes every worker and stops the queue: nothing more is scanned.
void window_abort(ScanWindow& window);
