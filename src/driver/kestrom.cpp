#include "driver/kestrom.h"

#include "driver/passes.h"
#include "driver/run_status.h"
#include "driver/startup.h"
#include "platform/console.h"
#include "platform/dir_search.h"

namespace {
// With --check a clean run that reported 5.01 code ends with 3, once the whole
// report is out: a report that could not be written still ends with 1.
int checked_status(int status, Check check) {
    if (status != 0 || check == Check::off || !reported_501()) return status;
    console_flush();
    return standard_output_failed() ? 1 : 3;
}
} // namespace

int kestrom_main() {
    HostWords host = read_host_switches();
    if (host.action == HostAction::unknown_option) {
        tell_unknown_option(host.unknown);
        return 1;
    }
    if (host.action == HostAction::version) {
        show_version();
        return 0;
    }
    const bool host_help = host.action == HostAction::help;
    if (!host_help && !help_in_first_argument()) hint_expanded_wildcard();
    show_banner();
    if (host_help) {
        show_help();
        show_host_help();
        return 0;
    }
    SpecChoice spec = choose_file_spec();
    if (spec.help) {
        show_help();
        return 0;
    }
    SearchRequest request;
    request.specs = split_spec_list(spec.file_spec, host_directory_exists);
    request.walk = host.switches.walk;
    ScanAhead ahead = start_scan_ahead(asked_batch_name());
    std::size_t name_width = first_pass(request, ahead);
    read_batch_options();
    RunEnd end = second_pass(request, spec.file_spec, name_width, ahead);
    if (end == RunEnd::aborted) return 2;
    if (end == RunEnd::finished) end_of_run();
    return checked_status(run_failed() ? 1 : 0, host.switches.check);
}
