#include "driver/passes.h"

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <string>
#include <vector>

#include "driver/found_files.h"
#include "driver/replay.h"
#include "driver/run_status.h"
#include "driver/scan_ahead.h"
#include "inspect/scan.h"
#include "platform/console.h"
#include "platform/dir_search.h"
#include "platform/file.h"
#include "platform/paths.h"
#include "platform/processors.h"
#include "platform/text.h"
#include "report/batch.h"
#include "report/diagnostics.h"

namespace {
// Files in flight, listed and queued ahead of the one reported, and the events
// the file reported may hold before its worker waits: enough to keep every
// thread busy while the main thread lists, little enough that a dense library
// never sits in memory whole and that many files cost little each.
constexpr std::size_t most_in_flight = 1024;
constexpr std::size_t events_per_file = 4096;
// Files listed between two looks at whether the file reported is ready.
constexpr std::size_t list_step = 16;
// Open files the main thread may need while workers hold theirs: the standard
// streams, the terminal, the batch file, a file opened in its turn, and a
// directory for each level a walk stands in. A worker holds a file, or a
// directory read ahead and the walk's own, at a time: workers get a quarter
// of what is left, each at most three of it, leaving half of it spare.
constexpr std::size_t files_kept_back = 16;
constexpr std::size_t files_per_worker = 4;

// Each pattern of a list has its own drive and directory: a file is opened
// and reported under the directory of the pattern that found it, and the
// directories between that and its own.
std::string full_path_of(const FoundFile& found) {
    if (found.below.empty())
        return make_path(spec_drive(found.spec), spec_dir(found.spec), found.name);
    return make_path(spec_drive(found.spec), spec_dir(found.spec),
                     found.below + path_separator() + found.name);
}

// What the search or the open found that is no file to scan, told in its place.
void tell_not_scanned(FoundKind kind, const FoundFile& found, const std::string& problem,
                      FoundTally& tally) {
    switch (kind) {
    case FoundKind::unreadable:
        tell_cannot_read(problem);
        mark_not_all_checked();
        return;
    case FoundKind::read_only:
        tally_read_only(tally, found.spec_index);
        return;
    default:
        break;
    }
    tally_found(tally, found.spec_index);
    tell_own_output(problem, found.native);
}

// The file's report, its batch line compiling where the file lies.
FileReport report_of(const FoundFile& found, const std::string& full_path, std::size_t name_width,
                     BatchFile& batch) {
    FileReport report;
    report.full_path = full_path;
    report.name_width = name_width;
    report.batch = BatchSource{&batch, &found};
    report.host_path = found.native;
    return report;
}

enum class Opened { scan, skip, end_run };

// The open's result in the order of the pass: a file the open judged not to be
// scanned is told as the search would have told it.
Opened after_open(OpenResult result, const FoundFile& found, const std::string& full_path,
                  FoundTally& tally) {
    switch (result) {
    case OpenResult::opened:
        tally_found(tally, found.spec_index);
        return Opened::scan;
    case OpenResult::passed_over:
        return Opened::skip;
    case OpenResult::read_only:
        tell_not_scanned(FoundKind::read_only, found, found.native, tally);
        return Opened::skip;
    case OpenResult::own_output:
        tell_not_scanned(FoundKind::own_output, found, found.native, tally);
        return Opened::skip;
    case OpenResult::failed:
        break;
    }
    tally_found(tally, found.spec_index);
    tell_could_not_open(full_path, found.native);
    mark_run_failed();
    return Opened::end_run;
}

void summarise(const FileReport& report) {
    const bool library = find_text(".LIB", report.full_path) >= 0;
    report_file_end(report, library ? summary_line(report.full_path, report.name_width,
                                                   report.count_501, report.count_52)
                                    : std::string());
}

struct DirectReplay {
    FileReport* report;
    ReplayStep step = ReplayStep::go_on;
};

bool replay_now(void* context, const ScanEvent& event) {
    DirectReplay& d = *static_cast<DirectReplay*>(context);
    d.step = replay_event(*d.report, event);
    return d.step == ReplayStep::go_on;
}

enum class FileEnd { next, could_not_open, aborted, reader_gone };

// Opens, scans, closes and summarises one file on the main thread: its events
// are replayed as they come.
FileEnd scan_in_turn(const FoundFile& found, const std::string& full_path, std::size_t name_width,
                     InputFile& file, FoundTally& tally, BatchFile& batch) {
    Opened opened =
        after_open(open_found_file(found.native, found.judged, file), found, full_path, tally);
    if (opened == Opened::end_run) return FileEnd::could_not_open;
    if (opened == Opened::skip) return FileEnd::next;
    FileReport report = report_of(found, full_path, name_width, batch);
    DirectReplay direct{&report};
    scan_file(file, module_file_of(full_path), ScanSink{replay_now, &direct});
    close_read_file(file);
    if (direct.step == ReplayStep::abort_run) return FileEnd::aborted;
    if (direct.step == ReplayStep::end_run) return FileEnd::reader_gone;
    summarise(report);
    return FileEnd::next;
}

RunEnd run_end_of(FileEnd end) {
    return end == FileEnd::aborted       ? RunEnd::aborted
           : end == FileEnd::reader_gone ? RunEnd::reader_gone
                                         : RunEnd::could_not_open;
}

// One file at a time on the main thread.
RunEnd second_pass_in_turn(DirSearch& search, const SearchRequest& request,
                           std::string_view list_text, std::size_t name_width, BatchFile& batch) {
    FoundTally tally;
    InputFile file;
    FoundFile found;
    for (bool more = find_first_file(search, request, found, EntryJudged::at_open); more;
         more = find_next_file(search, found)) {
        if (nobody_reads(batch)) return RunEnd::reader_gone;
        if (found.kind != FoundKind::file) {
            tell_not_scanned(found.kind, found, found.problem, tally);
            continue;
        }
        FileEnd end = scan_in_turn(found, full_path_of(found), name_width, file, tally, batch);
        if (end != FileEnd::next) return run_end_of(end);
    }
    tell_tally(tally, list_text, request.specs);
    return RunEnd::finished;
}

struct InFlight {
    FoundFile found;
    std::string full_path;
    AheadFile* file = nullptr; // null for what is only told
};

void drop_early_file(ScanAhead& ahead) {
    AheadFile* f = ahead.early.front().file;
    ahead.early.pop_front();
    ahead_drop(ahead.pool, f);
    ahead_release(ahead.pool, f);
}

// The file the first pass queued for this entry of the second. The second
// pass finds what the first found, less what is gone since: the files queued
// before this entry are dropped.
AheadFile* take_early(ScanAhead& ahead, const FoundFile& found) {
    while (!ahead.early.empty()) {
        EarlyFile& e = ahead.early.front();
        if (e.spec == found.spec && e.native == found.native) {
            AheadFile* f = e.file;
            ahead.early.pop_front();
            return f;
        }
        drop_early_file(ahead);
    }
    return nullptr;
}

// Files scanned ahead on worker threads, replayed strictly in the pass's order.
RunEnd second_pass_ahead(const SearchRequest& request, std::string_view list_text,
                         std::size_t name_width, ScanAhead& ahead, BatchFile& batch) {
    AheadPool* pool = ahead.pool;
    std::deque<InFlight> window;
    FoundFile found;
    bool more = find_first_file(ahead.search, request, found, EntryJudged::at_open);
    // Lists and queues up to `n` more files while the window has room, and
    // wakes the workers once for all of them.
    auto list_more = [&](std::size_t n) {
        for (; more && n > 0 && window.size() < most_in_flight; --n) {
            InFlight next{found, {}, nullptr};
            if (found.kind == FoundKind::file) {
                next.full_path = full_path_of(found);
                next.file = take_early(ahead, found);
                if (next.file == nullptr)
                    next.file = ahead_submit(pool, found.native, found.judged,
                                             module_file_of(next.full_path));
            }
            window.push_back(std::move(next));
            more = find_next_file(ahead.search, found);
        }
        while (!more && !ahead.early.empty())
            drop_early_file(ahead);
        ahead_wake(pool);
    };
    // The window is topped up once it is half empty.
    auto fill = [&] {
        if (window.size() <= most_in_flight / 2) list_more(most_in_flight);
    };
    // While the file reported is still being scanned, the main thread lists
    // ahead: what it spends there is then not spent when the small files come.
    auto list_while_waiting = [&](const AheadFile* file) {
        while (more && window.size() < most_in_flight && !ahead_ready(file))
            list_more(list_step);
    };
    FoundTally tally;
    std::vector<ScanEvent> events;
    InputFile in_turn; // for the files the workers hand back
    RunEnd end = RunEnd::finished;
    while (true) {
        if (nobody_reads(batch)) {
            end = RunEnd::reader_gone;
            break;
        }
        fill();
        if (window.empty()) break;
        InFlight& head = window.front();
        if (head.file == nullptr) {
            tell_not_scanned(head.found.kind, head.found, head.found.problem, tally);
            window.pop_front();
            continue;
        }
        ahead_report(pool, head.file);
        list_while_waiting(head.file);
        // A file no worker has begun is scanned here rather than waited for:
        // with few workers, those are busy with the files and directories
        // ahead of it.
        Handed handed = Handed::in_turn;
        if (!ahead_take_back(pool, head.file))
            handed = ahead_take(pool, head.file, events);
        else
            head.file = nullptr;
        if (handed == Handed::in_turn) {
            FileEnd file_end =
                scan_in_turn(head.found, head.full_path, name_width, in_turn, tally, batch);
            if (file_end != FileEnd::next) {
                end = run_end_of(file_end);
                break;
            }
        } else if (handed == Handed::own_output) {
            tell_not_scanned(FoundKind::own_output, head.found, head.found.native, tally);
        } else if (handed == Handed::read_only) {
            tell_not_scanned(FoundKind::read_only, head.found, head.found.native, tally);
        } else if (handed != Handed::passed_over) {
            tally_found(tally, head.found.spec_index);
            FileReport report = report_of(head.found, head.full_path, name_width, batch);
            ReplayStep step = ReplayStep::go_on;
            while (handed == Handed::events) {
                for (const ScanEvent& e : events) {
                    step = replay_event(report, e);
                    if (step != ReplayStep::go_on) break;
                }
                fill();
                if (step != ReplayStep::go_on) break;
                list_while_waiting(head.file);
                handed = ahead_take(pool, head.file, events);
            }
            if (step == ReplayStep::abort_run || step == ReplayStep::end_run) {
                end = step == ReplayStep::abort_run ? RunEnd::aborted : RunEnd::reader_gone;
                break;
            }
            if (step == ReplayStep::skip_file) ahead_drop(pool, head.file);
            summarise(report);
        }
        if (head.file != nullptr) ahead_release(pool, head.file);
        window.pop_front();
    }
    set_read_ahead(ReadAheadHelpers{});
    ahead_stop(pool);
    ahead.pool = nullptr;
    ahead.early.clear();
    if (end == RunEnd::finished) tell_tally(tally, list_text, request.specs);
    return end;
}

// KESTROM_THREADS when it is a number from 1 on, else the processors
// available; never more than those.
unsigned scan_threads(unsigned processors) {
    const char* asked = std::getenv("KESTROM_THREADS");
    if (asked != nullptr) {
        char* end = nullptr;
        long n = std::strtol(asked, &end, 10);
        if (end != asked && *end == 0 && n >= 1)
            return n > static_cast<long>(processors) ? processors : static_cast<unsigned>(n);
    }
    return processors;
}
} // namespace

ScanAhead start_scan_ahead(std::string_view batch_name) {
    ScanAhead ahead;
    const unsigned processors = processors_available();
    ahead.threads = scan_threads(processors);
    // One scanning thread is the main thread alone. Otherwise the main thread,
    // which replays and prints, keeps a processor of its own; and each worker
    // holds a few files open at a time, so a low limit on open files means
    // fewer workers, down to none.
    const std::size_t limit = open_file_limit();
    const std::size_t spare =
        limit > files_kept_back ? (limit - files_kept_back) / files_per_worker : 0;
    const unsigned workers =
        ahead.threads > 1
            ? static_cast<unsigned>(std::min<std::size_t>({ahead.threads, processors - 1, spare}))
            : 0;
    if (workers > 0)
        ahead.pool = ahead_start(workers, events_per_file, identity_of_path(batch_name));
    // The walks read their directories ahead on the same workers.
    if (ahead.pool != nullptr) set_read_ahead(ReadAheadHelpers{ahead_read_directories, ahead.pool});
    return ahead;
}

namespace {
// What the full paths of a pattern hold before the names below its directory.
std::size_t prefix_length(std::string_view spec) {
    return make_path(spec_drive(spec), spec_dir(spec), "").size();
}

} // namespace

std::size_t first_pass(const SearchRequest& request, ScanAhead& ahead) {
    // With threads, a walk's widest path is measured on all of them at once,
    // in no order. No file is queued ahead of the second pass then: the
    // measure keeps every thread busy, and the second pass's first files are
    // scanned as soon.
    if (ahead.pool != nullptr && request.walk == Walk::below_too)
        return measure_widest_path(ahead.search, request, prefix_length);
    std::size_t name_width = 0;
    FoundFile found;
    // The first files are opened and scanned while the rest is listed: the
    // second pass finds them in the same order.
    std::size_t to_queue = ahead.pool != nullptr ? most_in_flight : 0;
    // The width needs every path but no order: patterns of one directory walk
    // it once. Only the first pattern's files still come in the second pass's
    // order, so only they are queued.
    for (bool more = find_first_file(ahead.search, request, found, EntryJudged::on_request,
                                     SearchOrder::any);
         more; more = find_next_file(ahead.search, found)) {
        if (found.kind != FoundKind::file) continue;
        std::string full_path = full_path_of(found);
        // Queued as the second pass's search gives it out, which leaves the
        // rest to the open: a read-only file is queued too, and passed over there.
        if (to_queue > 0 && found.spec_index == 0 &&
            judge_found_file(ahead.search, found, EntryJudged::at_open)) {
            AheadFile* f = ahead_submit(ahead.pool, found.native, EntryJudged::at_open,
                                        module_file_of(full_path));
            ahead.early.push_back(EarlyFile{found.spec, found.native, f});
            if (--to_queue % list_step == 0) ahead_wake(ahead.pool);
        }
        // Only a longer path can widen the field: a file no longer than the
        // widest so far needs no look at its entry.
        if (full_path.size() > name_width && judge_found_file(ahead.search, found))
            name_width = full_path.size();
    }
    if (ahead.pool != nullptr) ahead_wake(ahead.pool);
    return name_width;
}

std::string summary_line(std::string_view full_path, std::size_t name_width, std::int64_t count_501,
                         std::int64_t count_52) {
    std::string line = pad_text(full_path, static_cast<std::int64_t>(name_width) + 1);
    line +=
        ": (5.01 OBJs:" + number_text(count_501) + ")  (5.2 OBJs:" + number_text(count_52) + ")";
    return line;
}

RunEnd second_pass(const SearchRequest& request, std::string_view list_text, std::size_t name_width,
                   ScanAhead& ahead, BatchFile& batch) {
    if (batch_wanted(batch)) batch.dirs = batch_dirs_for(request.specs, request.walk);
    RunEnd end = ahead.pool != nullptr
                     ? second_pass_ahead(request, list_text, name_width, ahead, batch)
                     : second_pass_in_turn(ahead.search, request, list_text, name_width, batch);
    // A batch file cut short gets no closing lines; one left inside a
    // directory would also leave whoever runs it there.
    if (end == RunEnd::could_not_open) batch_end_early(batch);
    return end;
}

void end_of_run(BatchFile& batch) {
    if (!batch_finish(batch)) mark_run_failed();
    print_line("");
    print_line("Finished... please type Kestrom /? for more information.");
}
