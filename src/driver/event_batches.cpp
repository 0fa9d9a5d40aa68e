#include "driver/event_batches.h"

std::size_t batches_left(const EventBatches& batches) {
    return batches.spare_count + (most_batches - batches.made.size());
}

EventBatch* batches_take(EventBatches& batches) {
    EventBatch* batch = batches.spare;
    if (batch != nullptr) {
        batches.spare = batch->next;
        --batches.spare_count;
    } else {
        batches.made.push_back(std::make_unique<EventBatch>());
        batch = batches.made.back().get();
    }
    batch->next = nullptr;
    batch->size = 0;
    return batch;
}

void batches_give_back(EventBatches& batches, EventBatch* batch) {
    if (batch == nullptr) return;
    batch->next = batches.spare;
    batches.spare = batch;
    ++batches.spare_count;
    if (batches.waits > 0) batches.room.notify_all();
}
