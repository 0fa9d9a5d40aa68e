#pragma once
// The two passes over the matching files and the end of the run.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// How the second pass ended.
enum class RunEnd { finished, could_not_open, aborted };

// The length of the longest full path among the matching files; 0 when none match.
std::size_t first_pass(std::string_view file_spec);

// Opens, scans, closes and summarises each matching file in turn.
RunEnd second_pass(std::string_view file_spec, std::size_t name_width);

// The summary line of a library, without its line end.
std::string summary_line(std::string_view full_path, std::size_t name_width, std::int64_t count_501,
                         std::int64_t count_52);

// The batch file's closing lines and the run's closing lines.
void end_of_run();
