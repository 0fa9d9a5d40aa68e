#pragma once
// The search of one open file for Clipper version markers.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "inspect/version_kind.h"
#include "platform/dir_search.h"
#include "platform/file.h"

// How a file's scan ended for the run.
enum class ScanEnd { finished, aborted };

struct ScanResult {
    std::int64_t count_501 = 0;
    std::int64_t count_52 = 0;
    ScanEnd end = ScanEnd::finished;
};

// Names the file and the host's reason on standard error and marks the run failed.
void report_read_failure(FileHandle handle, std::string_view full_path);

// Classifies the three bytes after "CLIPPER"; fewer than three is no version.
VersionKind classify_version(const unsigned char* field, std::int64_t length);

// Reports and counts every module whose marker lies in the file, in file order.
// Ends at the end of the file, a read failure (named on standard error) or Esc;
// `aborted` when the user aborted the run at the batch file's question. `fit`
// tells whether the file's name is the host's own, for the batch file.
ScanResult scan_file(FileHandle handle, std::string_view full_path, std::size_t name_width,
                     NameFit fit);
