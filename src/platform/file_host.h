#pragma once
// What a host backend gives the shared file handles: its native file and the
// few system calls on it.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/file.h"

// Gives a DOS-style handle (1 or more) for a file the host created for writing.
FileHandle add_open_file(NativeFile native);

// Opens a found file for reading by its native name: the file and its size then.
// With `at_open` it also judges the file as the directory search would have,
// read-only files as `read_only` says.
OpenResult host_open_found(std::string_view native, EntryJudged judged, ReadOnlyFiles read_only,
                           NativeFile& file, FileOffset& size);

// Opens an ordinary file for reading by its DOS-view path; false when it cannot.
bool host_open_path(std::string_view path, NativeFile& file, FileOffset& size);

// The host's reason for the last failed call, as text.
std::string host_error_text();

// Reads up to count bytes at the offset, retrying short reads; the bytes read
// (fewer only at the end of the file) or -1 when nothing could be read.
std::int64_t host_read_at(NativeFile native, unsigned char* into, std::size_t count, FileOffset at);

// The file's size now.
bool host_file_size(NativeFile native, FileOffset& size);

// Writes every byte; false when a write failed or came up short.
bool host_write_all(NativeFile native, const char* data, std::size_t count);

// Writes every byte, then makes `ending` what host_write_ending writes to the
// file, with no ending clean-up in between; false, the ending unchanged, when
// a write failed.
bool host_write_then_ending(NativeFile native, const char* data, std::size_t count,
                            std::string_view ending);

// Forgets the file's ending, when it has one: called before it is closed.
void host_drop_ending(NativeFile native);

// For the clean-up of a run that ends by a signal or out of memory: writes the
// ending set last, once, with a plain write; allocates nothing, and is safe in
// a signal handler.
void host_write_ending();

// True when the name is an ordinary file: read-only included; system files,
// directories and symbolic links not. A leading '.' makes no hidden file here:
// the name is the user's own.
bool host_ordinary_file_exists(std::string_view name);

// Closes the file; false on failure.
bool host_close(NativeFile native);
