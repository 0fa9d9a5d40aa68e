#pragma once
// The recompilation batch file.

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

// failed: the run goes on, but its exit status must tell a failure.
enum class BatchStep { go_on, failed, aborted };

// For a 5.01 module: creates the file at the first qualifying module (asking
// before it overwrites one) and adds the module's line, or tells why the name is
// left out (unsafe, not whole, not the host's own). `failed` when the file could
// not be created or written or the name was left out; `aborted` when the user
// ended the run at the question.
BatchStep batch_add_entry(std::string_view full_path, NameFit fit);

// True when the base name is the whole name of the path's file before its last '.'.
bool names_whole_file(std::string_view full_path, std::string_view base);

// Writes the two closing lines and closes the file, when one is open; false
// when a write failed. When the file was wanted and no qualifying module came,
// says on standard error that it was not written (and that an existing one is
// unchanged).
bool batch_finish();

// True when a command interpreter gives no byte of the name a meaning of its own.
bool is_safe_batch_name(std::string_view name);
