#pragma once
// A console for the fuzz targets: every line is kept, nothing is written.

#include <string>
#include <vector>

// The lines printed since the last clear, without their line ends.
extern std::vector<std::string> captured_lines;
