#include "driver/event_batches.h"

#include <new>

std::size_t batches_left(const EventBatches& batches) {
    return batches.spare_count + (most_batches - batches.made);
}

EventBatch* batches_take(EventBatches& batches, std::size_t count) {
    if (batches.pool == nullptr)
        batches.pool.reset(new unsigned char[most_batches * sizeof(EventBatch)]);
    EventBatch* chain = nullptr;
    for (std::size_t i = 0; i < count; ++i) {
        EventBatch* batch = batches.spare;
        if (batch != nullptr) {
            batches.spare = batch->next;
            --batches.spare_count;
        } else {
            batch = new (&batches.pool[batches.made++ * sizeof(EventBatch)]) EventBatch;
        }
        batch->next = chain;
        batch->size = 0;
        chain = batch;
    }
    return chain;
}

void batches_give_back(EventBatches& batches, EventBatch* chain) {
    if (chain == nullptr) return;
    while (chain != nullptr) {
        EventBatch* next = chain->next;
        chain->next = batches.spare;
        batches.spare = chain;
        ++batches.spare_count;
        chain = next;
    }
    if (batches.waits > 0) batches.room.notify_all();
}
