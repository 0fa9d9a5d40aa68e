#include "report/json_report.h"

#include <cstring>
#include <string>

#include "platform/console.h"

namespace {
// The run owns the report; this names it while it runs, for the diagnostics
// told from every layer of the run that holds no handle to it.
JsonReport* current = nullptr;

constexpr std::string_view summary_format = "{\"type\":\"summary\",\"format\":1";

void add_path_fields(JsonLine& line, std::string_view native, std::string_view dos_path) {
    json_text(line, "path", native, TextBytes::host_name);
    json_text(line, "dos_path", dos_path, TextBytes::code_page);
}

void build_module_head(JsonReport& run, std::string& head, std::string_view native,
                       std::string_view dos_path) {
    json_begin(run.line, "module");
    add_path_fields(run.line, native, dos_path);
    run.line.text += ",\"module\":";
    head = run.line.text;
}

// Appends text at out[at] when it fits; false when it does not.
bool put(char* out, std::size_t room, std::size_t& at, std::string_view text) {
    if (room - at < text.size()) return false;
    if (text.empty()) return true;
    std::memcpy(out + at, text.data(), text.size());
    at += text.size();
    return true;
}

bool put_number(char* out, std::size_t room, std::size_t& at, std::string_view key,
                std::int64_t value) {
    char digits[24];
    return put(out, room, at, key) &&
           put(out, room, at, std::string_view(digits, decimal_digits(digits, value)));
}

// Out of memory, nothing can be allocated: the out_of_memory object and the
// summary with status 1, built from the counts as they stand; the bytes
// written, 0 when they do not fit.
std::size_t out_of_memory_lines(const void* context, char* out, std::size_t room) {
    const JsonReport& run = *static_cast<const JsonReport*>(context);
    std::size_t at = 0;
    bool fits = put(out, room, at, "{\"type\":\"out_of_memory\"}\n") &&
                put(out, room, at, summary_format) &&
                put_number(out, room, at, ",\"files\":", run.files) &&
                put_number(out, room, at, ",\"modules_501\":", run.modules_501) &&
                put_number(out, room, at, ",\"modules_52\":", run.modules_52) &&
                put(out, room, at, ",\"status\":1}\n");
    return fits ? at : 0;
}
} // namespace

void start_json_report(JsonReport& report) {
    current = &report;
    console_set_form(OutputForm::json_lines);
    set_out_of_memory_output({out_of_memory_lines, &report});
}

void stop_json_report() {
    set_out_of_memory_output({});
    current = nullptr;
}

bool json_report_on() {
    return current != nullptr;
}

JsonLine& json_object(std::string_view type) {
    json_begin(current->line, type);
    return current->line;
}

void send_json() {
    json_end(current->line);
    print_json_line({current->line.text});
}

void json_module(std::string& head, std::string_view native, std::string_view dos_path,
                 std::string_view module, VersionKind version, std::int64_t offset) {
    if (current == nullptr) return;
    JsonReport& run = *current;
    // A library holds a module every few dozen bytes.
    if (head.empty()) build_module_head(run, head, native, dos_path);
    // A dense library gives a million of these: the line goes out in its
    // parts, and a name of plain ASCII, as nearly all are, is copied once.
    std::string_view name = module;
    std::string_view quote = "\"";
    if (!is_plain_json_text(module)) {
        run.line.text.clear();
        append_json_string(run.line.text, utf8_text(module, TextBytes::code_page, run.scratch));
        name = run.line.text;
        quote = {};
    }
    const bool is_501 = version == VersionKind::clipper_501;
    std::string_view version_field =
        is_501 ? ",\"version\":\"5.01\",\"offset\":" : ",\"version\":\"5.2\",\"offset\":";
    char digits[24];
    // Counted with the line, so that a run that ends out of memory at any
    // moment counts the objects that went out, in the middle of a library too.
    print_counted_json_line({head, quote, name, quote, version_field,
                             std::string_view(digits, decimal_digits(digits, offset)), "}\n"},
                            is_501 ? run.modules_501 : run.modules_52);
}

void json_library(std::string_view native, std::string_view dos_path, std::int64_t count_501,
                  std::int64_t count_52) {
    if (current == nullptr) return;
    JsonLine& line = json_object("library");
    add_path_fields(line, native, dos_path);
    json_number(line, "count_501", count_501);
    json_number(line, "count_52", count_52);
    send_json();
}

void json_batch(std::string_view name, BatchWritten written, std::int64_t lines,
                std::int64_t directories) {
    if (current == nullptr) return;
    JsonLine& line = json_object("batch");
    json_text(line, "name", name, TextBytes::code_page);
    json_flag(line, "written", written == BatchWritten::whole);
    json_number(line, "lines", lines);
    json_number(line, "directories", directories);
    send_json();
}

void count_scanned_file() {
    if (current == nullptr) return;
    count_with_output(current->files);
}

void json_summary(int status) {
    if (current == nullptr) return;
    JsonLine& line = current->line;
    line.text.assign(summary_format);
    json_number(line, "files", current->files);
    json_number(line, "modules_501", current->modules_501);
    json_number(line, "modules_52", current->modules_52);
    json_number(line, "status", status);
    send_json();
}
