#pragma once
// The recompilation batch file.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/dir_search.h"
#include "platform/file.h"
#include "report/batch_dirs.h"
#include "report/batch_names.h"

// Where the batch file of the run stands.
enum class BatchState {
    not_asked, // the command line asks for none
    wanted,    // asked for; created at the first qualifying module
    created,   // open, taking lines
    kept,      // an existing file left as it was: the user said N, or could not be asked
    failed,    // not created, or a write failed: batch work has stopped
    aborted,   // the user ended the run at the question: nothing created
    cut_short, // the run ended early: the CD back written, the closing lines left out
    written,   // whole, closing lines included, and closed
};

// How an existing batch file is met: with the question, overwritten at once
// (/Y), or kept because no question can be asked.
enum class OverwriteAnswer { ask, yes, keep };

struct OverwriteRule {
    OverwriteAnswer answer = OverwriteAnswer::ask;
    std::string kept_because; // for keep: why no question can be asked
};

// The run's batch file: its name, where it stands, and the CD rules of its lines.
struct BatchFile {
    std::string name; // as the command line set it
    OverwriteRule overwrite;
    BatchState state = BatchState::not_asked;
    FileHandle handle = 0;
    BatchDirs dirs;
    BatchDir entered;          // the directory the lines written last compile in
    std::int64_t lines = 0;    // CLIPPER lines written
    std::int64_t cd_pairs = 0; // CD lines into a directory, each with its CD back
};

// The batch file of that name, wanted, or none for an empty name.
BatchFile batch_file_named(std::string name);

// True while a batch file is asked for and batch work goes on.
bool batch_wanted(const BatchFile& batch);

// True when the file was written whole and closed.
bool batch_written(const BatchFile& batch);

// failed: the run goes on, but its exit status must tell a failure.
enum class BatchStep { go_on, failed, aborted };

// A found object as its batch line needs it.
struct BatchSource {
    BatchFile* file = nullptr;        // null: no batch file for this run
    const FoundFile* found = nullptr; // as the search gave it out
};

// For a 5.01 module: creates the file at the first qualifying module (asking
// before it overwrites one) and adds the module's line, inside a CD into its
// directory and back when it lies below, or tells why the object is left out
// (an unsafe or not whole name, not the host's own, a case twin, a directory
// DOS cannot reach). `failed` when the file could not be created or written or
// the object was left out; `aborted` when the user ended the run at the question.
BatchStep batch_add_entry(std::string_view full_path, const BatchSource& source);

// Writes the CD back to the starting directory when a line left it, then the
// two closing lines, and closes the file, when one is open; false when a write
// failed. When the file was wanted and no qualifying module came, says on
// standard error that it was not written (and that an existing one is unchanged).
bool batch_finish(BatchFile& batch);

// For a run cut short: writes only the CD back, so that the batch file still
// ends in the directory it started in, and closes it; the closing lines stay out.
void batch_end_early(BatchFile& batch);
