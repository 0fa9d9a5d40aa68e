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

std::size_t first_pass(std::string_view file_spec) {
    const std::string drive = spec_drive(file_spec);
    const std::string dir = spec_dir(file_spec);
    std::size_t name_width = 0;
    for (std::string name = find_first_file(file_spec, 0); !name.empty(); name = find_next_file()) {
        std::size_t length = make_path(drive, dir, name).size();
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
    const std::string drive = spec_drive(file_spec);
    const std::string dir = spec_dir(file_spec);
    for (std::string name = find_first_file(file_spec, 0); !name.empty(); name = find_next_file()) {
        const std::string full_path = make_path(drive, dir, name);
        FileHandle handle = open_file(full_path, 0);
        if (handle == -1) {
            print_texts({"ERROR:Could not open ", full_path});
            print_line("");
            mark_run_failed();
            return RunEnd::could_not_open;
        }
        ScanResult counts = scan_file(handle, full_path, name_width);
        if (counts.end == ScanEnd::aborted) return RunEnd::aborted;
        close_file(handle);
        if (find_text(".LIB", full_path) >= 0) {
            print_line(summary_line(full_path, name_width, counts.count_501, counts.count_52));
            print_line("");
        }
    }
    return RunEnd::finished;
}

void end_of_run() {
    batch_finish();
    print_line("");
    print_line("Finished... please type Kestrom /? for more information.");
}
