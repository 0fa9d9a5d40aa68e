#include "driver/kestrom.h"

#include "driver/passes.h"
#include "driver/run_status.h"
#include "driver/startup.h"
#include "platform/command_line.h"
#include "platform/console.h"
#include "platform/dir_search.h"
#include "report/json_report.h"

namespace {
// With --check a clean run that reported 5.01 code ends with 3, once the whole
// report is out: a report that could not be written still ends with 1.
int checked_status(int status, Check check) {
    if (status != 0 || check == Check::off || !reported_501()) return status;
    console_flush();
    return standard_output_failed() ? 1 : 3;
}

// The two passes over the files and the end of the run; its exit status.
int scan_files(const SpecChoice& spec, const RunSwitches& switches) {
    SearchRequest request;
    request.specs = split_spec_list(spec.file_spec, host_directory_exists);
    request.walk = switches.walk;
    ScanAhead ahead = start_scan_ahead(asked_batch_name());
    std::size_t name_width = first_pass(request, ahead);
    BatchFile batch = read_batch_options();
    RunEnd end = second_pass(request, spec.file_spec, name_width, ahead, batch);
    if (end == RunEnd::aborted) return 2;
    if (end == RunEnd::finished) end_of_run(batch);
    return checked_status(run_failed() ? 1 : 0, switches.check);
}
} // namespace

int kestrom_main() {
    HostWords host = read_host_switches();
    const bool json = host.switches.form == ReportForm::json_lines;
    if (host.action == HostAction::unknown_option) {
        if (json) start_json_report();
        tell_unknown_option(host.unknown);
        json_summary(1);
        return 1;
    }
    if (host.action == HostAction::version) {
        show_version();
        return 0;
    }
    const bool host_help = host.action == HostAction::help;
    const bool dos_help = !host_help && help_in_first_argument();
    if (!host_help && !dos_help) hint_expanded_wildcard();
    // A help screen is for a person: it stays text with --json too.
    if (json && !host_help && !dos_help)
        start_json_report();
    else
        show_banner();
    if (host_help) {
        show_help();
        show_host_help();
        return 0;
    }
    // JSON Lines hold no prompt: no list is the prompt's empty answer.
    SpecChoice spec =
        json_report_on() && arg_count() == 0 ? SpecChoice{"*.OBJ"} : choose_file_spec();
    if (spec.help) {
        show_help();
        return 0;
    }
    const int status = scan_files(spec, host.switches);
    json_summary(status);
    return status;
}
