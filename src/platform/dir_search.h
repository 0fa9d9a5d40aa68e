#pragma once
// The directory search over a list of file specifications, in the DOS view:
// case-insensitive matching, names in capitals, only ordinary writable files.

#include <string>
#include <string_view>

// Starts a new search over the list (attribute 0) and gives the bare name of the
// first matching file, or an empty text when nothing in the list matches.
std::string find_first_file(std::string_view spec_list, int attribute);

// The bare name of the next matching file, or an empty text once the list is exhausted.
std::string find_next_file();

#include <vector>

// The specifications of a list cut at blanks, ';' and ','; none is empty.
std::vector<std::string> split_spec_list(std::string_view spec_list);

// DOS matching of a name against a pattern: a-z equal A-Z, '*' any run, '?' one
// character; a name without '.' also matches as if it ended in '.'.
bool dos_name_matches(std::string_view pattern, std::string_view name);

// A name as DOS gives it out: a-z in capitals, every other byte as it is.
std::string dos_upper_name(std::string name);
