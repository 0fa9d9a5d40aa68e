#pragma once
// What the run needs of the found files beyond their report lines: each
// pattern's tally for the notes at the end.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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
// each pattern without wildcards in its name, or whose directory is not
// there, that matched nothing; then the number of
// read-only files passed over, when there were any.
void tell_tally(const FoundTally& tally, std::string_view file_spec,
                const std::vector<std::string>& specs);
