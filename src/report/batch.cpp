#include "report/batch.h"

#include "platform/console.h"
#include "platform/keyboard.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "report/diagnostics.h"
#include "report/json_report.h"

BatchFile batch_file_named(std::string name) {
    BatchFile batch;
    batch.state = name.empty() ? BatchState::not_asked : BatchState::wanted;
    batch.name = std::move(name);
    return batch;
}

bool batch_wanted(const BatchFile& batch) {
    return batch.state == BatchState::wanted || batch.state == BatchState::created;
}

bool batch_written(const BatchFile& batch) {
    return batch.state == BatchState::written;
}

namespace {
bool told_failed(BatchFile& batch, int written) {
    if (written == 1) return true;
    tell_could_not_write(batch.name);
    batch.state = BatchState::failed;
    return false;
}

// One failed write gives one message and ends batch work for the run.
bool write_batch_line(BatchFile& batch, std::string_view text) {
    return told_failed(batch, write_line(batch.handle, text));
}

// Back from a directory `depth` below the one the batch file is run from: one
// ".." per directory, as DOS's CD takes them.
std::string cd_up(std::size_t depth) {
    std::string up = "CD ..";
    for (std::size_t i = 1; i < depth; ++i)
        up += "\\..";
    return up;
}

// A run that ends by a signal or out of memory while the lines stand in a
// directory still writes the CD back, so that the file ends where it began.
bool enter_directory(BatchFile& batch, const BatchDir& dir) {
    const std::string back = cd_up(dir.depth) + "\r\n";
    if (!told_failed(batch, write_line_then_ending(batch.handle, "CD " + dir.path, back)))
        return false;
    ++batch.cd_pairs;
    return true;
}

bool leave_directory(BatchFile& batch) {
    if (batch.entered.kind != BatchDirKind::below) return true;
    const std::size_t depth = batch.entered.depth;
    batch.entered = BatchDir{};
    return told_failed(batch, write_line_then_ending(batch.handle, cd_up(depth), {}));
}

// The question before an existing file is cut; go_on with the state kept
// when it is to stay as it is. An answer the run already holds shows on
// standard output as a key would: the question and the line end.
BatchStep ask_overwrite(BatchFile& batch) {
    const std::string question = batch.name + " exists, Overwrite? (Y/N): ";
    print_texts({question});
    if (batch.overwrite.answer != OverwriteAnswer::ask) {
        print_line("");
        if (batch.overwrite.answer == OverwriteAnswer::yes) return BatchStep::go_on;
        tell_batch_kept(batch.name, batch.overwrite.kept_because);
        batch.state = BatchState::kept;
        return BatchStep::go_on;
    }
    show_where_keys_come_from(question);
    int key = 0;
    do {
        key = wait_key();
    } while (key != 'Y' && key != 'N' && key != 'y' && key != 'n' && key != key_ctrl_c &&
             key != key_escape && key != key_not_asked);
    print_line("");
    show_where_keys_come_from("\r\n");
    if (key == key_not_asked) {
        tell_batch_kept(batch.name, "standard output is a pipe");
        batch.state = BatchState::kept;
        return BatchStep::go_on;
    }
    if (key == key_ctrl_c || key == key_escape) {
        tell_aborted();
        batch.state = BatchState::aborted;
        return BatchStep::aborted;
    }
    if (key == 'N' || key == 'n') batch.state = BatchState::kept;
    return BatchStep::go_on;
}

// Creates the file with its opening lines, after the question when one exists.
BatchStep create(BatchFile& batch) {
    // JSON Lines leave no room for a question on standard output.
    if (json_report_on() && file_exists(batch.name) == 1 &&
        batch.overwrite.answer != OverwriteAnswer::yes) {
        tell_batch_kept(batch.name, "--json");
        batch.state = BatchState::kept;
        return BatchStep::go_on;
    }
    if (file_exists(batch.name) == 1 && !json_report_on()) {
        BatchStep step = ask_overwrite(batch);
        if (step != BatchStep::go_on || batch.state != BatchState::wanted) return step;
    }
    batch.handle = create_file(batch.name);
    if (batch.handle < 1) {
        tell_could_not_create(batch.name);
        batch.state = BatchState::failed;
        return BatchStep::failed;
    }
    batch.state = BatchState::created;
    if (!write_batch_line(batch, "@echo off") ||
        !write_batch_line(
            batch, "rem (Only 5.01 files are listed below). Customize your CLIPPERCMD line.") ||
        !write_batch_line(batch, "Set CLIPPERCMD=/n/w/m/a"))
        return BatchStep::failed;
    return BatchStep::go_on;
}

// A line compiles the object's source. Where lines change directories, only a
// file named so is an object: a walk enters build directories named OBJ, and
// a library in one is no object. On one directory any path holding OBJ is.
bool qualifies(const BatchFile& batch, std::string_view full_path, const FoundFile& found) {
    if (batch.dirs.cd == BatchCd::where_objects_lie)
        return std::string_view(found.name).ends_with(".OBJ");
    return find_text("OBJ", full_path) >= 0;
}

// A batch line names a DOS file: a name it cannot hold whole would compile
// another file, or none. The name is the entry's own: on POSIX a '\\' or ':'
// inside it is no directory, whatever the path's base name says. Of case
// twins DOS reaches only one, whichever the line meant.
bool nameable(const FoundFile& found, std::string_view base, const BatchDir& dir) {
    return found.fit == NameFit::exact && found.twin == CaseTwin::none &&
           is_safe_batch_name(base) && has_dos_bytes(base) && names_whole_file(found.name, base) &&
           dir.kind != BatchDirKind::unwritable;
}
} // namespace

BatchStep batch_add_entry(std::string_view full_path, const BatchSource& source) {
    if (source.file == nullptr || source.found == nullptr || !batch_wanted(*source.file))
        return BatchStep::go_on;
    BatchFile& batch = *source.file;
    const FoundFile& found = *source.found;
    if (!qualifies(batch, full_path, found)) return BatchStep::go_on;
    if (batch.state == BatchState::wanted) {
        BatchStep step = create(batch);
        if (step != BatchStep::go_on || batch.state != BatchState::created) return step;
    }
    std::string base = base_name(full_path);
    const BatchDir& dir = batch_dir_of(batch.dirs, found);
    if (!nameable(found, base, dir)) {
        tell_unsafe_name(full_path, found.native);
        return BatchStep::failed;
    }
    // Objects of one directory share one CD there and one back.
    if (dir.path != batch.entered.path) {
        if (!leave_directory(batch)) return BatchStep::failed;
        if (dir.kind == BatchDirKind::below && !enter_directory(batch, dir))
            return BatchStep::failed;
        batch.entered = dir;
    }
    if (!write_batch_line(batch, "CLIPPER " + base)) return BatchStep::failed;
    ++batch.lines;
    return BatchStep::go_on;
}

namespace {
bool finish_file(BatchFile& batch) {
    if (batch.state == BatchState::wanted) {
        // An old batch file must not pass for this run's.
        tell_batch_not_written(batch.name, file_exists(batch.name) == 1 ? BatchExisting::unchanged
                                                                        : BatchExisting::none);
        return true;
    }
    if (batch.handle < 1) return true;
    // A write that failed before has told its failure already.
    const bool taking_lines = batch.state == BatchState::created;
    bool written = taking_lines && leave_directory(batch) && write_batch_line(batch, "Echo.") &&
                   write_batch_line(batch, "Echo Kestrom courtesy of Ardmoor");
    close_file(batch.handle);
    batch.handle = 0;
    if (written) batch.state = BatchState::written;
    return written || !taking_lines;
}
} // namespace

bool batch_finish(BatchFile& batch) {
    const bool finished = finish_file(batch);
    if (batch.state != BatchState::not_asked)
        json_batch(batch.name, batch_written(batch) ? BatchWritten::whole : BatchWritten::not_whole,
                   batch.lines, batch.cd_pairs);
    return finished;
}

void batch_end_early(BatchFile& batch) {
    if (batch.state == BatchState::created) {
        if (leave_directory(batch)) batch.state = BatchState::cut_short;
        close_file(batch.handle);
        batch.handle = 0;
    }
    if (batch.state != BatchState::not_asked)
        json_batch(batch.name, BatchWritten::not_whole, batch.lines, batch.cd_pairs);
}
