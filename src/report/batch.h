#pragma once
// The recompilation batch file.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/dir_search.h"
#include "platform/file.h"

// The batch file's name as the command line set it; empty at start.
extern std::string batch_name;
// 1 while a batch file is wanted and still possible.
extern int batch_enabled;
// 0 until creation is tried, then the handle or -1.
extern FileHandle batch_handle;
// The CLIPPER lines and the CD pairs written so far.
extern std::int64_t batch_lines;
extern std::int64_t batch_directories;

// failed: the run goes on, but its exit status must tell a failure.
enum class BatchStep { go_on, failed, aborted };

// Where an object lies from the directory the tool runs in, for its batch line.
enum class BatchDirKind { current, below, unwritable };

struct BatchDir {
    BatchDirKind kind = BatchDirKind::current;
    std::string path;      // below: the directories' DOS names joined by '\'
    std::size_t depth = 0; // below: how many directories that is
};

// A found object as its batch line needs it.
struct BatchSource {
    std::string_view name;          // the entry's own name, as the search gave it out
    NameFit fit = NameFit::exact;   // whether that name is the host's own
    const BatchDir* dir = nullptr;  // null: the current directory
    CaseTwin twin = CaseTwin::none; // twinned: DOS cannot tell it or a directory on its way apart
    std::string_view host_path;     // the path the host opened it by
};

// For a 5.01 module: creates the file at the first qualifying module (asking
// before it overwrites one) and adds the module's line, inside a CD into its
// directory and back when it lies below, or tells why the object is left out
// (an unsafe or not whole name, not the host's own, a directory DOS cannot
// reach). `failed` when the file could not be created or written or the
// object was left out; `aborted` when the user ended the run at the question.
BatchStep batch_add_entry(std::string_view full_path, const BatchSource& source);

// True when the base name is the whole of the entry's own name before its last '.'.
bool names_whole_file(std::string_view entry_name, std::string_view base);

// True when DOS can name a directory so: at most 8 safe characters, then at
// most one '.' and 3 more.
bool is_dos_directory_name(std::string_view name);

// Writes the CD back to the starting directory when a line left it, then the
// two closing lines, and closes the file, when one is open; false when a write
// failed. When the file was wanted and no qualifying module came, says on
// standard error that it was not written (and that an existing one is unchanged).
bool batch_finish();

// For a run cut short: writes only the CD back, so that the batch file still
// ends in the directory it started in; the closing lines stay out.
void batch_end_early();

// True when a command interpreter gives no byte of the name a meaning of its own.
bool is_safe_batch_name(std::string_view name);
