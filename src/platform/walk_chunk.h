#pragma once
// The listing job of a walk's slot, on a worker.

#include "platform/work_queue.h"

// Lists the slot's directory and, within its bound, the directories below it
// in the walk's order, each judged as the walk judges it.
void list_chunk(void* slot, WorkerSpace& space);
