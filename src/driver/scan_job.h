#pragma once
// The scan job of a slot of the second pass's window: run by a worker, or by
// the main thread ahead of the file's turn.

#include "platform/work_queue.h"

// Opens and scans the file of the ScanSlot `context` into the slot, its last
// events with the job's end.
void run_scan(void* context, WorkerSpace& space);

// The job's end, under the queue's mutex: a dropped slot's last batch goes back.
void end_scan(void* context);
