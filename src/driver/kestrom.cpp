#include "driver/kestrom.h"

#include "driver/passes.h"
#include "driver/run_status.h"
#include "driver/startup.h"
#include "platform/console.h"
#include "platform/dir_search.h"
#include "platform/file.h"
#include "report/batch.h"
#include "report/json_report.h"

namespace {
// With --check a clean run ends with 1 when it did not check everything it was
// asked to or scanned no file at all (a name that matched only the tool's own
// output checked nothing), else with 3 when it reported 5.01 code, once the whole report is
// out: a report that could not be written still ends with 1.
int checked_status(int status, Check check) {
    if (status != 0 || check == Check::off) return status;
    if (not_all_checked() || !file_scanned()) return 1;
    if (!reported_501()) return 0;
    console_flush();
    return standard_output_failed() ? 1 : 3;
}

SearchRequest request_for(const RunSwitches& switches, const SpecList& list) {
    SearchRequest request;
    request.specs = list.specs;
    request.walk = switches.walk;
    request.exclude = switches.exclude;
    request.max_depth = switches.max_depth;
    request.read_only = switches.read_only;
    return request;
}

// The two passes over the files and the end of the run; its exit status.
int scan_files(const SpecList& list, const RunSwitches& switches) {
    set_read_only_files(switches.read_only);
    if (switches.check == Check::on) mark_verdict_wanted();
    const SearchRequest request = request_for(switches, list);
    ScanAhead ahead = start_scan_ahead(asked_batch_name());
    std::size_t name_width = first_pass(request, ahead);
    BatchFile batch = read_batch_options(overwrite_rule(switches, list));
    RunEnd end = second_pass(request, list.text, name_width, ahead, batch);
    if (end == RunEnd::aborted) return 2;
    if (end == RunEnd::finished) end_of_run(batch);
    return checked_status(run_failed() ? 1 : 0, switches.check);
}

// The run itself; the JSON report it may tell is the caller's.
int whole_run(JsonReport& json_report) {
    HostWords host = read_host_switches();
    const bool json = host.switches.form == ReportForm::json_lines;
    if (host.action == HostAction::unknown_option || host.action == HostAction::bad_value) {
        if (json) start_json_report(json_report);
        tell_bad_option(host);
        json_summary(1);
        return 1;
    }
    if (host.action == HostAction::version) {
        show_version();
        return 0;
    }
    const bool host_help = host.action == HostAction::help;
    const bool dos_help = !host_help && help_in_first_argument();
    // A help screen is for a person: it stays text with --json too.
    if (json && !host_help && !dos_help) start_json_report(json_report);
    SpecList list;
    if (!host_help && !dos_help && !gather_run_list(host, list)) {
        json_summary(1);
        return 1;
    }
    if (!json || host_help || dos_help) show_banner();
    if (host_help || dos_help) {
        show_help();
        if (host_help) show_host_help();
        return 0;
    }
    // JSON Lines hold no prompt: no list is the prompt's empty answer.
    ask_for_list(list, json ? Prompt::answered_empty : Prompt::asked);
    const int status = scan_files(list, host.switches);
    json_summary(status);
    return status;
}
} // namespace

int kestrom_main() {
    JsonReport json_report;
    const int status = whole_run(json_report);
    stop_json_report();
    return status;
}
