#include "report/report_line.h"

#include "platform/console.h"
#include "platform/text.h"
#include "report/batch.h"

std::string format_report_line(std::string_view module_name, std::string_view full_path,
                               VersionKind version, std::size_t name_width) {
    std::string line = pad_text(full_path, static_cast<std::int64_t>(name_width) + 1);
    line += version == VersionKind::clipper_501 ? ":5.01    : " : ":     5.2: ";
    line += module_name;
    return line;
}

ReportOutcome report_module(std::string_view module_name, std::string_view full_path,
                            VersionKind version, std::size_t name_width) {
    std::string line = format_report_line(module_name, full_path, version, name_width);
    if (version == VersionKind::clipper_501 && batch_add_entry(full_path) == BatchStep::aborted)
        return ReportOutcome::aborted;
    print_line(line);
    return ReportOutcome::printed;
}
