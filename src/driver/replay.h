#pragma once
// What the run does with a file's scan events: report lines, the batch step,
// the failures it must tell and the Esc key.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "inspect/scan.h"
#include "report/batch.h"

// One file's report while its events are replayed.
struct FileReport {
    std::string_view full_path;
    std::size_t name_width = 0;
    BatchSource batch;
    std::int64_t count_501 = 0;
    std::int64_t count_52 = 0;
    std::int64_t other_markers = 0; // markers of other versions met
    char other_texts[3][3] = {};    // the first three distinct digit fields, in file order
    int other_kinds = 0;
    std::string_view native;   // the path the host opened it by
    std::string json_head;     // what the file fixes of each module's JSON object
    bool ended_by_esc = false; // Esc ended the scan: the file was not checked whole
};

// go_on; skip_file: Esc, the file's remaining events are dropped; abort_run: the
// user ended the run at the batch file's question; end_run: nobody_reads().
enum class ReplayStep { go_on, skip_file, abort_run, end_run };

// True when the reader of the report has gone, no batch file is being written
// (none when null) and no --check verdict is wanted: the run has nothing left to do.
bool nobody_reads(const BatchFile* batch);

// Prints, counts, asks or polls for one event, on the main thread only.
ReplayStep replay_event(FileReport& report, const ScanEvent& event);

// At the file's end: a library's summary line, the note on markers of other
// versions the report leaves out, the note on a scan Esc ended, and the run's counts.
void report_file_end(const FileReport& report, std::string_view summary);
