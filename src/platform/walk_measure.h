#pragma once
// The widest full path of a walk, measured on the work queue's workers and
// the caller's thread at once, in no order: the first pass needs no more.

#include <cstddef>
#include <string>
#include <vector>

#include "platform/dir_list.h"
#include "platform/work_queue.h"

// A pattern's directory (with the patterns that share it) to measure.
struct MeasureTop {
    std::string native; // as the host opens it
    HostDir who;        // who it is: volume and index
    WalkShape shape;
    std::vector<std::string> exclude; // directory names never entered
    std::size_t max_depth = static_cast<std::size_t>(-1);
    ReadOnlyFiles read_only = ReadOnlyFiles::passed_over;
    std::size_t prefix = 0; // what its full paths hold before the names below it
};

// The longest full path among the files in and below the tops that the
// search would give out; nothing is told.
std::size_t measure_tops(WorkQueue& queue, const std::vector<MeasureTop>& tops);
