#pragma once
// Each diagnostic of a run, told in one place: its line for a person (on
// standard error, or an ERROR: line in the report) and, with JSON, its object.

#include <cstdint>
#include <string_view>

// "kestrom: cannot read ", the path as a line shows it, ": " and the host's
// reason; the host's own path goes into JSON.
void tell_cannot_read(std::string_view shown, std::string_view native, std::string_view reason);

// A matched file passed over because it is the tool's own standard output;
// `shown` is the path as the line gives it, `native` the one it was reached by.
void tell_own_output(std::string_view shown, std::string_view native);

// "ERROR:Could not open " and the report's path, in the report.
void tell_could_not_open(std::string_view dos_path, std::string_view native);

// "FSEEK failed" in the report, for the file being scanned.
void tell_seek_failed(std::string_view dos_path, std::string_view native);

// "FREAD failed" in the report, for the file being scanned.
void tell_read_failed(std::string_view dos_path, std::string_view native);

// "kestrom: could not read ", the report's path, ": " and the reason.
void tell_could_not_read(std::string_view dos_path, std::string_view native,
                         std::string_view reason);

// The markers of other Clipper versions a file held, with the first (at most
// three) distinct digit fields met.
void tell_other_versions(std::string_view dos_path, std::string_view native, std::int64_t markers,
                         const char (*texts)[3], int kinds);

// A file whose scan Esc ended, so that it was not checked whole.
void tell_scan_ended(std::string_view dos_path, std::string_view native);

// "kestrom: no file matches " and the file pattern the user gave, with the read-only files
// that were why when there were some.
void tell_no_match(std::string_view spec, std::int64_t read_only);

// The number of read-only files passed over.
void tell_read_only(std::int64_t count);

// "ERROR:Could not create " and the batch file's name, in the report.
void tell_could_not_create(std::string_view name);

// "ERROR:Could not write " and the batch file's name, in the report.
void tell_could_not_write(std::string_view name);

// "ERROR:Unsafe name left out of batch file " and the report's path, in the report.
void tell_unsafe_name(std::string_view dos_path, std::string_view native);

// The batch file asked for was not written: no 5.01 object came (`existing`:
// a file of that name is there, unchanged).
enum class BatchExisting { none, unchanged };
void tell_batch_not_written(std::string_view name, BatchExisting existing);

// An existing batch file kept without the question, and why it could not be asked.
void tell_batch_kept(std::string_view name, std::string_view reason);

// The two lines for an unknown option, on standard error.
void tell_unknown_option(std::string_view option);

// The line that names an option's bad value, then the pointer to --help.
void tell_bad_value(std::string_view problem);

// "kestrom: cannot read list ", the list's name, ": " and the host's reason.
void tell_list_unread(std::string_view problem);

// An argument that is no part of the list where only the first one is.
void tell_extra_argument(std::string_view arg);

// The line that tells a person at the terminal that the list is read from it.
void tell_reading_list(std::string_view line);

// "Kestrom aborted by user", in the report.
void tell_aborted();
