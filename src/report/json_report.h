#pragma once
// The report as JSON Lines: whether the run tells it so, its objects, and the
// counts its summary gives.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "inspect/version_kind.h"
#include "report/json_lines.h"

// What the JSON report keeps while the run tells it: the object being built and the counts.
struct JsonReport {
    JsonLine line;
    std::string scratch;
    std::int64_t files = 0;
    std::int64_t modules_501 = 0;
    std::int64_t modules_52 = 0;
};

// From here on the run's standard output is JSON Lines alone, told through
// `report` until stop_json_report; a run that runs out of memory ends it with
// the out_of_memory object and the summary.
void start_json_report(JsonReport& report);

// The report is told no more: its summary is out, or it never began.
void stop_json_report();

// True between start_json_report and stop_json_report.
bool json_report_on();

// The object being built for a diagnostic: json_begin'd with its type; send it with send_json.
JsonLine& json_object(std::string_view type);

// Closes the object json_object began and writes it.
void send_json();

// One module's object (nothing without JSON): the native path it was opened by,
// the report's path, the recovered name, the version, the marker's offset.
// `head` is the file's own, empty at its first module: what the file fixes of
// each object is built there once. The module is counted as its line goes out.
void json_module(std::string& head, std::string_view native, std::string_view dos_path,
                 std::string_view module, VersionKind version, std::int64_t offset);

// A library's summary object (nothing without JSON).
void json_library(std::string_view native, std::string_view dos_path, std::int64_t count_501,
                  std::int64_t count_52);

// Whether the batch file was written whole.
enum class BatchWritten { whole, not_whole };

// The batch file's object at the end of a run that asked for one (nothing without JSON).
void json_batch(std::string_view name, BatchWritten written, std::int64_t lines,
                std::int64_t directories);

// Counts a file opened and scanned.
void count_scanned_file();

// The last object of the run (nothing without JSON).
void json_summary(int status);
