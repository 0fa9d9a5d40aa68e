#pragma once
// DOS-style file handles over the host's files. Positions are 64-bit.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/byte_search.h"

using FileHandle = int;
using FileOffset = std::int64_t;

enum class SeekOrigin { start = 0, current = 1, end = 2 };

// A host's own file: a descriptor on POSIX, a HANDLE on Windows.
using NativeFile = std::intptr_t;
inline constexpr NativeFile no_native_file = -1;

// A file opened for one scan: its position, its read-ahead, and why a read
// failed. Each scan owns its own, so scans on several threads share nothing.
struct InputFile {
    NativeFile native = no_native_file;
    FileOffset size = 0; // when opened: bytes added since are never searched
    FileOffset pos = 0;
    // History kept in front, then one read block; made on the first read and
    // never cleared, so that only the pages a read wrote cost memory.
    std::unique_ptr<unsigned char[]> buffer;
    FileOffset held_start = 0; // file offset of buffer[held_at]
    std::size_t held_at = 0;
    std::size_t held_len = 0;
    std::uint64_t since_poll = 0;
    std::string failure; // why the last read failed or came up short
};

// Whether the directory search has already judged an entry, left that to the
// open (the host gave the entry's type, and one status call of the open file
// tells the rest), or left it to the caller, who may not need it at all.
enum class EntryJudged { by_search, at_open, on_request };

// Whether read-only files (on Windows also system files) are passed over, as
// DOS does, or examined like any other.
enum class ReadOnlyFiles { passed_over, examined };

// How opens `at_open` judge read-only files from now on; set before the first open.
void set_read_only_files(ReadOnlyFiles how);

// What opening a found file gave.
enum class OpenResult { opened, passed_over, read_only, own_output, failed };

// Opens a file that the directory search gave out by its own entry (its native
// name), never by resolving its DOS-view name again. With `at_open`, a file the
// search would have passed over gives read_only when it is an ordinary file
// DOS passes over as read-only, passed_over when it is no ordinary file or is
// gone since the listing, and the tool's own standard output own_output.
OpenResult open_found_file(std::string_view native, EntryJudged judged, InputFile& file);

// Who a file is on its host, by whichever name it was reached: a device and
// inode on POSIX, a volume and file index on Windows.
struct FileIdentity {
    bool known = false;
    std::uint64_t volume = 0;
    std::uint64_t index = 0;
};

// The identity of the file the DOS-view path names now (links followed); not
// known when there is none. Never opens a FIFO or a device for it.
FileIdentity identity_of_path(std::string_view path);

// True when the open file is the one the identity names.
bool is_same_file(const InputFile& file, const FileIdentity& identity);

// Opens an existing ordinary file by its path in the DOS view; false when it cannot.
bool open_read_file(std::string_view path, InputFile& file);

// Closes the file; its buffer is kept for the next open into the same InputFile.
void close_read_file(InputFile& file);

// Moves the file position; the new position, or -1 when refused (before the start).
FileOffset seek_file(InputFile& file, FileOffset offset, SeekOrigin origin);

// Reads up to count bytes at the file position; the number read, 0 at the end,
// -1 on failure (a short or failed read sets file.failure).
std::int64_t read_file(InputFile& file, void* buffer, std::size_t count);

// The bytes [from, from + count) where the read-ahead holds them, else null:
// lets a backward look be served in place.
const unsigned char* held_bytes(const InputFile& file, FileOffset from, std::size_t count);

// Bytes searched, forward or back, between two looks at the keyboard at most.
inline constexpr std::int64_t poll_bytes = 64 * 1024;

// Asked at least once per poll_bytes searched; false stops the search.
struct PollPoint {
    bool (*go_on)(void* context) = nullptr;
    void* context = nullptr;
};

// Searches from the file position for the text, exact bytes, within the size the
// file had when it was opened. Gives the offset of the first occurrence and leaves
// the position there; -1 when a read failed or came up short; -2 when there is
// none or the start is at or past the end (position back at the start); -3 when
// the poll point said stop (position back at the start). The first search of a
// file asks the poll point before it reads. The filter pair as find_bytes takes it.
FileOffset find_in_file(InputFile& file, std::string_view text, FilterPair filter, PollPoint poll);

// Closes a handle that create_file gave; 1, or 0 on failure.
int close_file(FileHandle handle);

// 1 when the name (or every name of a list split at blanks, ';' and ',') names an
// ordinary file, read-only ones included; directories and symbolic links do not count.
int file_exists(std::string_view name);

// True when the name, as it stands, names an ordinary file (read-only ones included).
bool ordinary_file_exists(std::string_view name);

// Creates the file or cuts an existing one to length 0; the handle or -1. Refuses
// an existing file that is read-only or not an ordinary file (a symbolic link
// included), and never writes through a link.
FileHandle create_file(std::string_view name);

// Writes the text and CR LF in one write; 1 when every byte was written, else 0.
int write_line(FileHandle handle, std::string_view text);

// The most bytes a file's ending may hold.
inline constexpr std::size_t most_ending_bytes = 256;

// Writes the line as write_line does; once it is written, a run that ends by a
// signal or out of memory writes `ending` (line ends included; empty: nothing)
// to the file last, until the next such call or the file's close. No ending
// comes between the line and the change. 1 when every byte was written, else 0.
int write_line_then_ending(FileHandle handle, std::string_view text, std::string_view ending);
