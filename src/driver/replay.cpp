#include "driver/replay.h"

#include <string>

#include "driver/run_status.h"
#include "platform/console.h"
#include "platform/keyboard.h"
#include "report/report_line.h"

ReplayStep replay_event(FileReport& report, const ScanEvent& event) {
    switch (event.kind) {
    case ScanEventKind::module: {
        ReportOutcome outcome = report_module(event.module_name(), report.full_path, event.version,
                                              report.name_width, report.fit);
        if (outcome == ReportOutcome::aborted) return ReplayStep::abort_run;
        if (outcome == ReportOutcome::failed) mark_run_failed();
        if (event.version == VersionKind::clipper_501) mark_501_reported();
        ++(event.version == VersionKind::clipper_501 ? report.count_501 : report.count_52);
        return ReplayStep::go_on;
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
    case ScanEventKind::poll:
        return poll_key() == key_escape ? ReplayStep::skip_file : ReplayStep::go_on;
    }
    return ReplayStep::go_on;
}
