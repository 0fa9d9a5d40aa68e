#include "report/json_report.h"

#include <cstring>
#include <string>

#include "platform/console.h"

namespace {
struct JsonRun {
    bool on = false;
    JsonLine line;
    std::string scratch;
    std::int64_t files = 0;
    std::int64_t modules_501 = 0;
    std::int64_t modules_52 = 0;
};
JsonRun run;

void refresh_last_lines();

void add_path_fields(JsonLine& line, std::string_view host_path, std::string_view dos_path) {
    json_text(line, "path", host_path, TextBytes::host_name);
    json_text(line, "dos_path", dos_path, TextBytes::code_page);
}

void build_module_head(std::string& head, std::string_view host_path, std::string_view dos_path) {
    json_begin(run.line, "module");
    add_path_fields(run.line, host_path, dos_path);
    run.line.text += ",\"module\":";
    head = run.line.text;
}
} // namespace

void start_json_report() {
    run.on = true;
    console_set_form(OutputForm::json_lines);
    refresh_last_lines();
}

bool json_report_on() {
    return run.on;
}

JsonLine& json_object(std::string_view type) {
    json_begin(run.line, type);
    return run.line;
}

void send_json() {
    json_end(run.line);
    print_json_line({run.line.text});
}

void json_module(std::string& head, std::string_view host_path, std::string_view dos_path,
                 std::string_view module, VersionKind version, std::int64_t offset) {
    if (!run.on) return;
    // A library holds a module every few dozen bytes.
    if (head.empty()) build_module_head(head, host_path, dos_path);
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
    std::string_view version_field = version == VersionKind::clipper_501
                                         ? ",\"version\":\"5.01\",\"offset\":"
                                         : ",\"version\":\"5.2\",\"offset\":";
    char digits[24];
    print_json_line({head, quote, name, quote, version_field,
                     std::string_view(digits, decimal_digits(digits, offset)), "}\n"});
}

void json_library(std::string_view host_path, std::string_view dos_path, std::int64_t count_501,
                  std::int64_t count_52) {
    if (!run.on) return;
    JsonLine& line = json_object("library");
    add_path_fields(line, host_path, dos_path);
    json_number(line, "count_501", count_501);
    json_number(line, "count_52", count_52);
    send_json();
}

void json_batch(std::string_view name, bool written, std::int64_t lines, std::int64_t directories) {
    if (!run.on) return;
    JsonLine& line = json_object("batch");
    json_text(line, "name", name, TextBytes::code_page);
    json_flag(line, "written", written);
    json_number(line, "lines", lines);
    json_number(line, "directories", directories);
    send_json();
}

void count_scanned_file(std::int64_t count_501, std::int64_t count_52) {
    ++run.files;
    run.modules_501 += count_501;
    run.modules_52 += count_52;
    if (run.on) refresh_last_lines();
}

namespace {
constexpr std::string_view summary_format = "{\"type\":\"summary\",\"format\":1";

void add_counts(JsonLine& line) {
    json_number(line, "files", run.files);
    json_number(line, "modules_501", run.modules_501);
    json_number(line, "modules_52", run.modules_52);
}
} // namespace

void json_summary(int status) {
    if (!run.on) return;
    JsonLine& line = run.line;
    line.text.assign(summary_format);
    add_counts(line);
    json_number(line, "status", status);
    send_json();
}

namespace {
// Appends text at out[*at] when it fits; false when it does not.
bool put(char* out, std::size_t room, std::size_t& at, std::string_view text) {
    if (room - at < text.size()) return false;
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

// The out_of_memory object and the summary with status 1; the bytes written,
// 0 when they do not fit.
std::size_t out_of_memory_lines(char* out, std::size_t room) {
    std::size_t at = 0;
    bool fits = put(out, room, at, "{\"type\":\"out_of_memory\"}\n") &&
                put(out, room, at, summary_format) &&
                put_number(out, room, at, ",\"files\":", run.files) &&
                put_number(out, room, at, ",\"modules_501\":", run.modules_501) &&
                put_number(out, room, at, ",\"modules_52\":", run.modules_52) &&
                put(out, room, at, ",\"status\":1}\n");
    return fits ? at : 0;
}

// Out of memory, nothing can be built: the last lines are kept ready, up to
// date with the counts. Both copies are one length (the summary padded with
// blanks before its LF), so a signal that comes while the next is made finds
// the view on one copy or the other, whole.
constexpr std::size_t last_lines_size = 256;
char last_lines[2][last_lines_size];
int last_lines_next = 0;

void refresh_last_lines() {
    char* out = last_lines[last_lines_next];
    std::size_t n = out_of_memory_lines(out, last_lines_size);
    if (n == 0) return;
    std::memset(out + n - 1, ' ', last_lines_size - n);
    out[last_lines_size - 1] = '\n';
    set_out_of_memory_output(std::string_view(out, last_lines_size));
    last_lines_next = 1 - last_lines_next;
}
} // namespace
