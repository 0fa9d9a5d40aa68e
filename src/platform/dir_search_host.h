#pragma once
// What a host backend gives the shared directory search: a listing of one
// directory at a time and a look at its entries.

#include <string>
#include <string_view>

#include "platform/dir_search.h"
#include "platform/file.h"

enum class ListOpen { opened, missing, unreadable };

// Starts listing the directory that the DOS path names (empty: the current one).
// `unreadable` when it exists but cannot be listed; problem then holds its path,
// ": " and the host's reason.
ListOpen host_list_open(std::string_view dos_dir, std::string& problem);

// The name of the next entry as the DOS view reads it, and whether that is the
// host's own name; false at the end of the listing.
bool host_list_next(std::string& name, NameFit& fit);

// Ends the listing; safe when none is open.
void host_list_close();

// What the search makes of the entry host_list_next gave last.
enum class EntryCheck { ordinary, passed_over, unreadable, own_output };

// Looks at the last entry: for an ordinary one native is the name to open it
// by; for an unreadable one problem holds its path, ": " and the host's reason.
// With `at_open` the host may leave to the open what the entry's type cannot tell.
EntryCheck host_check_entry(EntryJudged judged, std::string& native, std::string& problem);
