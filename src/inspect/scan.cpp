#include "inspect/scan.h"

#include <cstring>
#include <string>

#include "driver/run_status.h"
#include "inspect/recover.h"
#include "platform/console.h"
#include "platform/text.h"
#include "report/report_line.h"

void report_read_failure(FileHandle handle, std::string_view full_path) {
    print_error_line("kestrom: could not read " + std::string(full_path) + ": " +
                     file_failure(handle));
    mark_run_failed();
}

VersionKind classify_version(const unsigned char* field, std::int64_t length) {
    if (length != 3) return VersionKind::none;
    if (std::memcmp(field, "501", 3) == 0) return VersionKind::clipper_501;
    if (std::memcmp(field, "520", 3) == 0) return VersionKind::clipper_52;
    return VersionKind::none;
}

ScanResult scan_file(FileHandle handle, std::string_view full_path, std::size_t name_width,
                     NameFit fit) {
    ScanResult result;
    FileOffset previous_hit = 0;
    const bool module_file = find_text(".OBJ", full_path) >= 0 || find_text(".LIB", full_path) >= 0;
    while (true) {
        FileOffset hit = find_in_file(handle, "CLIPPER");
        if (hit < 0) {
            if (hit == -1) report_read_failure(handle, full_path);
            break;
        }
        seek_file(handle, 7, SeekOrigin::current);
        unsigned char field[3];
        std::int64_t got = read_file(handle, field, 3);
        VersionKind kind = classify_version(field, got);
        if (kind != VersionKind::none && module_file) {
            std::string module_name;
            int recovered = recover_module_name(handle, module_name, previous_hit, full_path);
            if (recovered == -3) break;
            if (recovered == 1) {
                if (report_module(module_name, full_path, kind, name_width, fit) ==
                    ReportOutcome::aborted) {
                    result.end = ScanEnd::aborted;
                    return result;
                }
                if (kind == VersionKind::clipper_501)
                    ++result.count_501;
                else
                    ++result.count_52;
            }
        }
        previous_hit = hit;
    }
    return result;
}
