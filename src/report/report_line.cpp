#include "report/report_line.h"

#include "platform/console.h"
#include "report/batch.h"

namespace {
// Built in place: a library can hold a marker every few bytes.
void build_report_line(std::string& line, std::string_view module_name, std::string_view full_path,
                       VersionKind version, std::size_t name_width) {
    line.assign(full_path.substr(0, name_width + 1));
    line.resize(name_width + 1, ' ');
    line += version == VersionKind::clipper_501 ? ":5.01    : " : ":     5.2: ";
    line += module_name;
}
} // namespace

std::string format_report_line(std::string_view module_name, std::string_view full_path,
                               VersionKind version, std::size_t name_width) {
    std::string line;
    build_report_line(line, module_name, full_path, version, name_width);
    return line;
}

ReportOutcome report_module(std::string_view module_name, std::string_view full_path,
                            VersionKind version, std::size_t name_width) {
    static std::string line;
    build_report_line(line, module_name, full_path, version, name_width);
    if (version == VersionKind::clipper_501 && batch_add_entry(full_path) == BatchStep::aborted)
        return ReportOutcome::aborted;
    print_line(line);
    return ReportOutcome::printed;
}
