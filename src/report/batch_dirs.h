#pragma once
// Where each object's batch line compiles: the CD rules of the batch file.

#include <cstddef>
#include <string>
#include <vector>

#include "platform/dir_search.h"
#include "platform/paths.h"

// Where an object lies from the directory the tool runs in, for its batch line.
enum class BatchDirKind { current, below, unwritable };

struct BatchDir {
    BatchDirKind kind = BatchDirKind::current;
    std::string path;      // below: the directories' DOS names joined by '\'
    std::size_t depth = 0; // below: how many directories that is
};

// never: every line compiles in the current directory, as on one directory;
// where_objects_lie: the run walks or its list names more than one directory.
enum class BatchCd { never, where_objects_lie };

// The places of the run's patterns as the host resolves them, and the
// directory of the file asked about last.
struct BatchDirs {
    BatchCd cd = BatchCd::never;
    std::vector<DirPlace> spec_places;
    std::vector<char> spec_known;
    std::size_t last_spec = static_cast<std::size_t>(-1);
    std::string last_below;
    BatchDir last;
};

// Decides whether the batch lines of the run need their directories: when it
// walks below or its patterns name more than one directory.
BatchDirs batch_dirs_for(const std::vector<std::string>& specs, Walk walk);

// The directory a found file's batch line compiles in (unwritable when DOS
// cannot reach it from here, or cannot tell a directory on its way from a
// twin); valid until the next call.
const BatchDir& batch_dir_of(BatchDirs& dirs, const FoundFile& found);
