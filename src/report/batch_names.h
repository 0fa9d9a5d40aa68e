#pragma once
// What DOS can name in a batch line: a file's base name, a directory of a CD.

#include <string_view>

// True when a command interpreter gives no byte of the name a meaning of its own.
bool is_safe_batch_name(std::string_view name);

// True when the base name is the whole of the entry's own name before its last '.'.
bool names_whole_file(std::string_view entry_name, std::string_view base);

// True when DOS shows the name's bytes as the host holds them: always for the
// OEM names of Windows, only for bytes below 128 on POSIX.
bool has_dos_bytes(std::string_view name);

// True when DOS can name a directory so: at most 8 safe characters, then at
// most one '.' and 3 more.
bool is_dos_directory_name(std::string_view name);
