#include "report/report_line.h"

#include "platform/console.h"
#include "platform/text.h"
#include "report/batch.h"

namespace {
std::string_view version_column(VersionKind version) {
    return version == VersionKind::clipper_501 ? ":5.01    : " : ":     5.2: ";
}

std::string path_field(std::string_view full_path, std::size_t name_width) {
    return pad_text(full_path, static_cast<std::int64_t>(name_width) + 1);
}
} // namespace

ReportOutcome report_module(std::string_view module_name, std::string_view full_path,
                            VersionKind version, std::size_t name_width,
                            const BatchSource& source) {
    // The path field is the same for every module of a file, and a library can
    // hold a marker every few bytes: the field is built once per file, and the
    // line goes out in its parts.
    static std::string field_path, field;
    static std::size_t field_width = 0;
    if (field.empty() || full_path != field_path || name_width != field_width) {
        field_path = full_path;
        field_width = name_width;
        field = path_field(full_path, name_width);
    }
    BatchStep step =
        version == VersionKind::clipper_501 ? batch_add_entry(full_path, source) : BatchStep::go_on;
    if (step == BatchStep::aborted) return ReportOutcome::aborted;
    print_line_of({field, version_column(version), module_name});
    return step == BatchStep::failed ? ReportOutcome::failed : ReportOutcome::printed;
}
