#pragma once
// Turns a path in the DOS view into the host path to hand to the system.

#include <string>
#include <string_view>

// Each '\' becomes '/', and each component that does not exist as written is
// matched case-insensitively in its directory (the first in byte order wins);
// what matches nothing stays as written.
std::string host_path(std::string_view dos_path);

// Records the entry the directory search gave last, so that opening it needs no
// second look through its directory.
void note_found_entry(const std::string& host_dir, const std::string& upper_name,
                      const std::string& real_name);

// True when the name's last component begins with '.' (hidden in the DOS view).
bool is_hidden_name(std::string_view host_path);
