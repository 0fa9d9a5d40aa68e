#include "driver/passes.h"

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
#include "platform/text.h"
#include "report/batch.h"
#include "report/diagnostics.h"

namespace {
// What the search or the open found that is no file to scan, told in its place.
void tell_not_scanned(FoundKind kind, const FoundFile& found, const std::string& shown,
                      FoundTally& tally) {
    switch (kind) {
    case FoundKind::unreadable:
        tell_cannot_read(found.problem.shown, found.problem.native, found.problem.reason);
        mark_not_all_checked();
        return;
    case FoundKind::read_only:
        tally_read_only(tally, found.spec_index);
        return;
    default:
        break;
    }
    tally_found(tally, found.spec_index);
    tell_own_output(shown, found.native);
}

// The file's report, its batch line compiling where the file lies.
FileReport report_of(const FoundFile& found, const std::string& full_path, std::size_t name_width,
                     BatchFile& batch) {
    FileReport report;
    report.full_path = full_path;
    report.name_width = name_width;
    report.batch = BatchSource{&batch, &found};
    report.native = found.native;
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

void summarise(const FileReport& r) {
    report_file_end(r, is_library_path(r.full_path)
                           ? summary_line(r.full_path, r.name_width, r.count_501, r.count_52)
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

// What an entry of the pass has in the window: no slot (it is only told), a
// slot of its own, or the slot of a file the first pass queued and this pass
// no longer finds.
enum class Slot { none, own, gone };

struct InFlight {
    FoundFile found;
    std::string full_path;
    Slot slot = Slot::none;
};

// The bytes the entries listed ahead may hold (the head's is always listed),
// each its path a few times over and once more in its slot: on a tree of 28 KB
// paths, 1,024 entries held 132 MB against 3.5 MB with one thread.
constexpr std::size_t found_ahead_bytes = std::size_t{1} << 19;
std::size_t bytes_of(const InFlight& f) {
    const FoundFile& e = f.found;
    return sizeof(InFlight) + f.full_path.size() + e.spec.size() + e.below.size() + e.name.size() +
           e.problem.shown.size() + (f.slot == Slot::own ? 2 : 1) * e.native.size();
}

// The second pass: the files found in its order, each scanned ahead or in its turn.
struct SecondPass {
    DirSearch& search;
    const SearchRequest& request;
    std::size_t name_width;
    BatchFile& batch;
    ScanWindow& window;
    std::deque<EarlyFile>& early;
    std::deque<InFlight> found_ahead; // the head first
    std::size_t ahead_bytes = 0;      // what its entries hold, as bytes_of counts it
    FoundFile found;
    bool more = false;        // `found` holds an entry, or the search may give one
    bool found_taken = false; // that entry is in the window
    FoundTally tally;
    std::vector<ScanEvent> events;
    InputFile in_turn; // for the files the main thread opens itself
};

void push_ahead(SecondPass& p, InFlight&& next) {
    p.found_ahead.push_back(std::move(next));
    p.ahead_bytes += bytes_of(p.found_ahead.back());
}

// Whether more entries fit, `kept` eighths of the room left free.
bool room_ahead(const SecondPass& p, std::size_t kept = 0) {
    return p.found_ahead.empty() ||
           (p.found_ahead.size() + p.window.capacity * kept / 8 < p.window.capacity &&
            p.ahead_bytes + found_ahead_bytes * kept / 8 < found_ahead_bytes);
}

// True when the first pass queued the file found: it keeps its slot. The second
// pass finds what the first found, less what is gone since: those are dropped.
bool take_early(SecondPass& p) {
    while (!p.early.empty()) {
        const EarlyFile& e = p.early.front();
        const bool same = e.spec_index == p.found.spec_index && e.native == p.found.native;
        p.early.pop_front();
        if (same) return true;
        push_ahead(p, InFlight{{}, {}, Slot::gone});
    }
    return false;
}

// Whether the search has an entry for the window: it moves on only once the
// last one is in the window, so that with one thread it goes on only once the
// file before is done, as it always did.
bool next_found(SecondPass& p) {
    if (p.found_taken) {
        p.more = find_next_file(p.search, p.found);
        p.found_taken = false;
    }
    return p.more;
}

// Lists up to `n` more entries while the window has room, and queues their
// files under one lock.
void list_more(SecondPass& p, std::size_t n) {
    for (; n > 0 && room_ahead(p) && next_found(p); --n) {
        InFlight next{p.found, {}, Slot::none};
        if (p.found.kind == FoundKind::file) {
            const bool early = take_early(p);
            if (!early && window_full(p.window)) break;
            next.full_path = full_path_of(p.found);
            next.slot = Slot::own;
            if (!early)
                window_add(p.window, p.found.native, p.found.judged, module_file_of(next.full_path),
                           take_of(next.full_path));
        }
        push_ahead(p, std::move(next));
        p.found_taken = true;
    }
    if (!p.more) take_early(p);
    window_push(p.window);
}

// Once the window is half empty it is filled, the first files queued at once
// and each later push twice the last: the workers begin without waiting for
// the whole window, and a full window costs a few locks.
void fill(SecondPass& p) {
    if (p.found_ahead.size() > p.window.capacity / 2 || p.ahead_bytes > found_ahead_bytes / 2)
        return;
    for (std::size_t n = 1; p.more && room_ahead(p); n *= 2)
        list_more(p, n);
}

// While the head's next events are still being scanned, the main thread lists ahead in pushes
// that grow as it waits: what it spends there is not spent when the small files come.
void list_while_waiting(SecondPass& p) {
    constexpr std::size_t free_eighths = 1; // else it tops up a file at a time: two locks a file
    constexpr std::size_t first_push = 16;  // from 1, the first pushes cost two locks a file too
    if (!room_ahead(p, free_eighths)) return;
    for (auto n = first_push; p.more && room_ahead(p) && !window_head_ready(p.window); n *= 2)
        list_more(p, n);
}

// Replays the head's events as its worker hands them over.
FileEnd replay_ahead(SecondPass& p, const InFlight& head, Handed handed) {
    tally_found(p.tally, head.found.spec_index);
    FileReport report = report_of(head.found, head.full_path, p.name_width, p.batch);
    ReplayStep step = ReplayStep::go_on;
    while (true) {
        for (const ScanEvent& e : p.events) {
            step = replay_event(report, e);
            if (step != ReplayStep::go_on) break;
        }
        if (step != ReplayStep::go_on || handed != Handed::events) break;
        fill(p);
        list_while_waiting(p);
        handed = window_take(p.window, p.events);
    }
    if (step == ReplayStep::abort_run) return FileEnd::aborted;
    if (step == ReplayStep::end_run) return FileEnd::reader_gone;
    if (step == ReplayStep::skip_file) window_drop_head(p.window);
    summarise(report);
    return FileEnd::next;
}

// The head's file: scanned here when no worker has begun it (with few
// workers, those are busy with the files and directories ahead of it), else
// replayed from its slot.
FileEnd serve_file(SecondPass& p, const InFlight& head) {
    Handed handed = window_take_head(p.window, p.events);
    if (handed == Handed::pending) {
        list_while_waiting(p);
        handed = window_take(p.window, p.events);
    }
    switch (handed) {
    case Handed::in_turn:
        return scan_in_turn(head.found, head.full_path, p.name_width, p.in_turn, p.tally, p.batch);
    case Handed::own_output:
        tell_not_scanned(FoundKind::own_output, head.found, head.found.native, p.tally);
        return FileEnd::next;
    case Handed::read_only:
        tell_not_scanned(FoundKind::read_only, head.found, head.found.native, p.tally);
        return FileEnd::next;
    case Handed::passed_over:
        return FileEnd::next;
    case Handed::events:
    case Handed::end:
    case Handed::pending:
        break;
    }
    return replay_ahead(p, head, handed);
}

// One loop for every thread count: with no workers the window holds one file,
// which the main thread takes back and scans in its turn.
RunEnd run_second_pass(SecondPass& p, std::string_view list_text) {
    p.more = find_first_file(p.search, p.request, p.found, EntryJudged::at_open);
    while (true) {
        if (nobody_reads(&p.batch)) return RunEnd::reader_gone;
        fill(p);
        if (p.found_ahead.empty()) break;
        const InFlight& head = p.found_ahead.front();
        FileEnd end = FileEnd::next;
        if (head.slot == Slot::none)
            tell_not_scanned(head.found.kind, head.found, head.found.problem.shown, p.tally);
        else if (head.slot == Slot::gone)
            window_drop_head(p.window);
        else
            end = serve_file(p, head);
        if (end != FileEnd::next) return run_end_of(end);
        if (head.slot != Slot::none) window_pop(p.window);
        p.ahead_bytes -= bytes_of(head);
        p.found_ahead.pop_front();
    }
    tell_tally(p.tally, list_text, p.request.specs);
    return RunEnd::finished;
}
} // namespace

// Each pattern of a list has its own drive and directory: a file is opened
// and reported under the directory of the pattern that found it, and the
// directories between that and its own.
std::string full_path_of(const FoundFile& found) {
    if (found.below.empty())
        return make_path(spec_drive(found.spec), spec_dir(found.spec), found.name);
    return make_path(spec_drive(found.spec), spec_dir(found.spec),
                     found.below + path_separator() + found.name);
}

std::string summary_line(std::string_view full_path, std::size_t name_width, std::int64_t count_501,
                         std::int64_t count_52) {
    return pad_text(full_path, static_cast<std::int64_t>(name_width) + 1) +
           ": (5.01 OBJs:" + number_text(count_501) + ")  (5.2 OBJs:" + number_text(count_52) + ")";
}

RunEnd second_pass(const SearchRequest& request, std::string_view list_text, std::size_t name_width,
                   ScanAhead& ahead, BatchFile& batch) {
    if (batch_wanted(batch)) batch.dirs = batch_dirs_for(request.specs, request.walk);
    RunEnd end = RunEnd::finished;
    {
        SecondPass p{ahead.search, request, name_width, batch, *ahead.window,
                     ahead.early,  {},      0,          {},    false,
                     false,        {},      {},         {}};
        end = run_second_pass(p, list_text);
    }
    // Nothing more is scanned: what is left in the window after an abort is dropped.
    window_abort(*ahead.window);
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
