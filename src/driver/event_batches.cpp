/*
 * Hands out event batches from one block allocated on first use, and packs scan events into the
 * bytes those batches hold. A take drains the spare list before constructing a batch in the
 * block's next unused part; a return relinks the chain as spare and frees no memory.
 */
#include "driver/event_batches.h"

#include <cstring>
#include <new>

std::size_t batches_left(const EventBatches& batches) {
    // With 40 made and 10 of them spare, 10 + (1600 - 40) gives 1570.
    return batches.spare_count + (most_batches - batches.made);
}

EventBatch* batches_take(EventBatches& batches, std::size_t count) {
    // A plain new[] leaves the bytes unwritten; value-initializing them would touch every page.
    if (batches.pool == nullptr)
        batches.pool.reset(new unsigned char[most_batches * sizeof(EventBatch)]);
    EventBatch* chain = nullptr;
    for (std::size_t i = 0; i < count; ++i) {
        EventBatch* batch = batches.spare;
        if (batch != nullptr) {
            batches.spare = batch->next;
            --batches.spare_count;
        } else {
            // No bound is checked here: a count above batches_left would construct past the pool's
            // end.
            batch = new (&batches.pool[batches.made++ * sizeof(EventBatch)]) EventBatch;
        }
        batch->next = chain;
        // A reused batch still has its old size.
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
    // Wakes every waiter, as each may wait for a different condition.
    if (batches.waits > 0) batches.room.notify_all();
}

namespace {
// The first byte: the kind, the version and the reason's flag.
constexpr unsigned version_shift = 3;
constexpr unsigned reason_flag = 0x20;
constexpr std::size_t name_at = 2;
constexpr std::size_t offset_at = name_at + module_name_max;
static_assert(offset_at + sizeof(std::int64_t) == sizeof(StoredEvent::bytes));
static_assert(static_cast<unsigned>(ScanEventKind::other_version) < (1u << version_shift));
static_assert(static_cast<unsigned>(VersionKind::clipper_52) < (reason_flag >> version_shift));
} // namespace

void store_event(StoredEvent& to, const ScanEvent& event) {
    // Kind 1, version 2 and a reason pack as 1 + 16 + 32 = 49; loading takes 49 & 7 = 1 and (49 &
    // 31) >> 3 = 2.
    to.bytes[0] = static_cast<unsigned char>(static_cast<unsigned>(event.kind) |
                                             static_cast<unsigned>(event.version) << version_shift |
                                             (event.reason != nullptr ? reason_flag : 0));
    to.bytes[1] = event.name_length;
    std::memcpy(to.bytes + name_at, event.name, module_name_max);
    // The byte array promises no alignment for a 64-bit value, hence memcpy.
    std::memcpy(to.bytes + offset_at, &event.offset, sizeof event.offset);
}

bool had_reason(const StoredEvent& from) {
    return (from.bytes[0] & reason_flag) != 0;
}

ScanEvent load_event(const StoredEvent& from, const std::string* reason) {
    ScanEvent event;
    event.kind = static_cast<ScanEventKind>(from.bytes[0] & ((1u << version_shift) - 1));
    event.version = static_cast<VersionKind>((from.bytes[0] & (reason_flag - 1)) >> version_shift);
    event.name_length = from.bytes[1];
    std::memcpy(event.name, from.bytes + name_at, module_name_max);
    std::memcpy(&event.offset, from.bytes + offset_at, sizeof event.offset);
    event.reason = reason;
    return event;
}
