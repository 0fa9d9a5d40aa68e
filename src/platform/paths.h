#pragma once
// Path rules of the DOS view; '\' and '/' both separate directories.

#include <string>
#include <string_view>
#include <vector>

// The drive part of a file specification list ("D:", or up to the first ':').
std::string spec_drive(std::string_view file_spec);

// The directory part of a file specification list, taken from the whole text.
std::string spec_dir(std::string_view file_spec);

// Drive, directory, the host's separator when the directory does not end in one, and the name.
std::string make_path(std::string_view drive, std::string_view dir, std::string_view name);

// At most 8 characters of the name part of a path, up to the first '.' or blank.
std::string base_name(std::string_view path);

// The separator that joins full paths on this host.
char path_separator();

// True for '\' and '/'.
bool is_path_separator(char c);

// Where a directory lies from the current directory, both as the host resolves them.
enum class DirLies { current, below, elsewhere, missing };

struct DirPlace {
    DirLies lies = DirLies::missing;
    std::string identity; // the same for every path of one directory
    // below: the names of the directories from the current one down to it,
    // their own names as the host holds them (the OEM code page on Windows)
    std::vector<std::string> from_current;
    bool exact = true; // false when one of those names is only the code page's best fit
    // below: true when one of those directories has a case twin beside it
    // (`A` and `a`), which DOS cannot tell apart
    bool twinned = false;
};

// The place of the directory the DOS path names (empty: the current one).
DirPlace directory_place(std::string_view dos_dir);

// The place of the directory a found file lies in, by the native path the
// search opened it by: the directories the search entered, not a look-up of
// their DOS-view names, which may name another entry.
DirPlace found_file_place(std::string_view native_file);

// Whether the host's file names are bytes of the DOS code page (Windows' OEM
// names), or the host's own bytes (POSIX: UTF-8 as a rule), which DOS shows as
// other characters or cannot name at all.
enum class HostNameBytes { dos_code_page, host_own };
HostNameBytes host_name_bytes();
