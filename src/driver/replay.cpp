#include "driver/replay.h"

#include <cstring>
#include <string>

#include "driver/run_status.h"
#include "platform/console.h"
#include "platform/keyboard.h"
#include "platform/text.h"
#include "report/report_line.h"

namespace {
void note_other_version(FileReport& report, const ScanEvent& event) {
    ++report.other_markers;
    for (int i = 0; i < report.other_kinds; ++i)
        if (std::memcmp(report.other_texts[i], event.name, 3) == 0) return;
    if (report.other_kinds < 3)
        std::memcpy(report.other_texts[report.other_kinds++], event.name, 3);
}
} // namespace

bool nobody_reads() {
    return batch_enabled != 1 && standard_output_gone();
}

ReplayStep replay_event(FileReport& report, const ScanEvent& event) {
    switch (event.kind) {
    case ScanEventKind::module: {
        ReportOutcome outcome = report_module(event.module_name(), report.full_path, event.version,
                                              report.name_width, report.batch);
        if (outcome == ReportOutcome::aborted) return ReplayStep::abort_run;
        if (outcome == ReportOutcome::failed) mark_run_failed();
        if (event.version == VersionKind::clipper_501) mark_501_reported();
        ++(event.version == VersionKind::clipper_501 ? report.count_501 : report.count_52);
        return nobody_reads() ? ReplayStep::end_run : ReplayStep::go_on;
    }
    case ScanEventKind::fseek_failed:
        print_line("FSEEK failed");
        mark_run_failed();
        return ReplayStep::go_on;
    case ScanEventKind::fread_failed:
        print_line("FREAD failed");
        return ReplayStep::go_on;
    case ScanEventKind::read_failed:
        print_error_line("kestrom: could not read " + std::string(report.full_path) + ": " +
                         (event.reason != nullptr ? *event.reason : std::string()));
        mark_run_failed();
        return ReplayStep::go_on;
    case ScanEventKind::other_version:
        note_other_version(report, event);
        return ReplayStep::go_on;
    case ScanEventKind::poll:
        return poll_key() == key_escape ? ReplayStep::skip_file : ReplayStep::go_on;
    }
    return ReplayStep::go_on;
}

std::string other_versions_note(const FileReport& report) {
    if (report.other_markers == 0) return {};
    std::string texts;
    for (int i = 0; i < report.other_kinds; ++i)
        texts += (i > 0 ? ", CLIPPER" : "CLIPPER") + std::string(report.other_texts[i], 3);
    std::string what = report.other_markers == 1 ? " marker of another Clipper version ("
                                                 : " markers of other Clipper versions (";
    return "kestrom: " + std::string(report.full_path) + ": " + number_text(report.other_markers) +
           what + texts + "), not reported";
}
