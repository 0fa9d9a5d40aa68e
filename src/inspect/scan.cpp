/*
 * Searches an open file for "CLIPPER", reads the three bytes after each hit and sends the sink an
 * event for what they name. For a 5.01 or 5.2 marker in a module file, recover_module_name first
 * looks backwards for the module's name. The sink's answer steers the loop: false at any event
 * ends the scan as stopped.
 */
#include "inspect/scan.h"

#include <cstring>

#include "inspect/recover.h"
#include "platform/text.h"

// The length test comes first because a short read leaves part of the field unset: "50" with
// length 2 is none.
VersionKind classify_version(const unsigned char* field, std::int64_t length) {
    if (length != 3) return VersionKind::none;
    if (std::memcmp(field, "501", 3) == 0) return VersionKind::clipper_501;
    if (std::memcmp(field, "520", 3) == 0) return VersionKind::clipper_52;
    return VersionKind::none;
}

// "530" gives true; "501" and "5A0" give false.
bool names_other_version(const unsigned char* field, std::int64_t length) {
    if (length != 3 || classify_version(field, length) != VersionKind::none) return false;
    for (int i = 0; i < 3; ++i)
        if (field[i] < '0' || field[i] > '9') return false;
    return true;
}

// Holding ".OBJ" or ".LIB" anywhere in the path is enough.
ModuleFile module_file_of(std::string_view full_path) {
    return find_text(".OBJ", full_path) >= 0 || is_library_path(full_path) ? ModuleFile::yes
                                                                           : ModuleFile::no;
}

bool is_library_path(std::string_view full_path) {
    return find_text(".LIB", full_path) >= 0;
}

namespace {
// "C" and the first "P": of the pairs of positions of "CLIPPER", the one whose
// bytes stand that far apart least often in objects and libraries full of
// upper-case symbol names (measured over generated real-shaped libraries and
// the examples: 1.24 candidates per marker, against 2.8 for the first and last
// bytes).
constexpr FilterPair marker_filter{0, 3};

// Holds references, so it must not outlive the scan_file call whose sink and file it names.
struct PollContext {
    const ScanSink& sink;
    const InputFile& file;
};

bool poll_through_sink(void* context) {
    const PollContext& c = *static_cast<const PollContext*>(context);
    return send_event(c.sink, ScanEventKind::poll, c.file);
}
} // namespace

ScanEnd scan_file(InputFile& file, ModuleFile module_file, ScanSink sink) {
    PollContext poll_context{sink, file};
    const PollPoint poll{poll_through_sink, &poll_context};
    RecoverWindow window;
    FileOffset previous_hit = 0;
    // Reused for each module: the kind is set once; name, version and offset are overwritten
    // before each send.
    ScanEvent found;
    found.kind = ScanEventKind::module;
    while (true) {
        FileOffset hit = find_in_file(file, "CLIPPER", marker_filter, poll);
        if (hit == -3) return ScanEnd::stopped;
        if (hit < 0) {
            // A read failure (-1) is told first, and still counts as finished unless the sink
            // refuses it.
            if (hit == -1 && !send_event(sink, ScanEventKind::read_failed, file))
                return ScanEnd::stopped;
            return ScanEnd::finished;
        }
        // Steps over the seven letters. For a hit at 1000 the field is 1007 to 1009, and a full
        // read leaves the position at 1010, where recover_module_name starts and returns to.
        seek_file(file, 7, SeekOrigin::current);
        unsigned char field[3];
        std::int64_t got = read_file(file, field, 3);
        VersionKind kind = classify_version(field, got);
        if (kind != VersionKind::none && module_file == ModuleFile::yes) {
            Recovered r = recover_module_name(file, window, found, previous_hit, sink);
            if (r == Recovered::stopped) return ScanEnd::stopped;
            // A marker without an acceptable name sends no module event.
            if (r == Recovered::found) {
                found.version = kind;
                found.offset = hit;
                if (!sink.take(sink.context, found)) return ScanEnd::stopped;
            }
        } else if (module_file == ModuleFile::yes && names_other_version(field, got)) {
            ScanEvent other;
            other.kind = ScanEventKind::other_version;
            other.name_length = 3;
            std::memcpy(other.name, field, 3);
            if (!sink.take(sink.context, other)) return ScanEnd::stopped;
        }
        // Set for every hit, whatever its version, as it bounds the next backward name search.
        previous_hit = hit;
    }
}
