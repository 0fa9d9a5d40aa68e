#pragma once
// The two passes over the matching files and the end of the run.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>

#include "driver/scan_ahead.h"
#include "platform/dir_search.h"
#include "platform/file.h"
#include "platform/work_queue.h"
#include "report/batch.h"

// How the second pass ended; reader_gone: nobody read the report any more and
// no batch file was being written.
enum class RunEnd { finished, could_not_open, aborted, reader_gone };

// A file the first pass put in the window, by the pattern and the native
// name that found it.
struct EarlyFile {
    std::size_t spec_index = 0;
    std::string native;
};

// The run's scanning threads (none with one thread) and the second pass's window.
struct ScanAhead {
    unsigned threads = 1;
    std::unique_ptr<WorkQueue> queue;
    DirSearch search;                   // both passes' walks, on the queue: gone before it
    std::unique_ptr<ScanWindow> window; // stops the queue before it goes
    std::deque<EarlyFile> early;        // in the window's order, before any other file
};

// Starts the scanning threads that KESTROM_THREADS, the processors and the
// limit on open files allow; the file batch_name names (when it exists) is
// left to the main thread.
ScanAhead start_scan_ahead(std::string_view batch_name);

// The length of the longest full path among the matching files; 0 when none
// match. Unless the run walks below, the first files found are put in the
// window to be scanned ahead.
std::size_t first_pass(const SearchRequest& request, ScanAhead& ahead);

// Opens, scans, closes and summarises each matching file in turn, and ends the
// scanning threads; at the end, the notes on what matched nothing and on the
// read-only files passed over (`list_text` names the whole list when nothing matched).
RunEnd second_pass(const SearchRequest& request, std::string_view list_text, std::size_t name_width,
                   ScanAhead& ahead, BatchFile& batch);

// The full path a found file is opened and reported by.
std::string full_path_of(const FoundFile& found);

// The summary line of a library, without its line end.
std::string summary_line(std::string_view full_path, std::size_t name_width, std::int64_t count_501,
                         std::int64_t count_52);

// The batch file's closing lines and the run's closing lines.
void end_of_run(BatchFile& batch);
