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
};

// go_on; skip_file: Esc, the file's remaining events are dropped; abort_run: the
// user ended the run at the batch file's question; end_run: nobody_reads().
enum class ReplayStep { go_on, skip_file, abort_run, end_run };

// True when the reader of the report has gone and no batch file is being
// written: the run has nothing left to do.
bool nobody_reads();

// Prints, counts, asks or polls for one event, on the main thread only.
ReplayStep replay_event(FileReport& report, const ScanEvent& event);

// The line that tells the file's markers of other versions, which the report
// leaves out ("kestrom: PATH: 51 markers of other Clipper versions (CLIPPER530),
// not reported"); empty when it met none.
std::string other_versions_note(const FileReport& report);
