#include "driver/kestrom.h"

#include "driver/passes.h"
#include "driver/run_status.h"
#include "driver/startup.h"

int kestrom_main() {
    if (version_requested()) {
        show_version();
        return 0;
    }
    show_banner();
    SpecChoice spec = choose_file_spec();
    if (spec.help) {
        show_help();
        return 0;
    }
    ScanAhead ahead = start_scan_ahead();
    std::size_t name_width = first_pass(spec.file_spec, ahead);
    read_batch_options();
    RunEnd end = second_pass(spec.file_spec, name_width, ahead);
    if (end == RunEnd::aborted) return 2;
    if (end == RunEnd::finished) end_of_run();
    return run_failed() ? 1 : 0;
}
