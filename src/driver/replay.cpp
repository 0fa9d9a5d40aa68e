#include "driver/replay.h"

#include <cstring>
#include <string>

#include "driver/run_status.h"
#include "platform/console.h"
#include "platform/keyboard.h"
#include "platform/text.h"
#include "report/diagnostics.h"
#include "report/json_report.h"
#include "report/report_line.h"

namespace {
void note_other_version(FileReport& report, const ScanEvent& event) {
    ++report.other_markers;
    // Fields 530, 530, 520 give other_markers 3 but other_kinds 2; a fourth distinct field is
    // counted without its text being kept.
    for (int i = 0; i < report.other_kinds; ++i)
        if (std::memcmp(report.other_texts[i], event.name, 3) == 0) return;
    if (report.other_kinds < 3)
        std::memcpy(report.other_texts[report.other_kinds++], event.name, 3);
}
} // namespace

bool nobody_reads(const BatchFile* batch) {
    // Under --check the status is the product, as the batch file is: the run
    // goes on to the verdict, its report dropped, so that `| head` cannot pass
    // a gate the rest of the tree would fail.
    return (batch == nullptr || !batch_wanted(*batch)) && !verdict_wanted() &&
           standard_output_gone();
}

ReplayStep replay_event(FileReport& report, const ScanEvent& event) {
    switch (event.kind) {
    case ScanEventKind::module: {
        ReportOutcome outcome = report_module(event.module_name(), report.full_path, event.version,
                                              report.name_width, report.batch);
        if (outcome == ReportOutcome::aborted) return ReplayStep::abort_run;
        if (outcome == ReportOutcome::failed) mark_run_failed();
        if (event.version == VersionKind::clipper_501) mark_501_reported();
        json_module(report.json_head, report.native, report.full_path, event.module_name(),
                    event.version, event.offset);
        ++(event.version == VersionKind::clipper_501 ? report.count_501 : report.count_52);
        return nobody_reads(report.batch.file) ? ReplayStep::end_run : ReplayStep::go_on;
    }
    case ScanEventKind::fseek_failed:
        tell_seek_failed(report.full_path, report.native);
        mark_run_failed();
        return ReplayStep::go_on;
    case ScanEventKind::fread_failed:
        tell_read_failed(report.full_path, report.native);
        return ReplayStep::go_on;
    case ScanEventKind::read_failed:
        tell_could_not_read(report.full_path, report.native,
                            event.reason != nullptr ? *event.reason : std::string_view());
        mark_run_failed();
        return ReplayStep::go_on;
    case ScanEventKind::other_version:
        note_other_version(report, event);
        return ReplayStep::go_on;
    case ScanEventKind::poll:
        if (poll_key() != key_escape) return ReplayStep::go_on;
        report.ended_by_esc = true;
        return ReplayStep::skip_file;
    }
    return ReplayStep::go_on;
}

void report_file_end(const FileReport& report, std::string_view summary) {
    if (!summary.empty()) {
        print_line(summary);
        print_line("");
        json_library(report.native, report.full_path, report.count_501, report.count_52);
    }
    // Code of another version must not look like a file with nothing in it.
    if (report.other_markers > 0)
        tell_other_versions(report.full_path, report.native, report.other_markers,
                            report.other_texts, report.other_kinds);
    // A poll comes before a block is searched: after Esc something was left
    // unsearched, and a gate must not pass on what it did not read.
    if (report.ended_by_esc) {
        tell_scan_ended(report.full_path, report.native);
        mark_not_all_checked();
    }
    mark_file_scanned();
    count_scanned_file();
}
