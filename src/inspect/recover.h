#pragma once
// Finding a module's name from the THEADR record before its version marker.

#include <cstddef>
#include <cstdint>
#include <string>

#include "inspect/scan_events.h"
#include "platform/file.h"

// Bytes read back in the first window.
inline constexpr FileOffset name_window_bytes = 4195;

// Bytes a candidate needs after its type byte: two of length, one of name
// length and the name itself; a later window keeps them from the one above.
inline constexpr FileOffset candidate_tail = 4 + static_cast<FileOffset>(module_name_max) - 1;

// The bytes a backward read lands in when the read-ahead does not hold them;
// one per scan.
struct RecoverWindow {
    unsigned char bytes[name_window_bytes + candidate_tail];
};

enum class Recovered { found, none, stopped };

// With the file position just after a marker's version field: `found` and, in
// the event, the name of the nearest acceptable THEADR candidate before it, searched no lower
// than one byte before previous_hit; `stopped` when the sink ended the scan at a
// poll point or a failure. A seek or read that fails is sent to the sink. The
// file position is left where it was.
Recovered recover_module_name(InputFile& file, RecoverWindow& window, ScanEvent& found,
                              FileOffset previous_hit, const ScanSink& sink);
