#pragma once
// DOS-style file handles over the host's files. Positions are 64-bit.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

using FileHandle = int;
using FileOffset = std::int64_t;

enum class SeekOrigin { start = 0, current = 1, end = 2 };

// Opens an existing file for reading by its path in the DOS view; the handle (1 or more) or -1.
FileHandle open_file(std::string_view path);

// Opens a file that the directory search gave out by its own entry (its native
// name), never by resolving its DOS-view name again; the handle or -1.
FileHandle open_found_file(std::string_view native);

// Moves the file position; the new position, or -1 when refused (before the start).
FileOffset seek_file(FileHandle handle, FileOffset offset, SeekOrigin origin);

// Reads up to count bytes at the file position; the number read, 0 at the end, -1 on failure.
std::int64_t read_file(FileHandle handle, void* buffer, std::size_t count);

// The current file position, or -1.
FileOffset file_position(FileHandle handle);

// Closes the handle; 1, or 0 on failure.
int close_file(FileHandle handle);

// Why the handle's last read failed or came up short, in the host's words; empty if none did.
std::string file_failure(FileHandle handle);

// Searches from the file position for the text, exact bytes, within the size the
// file had when it was opened. Gives the
// offset of the first occurrence and leaves the position there; -1 when a read
// failed or came up short; -2 when there is none or the start is at or past the
// end (position back at the start); -3 when Esc was pressed (position back at
// the start). The keyboard is polled at least once per 64 KiB searched.
FileOffset find_in_file(FileHandle handle, std::string_view text);

// 1 when the name (or every name of a list split at blanks, ';' and ',') names an
// ordinary file, read-only ones included; directories and symbolic links do not count.
int file_exists(std::string_view name);

// Creates the file or cuts an existing one to length 0; the handle or -1. Refuses
// an existing file that is read-only or not an ordinary file (a symbolic link
// included), and never writes through a link.
FileHandle create_file(std::string_view name);

// Writes the text and CR LF in one write; 1 when every byte was written, else 0.
int write_line(FileHandle handle, std::string_view text);
