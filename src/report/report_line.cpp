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
    // The path field is the same for every module of a file: build it once.
    static std::string field_path, field;
    static std::size_t field_width = 0;
    if (field.empty() || full_path != field_path || name_width != field_width) {
        field_path = full_path;
        field_width = name_width;
        build_report_line(field, "", full_path, VersionKind::none, name_width);
        field.resize(name_width + 1);
    }
    if (version == VersionKind::clipper_501 && batch_add_entry(full_path) == BatchStep::aborted)
        return ReportOutcome::aborted;
    // The line goes out in its parts; a library can hold a marker every few bytes.
    print_texts({field, version == VersionKind::clipper_501 ? ":5.01    : " : ":     5.2: "});
    print_line(module_name);
    return ReportOutcome::printed;
}
