#pragma once
// Path rules of the DOS view; '\' and '/' both separate directories.

#include <string>
#include <string_view>

// The drive part of a file specification list ("D:", or up to the first ':').
std::string spec_drive(std::string_view file_spec);

// The directory part of a file specification list, taken from the whole text.
std::string spec_dir(std::string_view file_spec);

// Drive, directory, the host's separator when the directory does not end in one, and the name.
std::string make_path(std::string_view drive, std::string_view dir, std::string_view name);

// At most 8 characters of the name part of a path, up to the first '.' or blank.
std::string base_name(std::string_view path);

// The separator that joins full paths on this host.
char path_separator();

// True for '\' and '/'.
bool is_path_separator(char c);
