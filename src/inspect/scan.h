#pragma once
// The search of one open file for Clipper version markers: a function of the
// file's bytes that tells what it found as an ordered list of events.

#include <cstddef>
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

// How a file's scan ended: at its end (a read failure included) or because the
// sink ended it.
enum class ScanEnd { finished, stopped };

// Classifies the three bytes after "CLIPPER"; fewer than three is no version.
VersionKind classify_version(const unsigned char* field, std::int64_t length);

// True when the field is three digits that name neither 5.01 nor 5.2 (CLIPPER530
// of Clipper 5.3, CLIPPER500): a version the report does not tell.
bool names_other_version(const unsigned char* field, std::int64_t length);

// Whether markers in the file name modules: only object files and libraries have any.
enum class ModuleFile { yes, no };

// Sends every module whose marker lies in the file to the sink, in file order,
// with the failures met, the markers of other versions (in module files only)
// and a poll point at least once per 64 KiB searched.
ScanEnd scan_file(InputFile& file, ModuleFile module_file, ScanSink sink);

// Whether the path names an object file or a library, as the report tells them.
ModuleFile module_file_of(std::string_view full_path);
