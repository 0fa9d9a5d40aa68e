#pragma once
// What a file's status tells the DOS view.

#include <sys/stat.h>

// True when the status is of a file DOS gives out and may cut: an ordinary
// file its owner may write (a read-only one is passed over and never cut).
inline bool host_is_dos_file(const struct stat& st) {
    return S_ISREG(st.st_mode) && (st.st_mode & S_IWUSR) != 0;
}

// True when the status is of an ordinary file DOS passes over as read-only.
inline bool host_is_read_only_file(const struct stat& st) {
    return S_ISREG(st.st_mode) && (st.st_mode & S_IWUSR) == 0;
}

// True when the status names the file standard output was redirected into.
bool host_is_own_output(const struct stat& st);
