#include "driver/passes.h"

#include <string>

#include "driver/run_status.h"
#include "inspect/scan.h"
#include "platform/console.h"
#include "platform/dir_search.h"
#include "platform/file.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "report/batch.h"

namespace {
// Each specification of a list has its own drive and directory: a file is
// opened and reported under the place of the specification that found it.
std::string full_path_of(const FoundFile& found) {
    return make_path(spec_drive(found.spec), spec_dir(found.spec), found.name);
}
} // namespace

std::size_t first_pass(std::string_view file_spec) {
    std::size_t name_width = 0;
    FoundFile found;
    for (bool more = find_first_file(file_spec, found); more; more = find_next_file(found)) {
        if (found.kind != FoundKind::file) continue;
        std::size_t length = full_path_of(found).size();
        if (length >= name_width) name_width = length;
    }
    return name_width;
}

std::string summary_line(std::string_view full_path, std::size_t name_width, std::int64_t count_501,
                         std::int64_t count_52) {
    std::string line = pad_text(full_path, static_cast<std::int64_t>(name_width) + 1);
    line +=
        ": (5.01 OBJs:" + number_text(count_501) + ")  (5.2 OBJs:" + number_text(count_52) + ")";
    return line;
}

RunEnd second_pass(std::string_view file_spec, std::size_t name_width) {
    bool any_found = false;
    FoundFile found;
    for (bool more = find_first_file(file_spec, found); more; more = find_next_file(found)) {
        if (found.kind == FoundKind::unreadable) {
            print_error_line("kestrom: cannot read " + found.problem);
            continue;
        }
        any_found = true;
        if (found.kind == FoundKind::own_output) {
            print_error_line("kestrom: " + found.problem +
                             ": passed over, it is the tool's own standard output");
            continue;
        }
        const std::string full_path = full_path_of(found);
        FileHandle handle = open_found_file(found.native);
        if (handle == -1) {
            print_texts({"ERROR:Could not open ", full_path});
            print_line("");
            mark_run_failed();
            return RunEnd::could_not_open;
        }
        ScanResult counts = scan_file(handle, full_path, name_width, found.fit);
        if (counts.end == ScanEnd::aborted) return RunEnd::aborted;
        close_file(handle);
        if (find_text(".LIB", full_path) >= 0) {
            print_line(summary_line(full_path, name_width, counts.count_501, counts.count_52));
            print_line("");
        }
    }
    // A typo in a file name should not pass in silence.
    if (!any_found) print_error_line("kestrom: no file matches " + std::string(file_spec));
    return RunEnd::finished;
}

void end_of_run() {
    batch_finish();
    print_line("");
    print_line("Finished... please type Kestrom /? for more information.");
}
