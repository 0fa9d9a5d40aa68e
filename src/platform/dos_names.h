#pragma once
// Names in the DOS view: how a pattern matches them and the order a directory
// gives them out in.

#include <string_view>

// DOS matching of a name against a pattern: a-z equal A-Z, '*' any run, '?' one
// character; a name without '.' also matches as if it ended in '.'.
bool dos_name_matches(std::string_view pattern, std::string_view name);

// The directory order: by the bytes of the DOS-view names, names that differ
// only in case by their own bytes.
bool dos_order_before(std::string_view a, std::string_view b);
