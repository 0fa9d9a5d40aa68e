#pragma once
// What a host backend gives the directory search: the entries of one
// directory at a time, a way into the directories below it, and a look at an
// entry. Failures come back as the host's reason alone; the search puts the
// path before it.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/dos_names.h"
#include "platform/file.h"

// not_here: this thread could not open it for a reason that may pass (no
// descriptor left); the reason is set, as for unreadable.
enum class ListOpen { opened, missing, unreadable, not_here };

// A directory held open, to read its entries, look at them and open the
// directories below it without their path again.
struct HostDir {
    std::intptr_t handle = -1; // the host's reading state
    std::intptr_t fd = -1;     // POSIX: the directory's descriptor
    std::string native;        // Windows: its path, the separator last
    std::uint64_t volume = 0;  // who it is (POSIX: device and inode); both 0: unknown
    std::uint64_t index = 0;
};

// What the listing tells of an entry before any further look.
enum class EntryType : std::uint8_t {
    file,      // an ordinary file by the listing
    read_only, // a file the search passes over as DOS does (read-only, on Windows also system)
    directory, // a directory the walk may enter
    link,      // a symbolic link: maybe a file once followed, never entered
    unknown,   // no type given: a file or a directory only once looked at
    skipped,   // never given out, never entered (hidden, a device, a link to a directory...)
};

struct HostEntry {
    std::string name; // as the DOS view reads it (the OEM code page on Windows)
    NameFit fit = NameFit::exact;
    EntryType type = EntryType::unknown;
    std::string native_name; // the name to open it by, when not `name` itself
};

// The host path of a pattern's directory, the DOS path as written (empty:
// the current one): what it is opened by and its entries' paths begin with.
std::string host_dir_native(std::string_view dos_dir);

// Opens a pattern's directory by its native path, following links: the user
// named it. Any thread may open it again so; `volume` and `index` tell
// whether it is still the same.
ListOpen host_dir_open(std::string_view native, HostDir& dir, std::string& reason);

// Opens the directory `below` (native names joined by host_path_append) under
// an open directory, never through a link: one that became a link since it
// was listed is `missing`. Who it is stays unknown until host_dir_identify.
ListOpen host_dir_open_below(const HostDir& from, std::string_view below, HostDir& dir,
                             std::string& reason);

// Sets who an open directory is, when the host can tell and it is not set yet.
void host_dir_identify(HostDir& dir);

// Opens the directory above an open one: true when it is the directory `above`
// is (POSIX climbs so, within the open-file limit); false on Windows.
bool host_dir_open_above(const HostDir& dir, const HostDir& above, HostDir& into);

// Reads the next entry into `entry` (its strings reused); false at the end of
// the directory (also when it was removed meanwhile), or on a failure, which
// sets reason. Any thread may read a directory of its own.
bool host_dir_next(HostDir& dir, HostEntry& entry, std::string& reason);

// Ends reading the entries; the directory still serves opens below it and
// host_check_entry until host_dir_close.
void host_dir_done_reading(HostDir& dir);

// Closes the directory; safe on one never opened.
void host_dir_close(HostDir& dir);

// Frees what this thread kept for reading directories; called as a worker ends.
void host_dir_thread_end();

// For an entry of type `unknown`: true when it is a directory the walk may enter.
bool host_is_directory(const HostDir& dir, const HostEntry& entry);

// Appends a name to a native path, with the host's separator between.
void host_path_append(std::string& path, std::string_view name);

// A native path as a diagnostic shows it ("." for the current directory).
std::string host_shown_path(std::string_view native);

// What the search makes of an entry.
enum class EntryCheck { ordinary, passed_over, read_only, unreadable, own_output };

// True when host_check_entry must look at the entry from its directory, held
// open; false when the listing and `judged` tell enough.
bool host_entry_needs_look(const HostEntry& entry, EntryJudged judged);

// Looks at an entry of the open directory, whose full native path is `native`;
// for an unreadable one reason holds the host's. With `judged` at_open the host
// may leave to the open what the entry's type cannot tell.
EntryCheck host_check_entry(const HostDir& dir, const HostEntry& entry, EntryJudged judged,
                            std::string_view native, std::string& reason);
