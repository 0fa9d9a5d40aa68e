#pragma once
// Finding a module's name from the THEADR record before its version marker.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/file.h"

// Bytes read back in the first window, and the longest name kept.
inline constexpr FileOffset name_window_bytes = 4195;
inline constexpr std::size_t module_name_max = 10;

// The highest index below n holding the byte, or -1.
std::int64_t find_last_byte(unsigned char byte, const unsigned char* buffer, std::int64_t n);

// Copies n bytes from source + offset; nothing when n <= 0; adds no zero byte.
void copy_bytes(const unsigned char* source, std::int64_t offset, std::int64_t n,
                unsigned char* destination);

// With the file position just after a marker's version field: 1 and the name of
// the nearest acceptable THEADR candidate before it, found no lower than one byte
// before previous_hit; else 0; -3 when Esc was pressed during the search. The file
// position is left where it was. A read that fails is told on standard output
// and, with full_path, on standard error.
int recover_module_name(FileHandle handle, std::string& module_name, FileOffset previous_hit,
                        std::string_view full_path);
