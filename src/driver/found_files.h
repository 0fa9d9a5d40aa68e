#pragma once
// What the run needs of the found files beyond their report lines: each
// pattern's tally for the notes at the end, and each object's directory for
// its batch line.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dir_search.h"
#include "platform/paths.h"
#include "report/batch.h"

// What the second pass found under each pattern of the list, in its order.
struct FoundTally {
    std::vector<char> matched;           // a file was found, opened or not
    std::vector<std::int64_t> read_only; // files passed over as read-only
};

// Counts a file found under the pattern: one scanned, the tool's own output, one
// that could not be opened.
void tally_found(FoundTally& tally, std::size_t spec_index);

// Counts a file passed over as read-only (on Windows also as a system file).
void tally_read_only(FoundTally& tally, std::size_t spec_index);

// Prints the notes at the end of a run that was not cut short, on standard
// error: when nothing matched, one note for the whole list; otherwise one for
// each pattern without wildcards that matched nothing; then the number of
// read-only files passed over, when there were any.
void tell_tally(const FoundTally& tally, std::string_view file_spec,
                const std::vector<std::string>& specs);

// Each pattern's directory as the host resolves it, and the directory of the
// last file asked about.
struct BatchPlaces {
    bool by_place = false; // the run walks or its list names more than one directory
    std::vector<DirPlace> spec_places;
    std::vector<char> spec_known;
    std::size_t last_spec = static_cast<std::size_t>(-1);
    std::string last_below;
    BatchDir last;
};

// Decides whether the batch lines of the run need their directories: when it
// walks below or its patterns name more than one directory.
BatchPlaces batch_places_for(const std::vector<std::string>& specs, Walk walk);

// The directory a found file's batch line compiles in; valid until the next call.
const BatchDir& batch_dir_of(BatchPlaces& places, const FoundFile& found);
