#pragma once
// The directory search's listings read ahead as listing jobs of the work queue.

#include <deque>

#include "platform/work_queue.h"

// The listing jobs handed to the queue, kept for as long as it may run them.
struct ListingAhead {
    WorkQueue* queue = nullptr;
    std::deque<WorkJob> jobs; // under the queue's mutex
};

// From the next walk on, its directories are read ahead on the queue's workers.
void start_listing_ahead(ListingAhead& ahead, WorkQueue& queue);

// No walk reads ahead any more; the jobs stay until the queue has stopped.
void end_listing_ahead(ListingAhead& ahead);
