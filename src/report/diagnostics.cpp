/*
 * Each function here tells one event of the run in two forms: a line for a person first, then,
 * when json_report_on() holds, one JSON object. Report lines go out through print_line or
 * print_texts, notices through print_error_line. An object is filled through the JsonLine that
 * json_object returns, and send_json takes no argument, so an object must be filled and sent
 * before the next one is begun. Paths come in two spellings, the host's own and the report's DOS
 * form, and each is tagged with its TextBytes so that it is converted by the right rule.
 */
#include "report/diagnostics.h"

#include <algorithm>
#include <string>

#include "platform/console.h"
#include "platform/text.h"
#include "report/json_report.h"

namespace {
// An ERROR: line is part of the report, on standard output.
void report_error(std::string_view text, std::string_view what) {
    // The two pieces make up one line, which the empty print_line then ends.
    print_texts({text, what});
    print_line("");
}

// Serves the diagnostics whose object holds nothing but the two paths. It tests json_report_on()
// itself, so those callers need no test of their own.
void send_path(std::string_view type, std::string_view dos_path, std::string_view native) {
    if (!json_report_on()) return;
    JsonLine& line = json_object(type);
    json_text(line, "path", native, TextBytes::host_name);
    json_text(line, "dos_path", dos_path, TextBytes::code_page);
    send_json();
}

void send_name(std::string_view type, std::string_view name) {
    if (!json_report_on()) return;
    json_text(json_object(type), "name", name, TextBytes::code_page);
    send_json();
}

// Shared wording for tell_no_match and tell_read_only: 1 gives "1 read-only file passed over, as
// DOS does", any other count takes the plural.
std::string read_only_files(std::int64_t n) {
    return number_text(n) + (n == 1 ? " read-only file" : " read-only files") +
           " passed over, as DOS does";
}

// The object of a problem given as a name, ": " and the host's reason.
void send_name_and_reason(std::string_view type, std::string_view name_field,
                          std::string_view problem) {
    // The host's reasons hold no ": ", a path may.
    std::size_t cut = problem.rfind(": ");
    // Without a separator the whole text counts as the name and the reason comes out empty.
    if (cut == std::string_view::npos) cut = problem.size();
    JsonLine& line = json_object(type);
    json_text(line, name_field, problem.substr(0, cut), TextBytes::code_page);
    // For "a: b.lst: not found" the cut is 8, so the name is "a: b.lst" and the reason starts at
    // 10. The min matters when nothing was found: cut + 2 would then lie past the end and substr
    // would throw.
    json_text(line, "reason", problem.substr(std::min(problem.size(), cut + 2)),
              TextBytes::code_page);
    send_json();
}
} // namespace

void tell_cannot_read(std::string_view shown, std::string_view native, std::string_view reason) {
    print_error_line("kestrom: cannot read " + std::string(shown) + ": " + std::string(reason));
    if (!json_report_on()) return;
    JsonLine& line = json_object("cannot_read");
    json_text(line, "path", native, TextBytes::host_name);
    json_text(line, "reason", reason, TextBytes::code_page);
    send_json();
}

// The object carries the host's path only; the shown form stays in the line for a person.
void tell_own_output(std::string_view shown, std::string_view native) {
    print_error_line("kestrom: " + std::string(shown) +
                     ": passed over, it is the tool's own standard output");
    if (!json_report_on()) return;
    json_text(json_object("own_output"), "path", native, TextBytes::host_name);
    send_json();
}

void tell_could_not_open(std::string_view dos_path, std::string_view native) {
    report_error("ERROR:Could not open ", dos_path);
    send_path("could_not_open", dos_path, native);
}

// The printed line names no file, so it relies on its place in the report; the JSON object carries
// both paths and can stand alone.
void tell_seek_failed(std::string_view dos_path, std::string_view native) {
    print_line("FSEEK failed");
    send_path("seek_failed", dos_path, native);
}

void tell_read_failed(std::string_view dos_path, std::string_view native) {
    print_line("FREAD failed");
    send_path("read_failed", dos_path, native);
}

// The reason is a third field, so the object is built here and not by send_path.
void tell_could_not_read(std::string_view dos_path, std::string_view native,
                         std::string_view reason) {
    print_error_line("kestrom: could not read " + std::string(dos_path) + ": " +
                     std::string(reason));
    if (!json_report_on()) return;
    JsonLine& line = json_object("could_not_read");
    json_text(line, "path", native, TextBytes::host_name);
    json_text(line, "dos_path", dos_path, TextBytes::code_page);
    json_text(line, "reason", reason, TextBytes::code_page);
    send_json();
}

// Each row of texts is three characters with no terminating zero, hence the explicit length 3
// wherever one is read. kinds must not exceed the rows given. markers counts every marker and may
// be larger: 5 markers of the two kinds 520 and 530 print "5 markers of other Clipper versions
// (CLIPPER520, CLIPPER530), not reported".
void tell_other_versions(std::string_view dos_path, std::string_view native, std::int64_t markers,
                         const char (*texts)[3], int kinds) {
    std::string list;
    for (int i = 0; i < kinds; ++i)
        list += (i > 0 ? ", CLIPPER" : "CLIPPER") + std::string(texts[i], 3);
    std::string_view what = markers == 1 ? " marker of another Clipper version ("
                                         : " markers of other Clipper versions (";
    print_error_line("kestrom: " + std::string(dos_path) + ": " + number_text(markers) +
                     std::string(what) + list + "), not reported");
    if (!json_report_on()) return;
    JsonLine& line = json_object("other_versions");
    json_text(line, "path", native, TextBytes::host_name);
    json_text(line, "dos_path", dos_path, TextBytes::code_page);
    json_number(line, "count", markers);
    // Digits only: nothing in them to escape.
    line.text += ",\"texts\":[";
    // The array is written straight into the line's text, past the json_ helpers, so its commas
    // and quotes are placed by hand.
    for (int i = 0; i < kinds; ++i)
        line.text += (i > 0 ? ",\"CLIPPER" : "\"CLIPPER") + std::string(texts[i], 3) + "\"";
    // Closes only the array; the object itself is still open here.
    line.text += ']';
    send_json();
}

void tell_scan_ended(std::string_view dos_path, std::string_view native) {
    print_error_line("kestrom: " + std::string(dos_path) +
                     ": its scan was ended by Esc, not checked whole");
    send_path("scan_ended", dos_path, native);
}

// The line mentions read-only files only when there were some, but the object has its read_only
// field every time, 0 included.
void tell_no_match(std::string_view spec, std::int64_t read_only) {
    std::string text = "kestrom: no file matches " + std::string(spec);
    if (read_only > 0) text += " (" + read_only_files(read_only) + ")";
    print_error_line(text);
    if (!json_report_on()) return;
    JsonLine& line = json_object("no_match");
    json_text(line, "specification", spec, TextBytes::code_page);
    json_number(line, "read_only", read_only);
    send_json();
}

// Zero is not filtered out: a count of 0 would print "0 read-only files passed over", so the
// caller decides whether there is anything to tell.
void tell_read_only(std::int64_t count) {
    print_error_line("kestrom: " + read_only_files(count));
    if (!json_report_on()) return;
    json_number(json_object("read_only"), "count", count);
    send_json();
}

void tell_could_not_create(std::string_view name) {
    report_error("ERROR:Could not create ", name);
    send_name("could_not_create", name);
}

void tell_could_not_write(std::string_view name) {
    report_error("ERROR:Could not write ", name);
    send_name("could_not_write", name);
}

void tell_unsafe_name(std::string_view dos_path, std::string_view native) {
    report_error("ERROR:Unsafe name left out of batch file ", dos_path);
    send_path("unsafe_name", dos_path, native);
}

// The line speaks of an existing file only when there is one; the object states it either way, as
// true or false.
void tell_batch_not_written(std::string_view name, BatchExisting existing) {
    std::string text = "kestrom: no 5.01 object found; " + std::string(name) + " was not written";
    if (existing == BatchExisting::unchanged) text += ", the existing file is unchanged";
    print_error_line(text);
    if (!json_report_on()) return;
    JsonLine& line = json_object("batch_not_written");
    json_text(line, "name", name, TextBytes::code_page);
    json_flag(line, "existing", existing == BatchExisting::unchanged);
    send_json();
}

// The reason lands in mid-sentence, before "; give /Y to overwrite it", so it should be a phrase
// without a closing full stop.
void tell_batch_kept(std::string_view name, std::string_view reason) {
    print_error_line("kestrom: " + std::string(name) +
                     " exists and was kept: " + std::string(reason) + "; give /Y to overwrite it");
    if (!json_report_on()) return;
    JsonLine& line = json_object("batch_kept");
    json_text(line, "name", name, TextBytes::code_page);
    json_text(line, "reason", reason, TextBytes::code_page);
    send_json();
}

void tell_unknown_option(std::string_view option) {
    print_error_line("kestrom: unknown option " + std::string(option));
    print_error_line("kestrom: see kestrom --help");
    if (!json_report_on()) return;
    json_text(json_object("unknown_option"), "option", option, TextBytes::code_page);
    send_json();
}

void tell_bad_value(std::string_view problem) {
    print_error_line(problem);
    print_error_line("kestrom: see kestrom --help");
    if (!json_report_on()) return;
    // Drops the first word, which for a line such as "kestrom: bad value" is the program's prefix.
    // With no space in the text, find gives npos, npos + 1 wraps to 0 and the whole text is kept.
    json_text(json_object("bad_value"), "text", problem.substr(problem.find(' ') + 1),
              TextBytes::code_page);
    send_json();
}

void tell_list_unread(std::string_view problem) {
    print_error_line("kestrom: cannot read list " + std::string(problem));
    // The problem already joins name and reason for the printed line, and only JSON needs them
    // apart. The test stands here because send_name_and_reason makes none.
    if (json_report_on()) send_name_and_reason("cannot_read_list", "name", problem);
}

void tell_extra_argument(std::string_view arg) {
    print_error_line("kestrom: only the first argument is the list; join the others with ';': " +
                     std::string(arg));
    if (!json_report_on()) return;
    json_text(json_object("extra_argument"), "argument", arg, TextBytes::code_page);
    send_json();
}

void tell_reading_list(std::string_view line) {
    print_error_line(line);
    if (!json_report_on()) return;
    // The type says it all, so the returned line gets no fields; the prompt text itself is left to
    // the person at the terminal.
    json_object("reading_list");
    send_json();
}

void tell_aborted() {
    print_line("Kestrom aborted by user");
    if (!json_report_on()) return;
    json_object("aborted");
    send_json();
}
