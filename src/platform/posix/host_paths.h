#pragma once
// Turns a path in the DOS view into the host path to hand to the system.

#include <string>
#include <string_view>

// Each '\' becomes '/', and each component that does not exist as written is
// matched case-insensitively in its directory (the first in byte order wins);
// what matches nothing stays as written.
std::string host_path(std::string_view dos_path);
