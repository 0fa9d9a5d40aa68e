#pragma once
// The search of one open file for Clipper version markers: a function of the
// file's bytes that tells what it found as an ordered list of events.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "inspect/scan_events.h"
#include "inspect/version_kind.h"
#include "platform/file.h"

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

// Whether the path names a library, as the report tells them: it holds ".LIB".
bool is_library_path(std::string_view full_path);
