#pragma once
// What a host backend gives the shared directory search: the entries of one
// directory at a time, a way into the directories below it, and a look at an
// entry.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/dir_search.h"
#include "platform/file.h"

// not_here: this thread could not open it for a reason another may not share
// (no descriptor left, the walk's own directory replaced); problem is set too.
enum class ListOpen { opened, missing, unreadable, not_here };

// A directory whose entries are read, held open while the walk is below it so
// that its subdirectories are entered from it and not by their path again.
struct HostDir {
    std::intptr_t handle = -1; // the host's own (a DIR* on POSIX, a find state on Windows)
    std::intptr_t fd = -1;     // POSIX: the directory's descriptor; -1 once read ahead
    std::string native;        // its host path; empty for the current directory
    std::uint64_t volume = 0;  // who it is, as host_dir_open found it (POSIX)
    std::uint64_t index = 0;
};

// A walk's own directory as one thread holds it, to open the directories below
// it from there; host_top_close frees it.
struct HostTop {
    std::intptr_t fd = -1;
    bool owned = false;
    std::uint64_t walk = 0; // the walk it serves; 0 for none
};

// What the listing tells of an entry before any further look.
enum class EntryType {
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

// Opens the directory that the DOS path names (empty: the current one) for
// reading, following links: the user named it. `unreadable` when it exists but
// cannot be listed; problem then holds its path, ": " and the host's reason.
ListOpen host_dir_open(std::string_view dos_dir, HostDir& dir, std::string& problem);

// Opens a subdirectory of an open directory by its own entry, never through a
// link (one that became a link since the listing is `missing`).
ListOpen host_subdir_open(const HostDir& parent, const HostEntry& entry, HostDir& dir,
                          std::string& problem);

// On any thread: opens the directory `below` (its names from the listings,
// joined by the host's separator) under `top`, the walk's own directory as
// host_dir_open opened it, never through a link. `mine` is this thread's way
// to `top`, taken again when it served another walk; `borrowed`, when not -1,
// is the descriptor of `top` that this thread already holds.
ListOpen host_dir_open_below(const HostDir& top, std::uint64_t walk, std::intptr_t borrowed,
                             HostTop& mine, std::string_view below, HostDir& dir,
                             std::string& problem);

// Lets go of a thread's way to a walk's directory; safe on one never taken.
void host_top_close(HostTop& top);

// Reads the next entry into `entry` (its strings reused); false at the end of
// the directory, or on a failure, which sets problem as host_dir_open does.
// Any thread may read a directory of its own.
bool host_dir_next(HostDir& dir, HostEntry& entry, std::string& problem);

// Ends reading the entries; the directory still serves host_subdir_open and
// host_check_entry until host_dir_close.
void host_dir_done_reading(HostDir& dir);

// Closes the directory; safe on one never opened.
void host_dir_close(HostDir& dir);

// For an entry of type `unknown`: true when it is a directory the walk may enter.
bool host_is_directory(const HostDir& dir, const HostEntry& entry);

// What the search makes of an entry.
enum class EntryCheck { ordinary, passed_over, read_only, unreadable, own_output };

// Looks at an entry of the directory: for an ordinary one native is the name to
// open it by; for an unreadable one problem holds its path, ": " and the
// host's reason. With `at_open` the host may leave to the open what the
// entry's type cannot tell. A directory read ahead, no longer open, is looked
// into by its path.
EntryCheck host_check_entry(const HostDir& dir, const HostEntry& entry, EntryJudged judged,
                            std::string& native, std::string& problem);
