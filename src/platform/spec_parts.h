#pragma once
// A list of file specifications cut into its patterns, and the directory each
// pattern searches.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

// Tells whether a path of the DOS view names an existing directory.
using DirExists = std::function<bool(std::string_view dos_dir)>;

// The patterns of a list: cut at ';' and ','; a piece is one
// pattern, blanks and all, when the text before its last '\' or '/' holds
// a blank and names an existing directory, else it is cut at blanks too. None is empty.
std::vector<std::string> split_spec_list(std::string_view spec_list, const DirExists& dir_exists);

// True when the DOS path names an existing directory on this host.
bool host_directory_exists(std::string_view dos_dir);

// The directory a pattern of the list searches: its text up to and with the
// last '\\', '/' or ':'; empty for the current directory.
std::string spec_search_dir(std::string_view spec);
