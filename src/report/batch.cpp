#include "report/batch.h"

#include "platform/console.h"
#include "platform/keyboard.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "report/diagnostics.h"
#include "report/json_report.h"

std::string batch_name;
int batch_enabled = 0;
FileHandle batch_handle = 0;
std::int64_t batch_lines = 0;
std::int64_t batch_directories = 0;

namespace {
const BatchDir here;
// The directory the lines written last compile in.
BatchDir entered;

// One failed write gives one message and ends batch work for the run.
bool write_batch_line(std::string_view text) {
    if (write_line(batch_handle, text) == 1) return true;
    tell_could_not_write(batch_name);
    batch_enabled = 0;
    return false;
}

// Back to the directory the batch file is run from: one ".." per directory,
// as DOS's CD takes them.
bool leave_directory() {
    if (entered.kind != BatchDirKind::below) return true;
    std::string up = "CD ..";
    for (std::size_t i = 1; i < entered.depth; ++i)
        up += "\\..";
    entered = here;
    return write_batch_line(up);
}
} // namespace

bool is_safe_batch_name(std::string_view name) {
    for (char c : name) {
        unsigned char b = static_cast<unsigned char>(c);
        bool letter = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z');
        bool digit = b >= '0' && b <= '9';
        bool plain_punct = std::string_view("!#$'-@_`{}~").find(c) != std::string_view::npos;
        if (!letter && !digit && b < 128 && !plain_punct) return false;
    }
    return true;
}

bool names_whole_file(std::string_view entry_name, std::string_view base) {
    return entry_name.substr(0, entry_name.rfind('.')) == base;
}

namespace {
// A host's own bytes above 127 (UTF-8 on POSIX) are no DOS name: DOS shows
// them as other characters and finds no such file. Windows names are in the
// OEM code page, DOS's own.
bool dos_bytes(std::string_view name) {
    if (host_name_bytes() == HostNameBytes::dos_code_page) return true;
    for (char c : name)
        if (static_cast<unsigned char>(c) > 127) return false;
    return true;
}
} // namespace

bool is_dos_directory_name(std::string_view name) {
    std::size_t dot = name.find('.');
    std::string_view stem = name.substr(0, dot);
    std::string_view extension = dot == std::string_view::npos ? "" : name.substr(dot + 1);
    if (stem.empty() || stem.size() > 8 || extension.size() > 3) return false;
    if (dot != std::string_view::npos && extension.empty()) return false;
    // A CD that DOS cannot follow would leave every later line of the batch
    // file one directory off.
    return dos_bytes(name) && is_safe_batch_name(stem) && is_safe_batch_name(extension);
}

BatchStep batch_add_entry(std::string_view full_path, const BatchSource& source) {
    if (batch_enabled == 0) return BatchStep::go_on;
    if (find_text("OBJ", full_path) < 0) return BatchStep::go_on;
    if (batch_handle == 0) {
        // JSON Lines leave no room for a question on standard output.
        if (json_report_on() && file_exists(batch_name) == 1) {
            tell_batch_kept(batch_name, "--json");
            batch_enabled = 0;
            return BatchStep::go_on;
        }
        if (file_exists(batch_name) == 1) {
            print_texts({batch_name, " exists, Overwrite? (Y/N): "});
            show_where_keys_come_from(batch_name + " exists, Overwrite? (Y/N): ");
            int key = 0;
            do {
                key = wait_key();
            } while (key != 'Y' && key != 'N' && key != 'y' && key != 'n' && key != key_ctrl_c &&
                     key != key_escape && key != key_not_asked);
            print_line("");
            show_where_keys_come_from("\r\n");
            if (key == key_not_asked) {
                print_error_line("kestrom: " + batch_name +
                                 " exists and was kept: standard output is a pipe, so the question "
                                 "cannot be asked; answer it on standard input, as in printf y | "
                                 "kestrom ...");
                batch_enabled = 0;
                return BatchStep::go_on;
            }
            if (key == key_ctrl_c || key == key_escape) {
                tell_aborted();
                return BatchStep::aborted;
            }
            if (key == 'N' || key == 'n') {
                batch_enabled = 0;
                return BatchStep::go_on;
            }
        }
        batch_handle = create_file(batch_name);
        if (batch_handle < 1) {
            tell_could_not_create(batch_name);
            batch_enabled = 0;
            return BatchStep::failed;
        }
        if (!write_batch_line("@echo off") ||
            !write_batch_line(
                "rem (Only 5.01 files are listed below). Customize your CLIPPERCMD line.") ||
            !write_batch_line("Set CLIPPERCMD=/n/w/m/a"))
            return BatchStep::failed;
    }
    std::string base = base_name(full_path);
    const BatchDir& dir = source.dir != nullptr ? *source.dir : here;
    // A batch line names a DOS file: a name it cannot hold whole would compile
    // another file, or none. The name is the entry's own: on POSIX a '\\' or
    // ':' inside it is no directory, whatever the path's base name says. Of
    // case twins DOS reaches only one, whichever the line meant.
    if (source.fit != NameFit::exact || source.twin == CaseTwin::twinned ||
        !is_safe_batch_name(base) || !dos_bytes(base) || !names_whole_file(source.name, base) ||
        dir.kind == BatchDirKind::unwritable) {
        tell_unsafe_name(full_path, source.host_path);
        return BatchStep::failed;
    }
    // Objects of one directory share one CD there and one back.
    if (dir.path != entered.path) {
        if (!leave_directory()) return BatchStep::failed;
        if (dir.kind == BatchDirKind::below) {
            if (!write_batch_line("CD " + dir.path)) return BatchStep::failed;
            ++batch_directories;
        }
        entered = dir;
    }
    if (!write_batch_line("CLIPPER " + base)) return BatchStep::failed;
    ++batch_lines;
    return BatchStep::go_on;
}

namespace {
bool finish_file() {
    if (batch_enabled == 1 && batch_handle == 0) {
        // An old batch file must not pass for this run's.
        tell_batch_not_written(batch_name, file_exists(batch_name) == 1 ? BatchExisting::unchanged
                                                                        : BatchExisting::none);
        return true;
    }
    if (batch_enabled == 0 || batch_handle < 1) return true;
    bool written = leave_directory() && write_batch_line("Echo.") &&
                   write_batch_line("Echo Kestrom courtesy of Ardmoor");
    close_file(batch_handle);
    return written;
}
} // namespace

bool batch_finish() {
    // Whether the file was written whole: created, every line written, closed.
    const bool open = batch_enabled == 1 && batch_handle > 0;
    const bool finished = finish_file();
    if (is_blank(batch_name) == 0)
        json_batch(batch_name, open && finished, batch_lines, batch_directories);
    return finished;
}

void batch_end_early() {
    if (batch_enabled == 1 && batch_handle > 0) leave_directory();
    if (is_blank(batch_name) == 0) json_batch(batch_name, false, batch_lines, batch_directories);
}
