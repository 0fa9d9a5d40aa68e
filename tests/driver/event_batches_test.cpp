/*
 * Sends scan events through their stored form and back: a full event is filled from each case,
 * packed by store_event, unpacked by load_event and compared field by field. The reason does not
 * come back from the stored form alone: had_reason tells only that there was one, and the caller
 * hands the pointer in again on loading.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "driver/event_batches.h"

// A batch keeps its events in fewer bytes: every field must come back as it went in.
TEST(EventBatches, AnEventKeptComesBackWhole) {
    const std::string reason = "disk read error";
    struct Case {
        ScanEventKind kind;
        VersionKind version;
        std::string name;
        std::int64_t offset;
        const std::string* reason;
    };
    // The offsets run from -1 to the largest int64, so a stored form that drops high bits or the
    // sign fails here.
    const Case cases[] = {
        {ScanEventKind::module, VersionKind::clipper_52, "ABCDEFGHIJ", 0x7fffffffffffLL, nullptr},
        {ScanEventKind::module, VersionKind::clipper_501, "", 0, nullptr},
        {ScanEventKind::read_failed, VersionKind::none, "",
         std::numeric_limits<std::int64_t>::max(), &reason},
        {ScanEventKind::other_version, VersionKind::none, "530", -1, nullptr},
        {ScanEventKind::fseek_failed, VersionKind::clipper_52, "X", 1, &reason},
        {ScanEventKind::fread_failed, VersionKind::none, "", 512, nullptr},
        {ScanEventKind::poll, VersionKind::none, "", 65536, nullptr},
    };
    for (const Case& c : cases) {
        ScanEvent event;
        event.kind = c.kind;
        event.version = c.version;
        event.name_length = static_cast<unsigned char>(c.name.size());
        // copy writes no terminating NUL, so name_length alone bounds the name.
        c.name.copy(event.name, c.name.size());
        event.offset = c.offset;
        event.reason = c.reason;
        StoredEvent stored;
        store_event(stored, event);
        EXPECT_EQ(had_reason(stored), c.reason != nullptr) << c.name;
        const ScanEvent back = load_event(stored, c.reason);
        EXPECT_EQ(back.kind, c.kind) << c.name;
        EXPECT_EQ(back.version, c.version) << c.name;
        EXPECT_EQ(back.module_name(), c.name);
        EXPECT_EQ(back.offset, c.offset) << c.name;
        EXPECT_EQ(back.reason, c.reason) << c.name;
    }
}
