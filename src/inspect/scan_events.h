#pragma once
// What a scan tells of one file, event by event, and where it tells it: shared
// by the marker search and the name recovery it calls.

#include <cstdint>
#include <string>
#include <string_view>

#include "inspect/version_kind.h"
#include "platform/file.h"

// The longest module name kept.
inline constexpr std::size_t module_name_max = 10;

// What the scan found or met, in file order.
enum class ScanEventKind : unsigned char {
    module,        // a classified marker and its recovered name
    fseek_failed,  // the line "FSEEK failed"
    fread_failed,  // the line "FREAD failed"
    read_failed,   // a read that failed or came up short; `reason` tells why
    poll,          // a point where the keyboard is asked for Esc
    other_version, // "CLIPPER" and three digits of another version; `name` holds the digits
};

// Small and flat: a dense library gives a million of them, handed from thread
// to thread in batches.
struct ScanEvent {
    ScanEventKind kind = ScanEventKind::poll;
    VersionKind version = VersionKind::none;
    unsigned char name_length = 0;
    char name[module_name_max] = {};
    const std::string* reason = nullptr; // held as long as the event is
    std::int64_t offset = 0;             // module: the marker's byte offset in the file

    std::string_view module_name() const { return {name, name_length}; }
};

// Where a scan's events go as they happen; `take` gives false to end the scan there.
struct ScanSink {
    bool (*take)(void* context, const ScanEvent& event) = nullptr;
    void* context = nullptr;
};

// Sends an event that carries no name: a poll point or a failure, a read
// failure with the file's reason. The sink's answer.
bool send_event(const ScanSink& sink, ScanEventKind kind, const InputFile& file);
