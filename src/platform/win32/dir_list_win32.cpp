#include <cstring>
#include <windows.h>

#include "platform/dir_list_host.h"
#include "platform/win32/wide_names.h"

namespace {

// Standard output's file, when it is one on disk: a report redirected into a
// searched directory must not be scanned while it grows.
struct OwnOutput {
    bool on_disk = false;
    FILE_ID_INFO id{};
};

const OwnOutput& own_output() {
    static const OwnOutput out = [] {
        OwnOutput o;
        HANDLE h = GetStdHandle(STD_OUTPUT_HANDLE);
        o.on_disk = h != INVALID_HANDLE_VALUE && h != nullptr && GetFileType(h) == FILE_TYPE_DISK &&
                    GetFileInformationByHandleEx(h, FileIdInfo, &o.id, sizeof o.id);
        return o;
    }();
    return out;
}

bool is_own_output(const std::wstring& name) {
    const OwnOutput& out = own_output();
    if (!out.on_disk) return false;
    // Opened for no access at all: only its identity is asked.
    HANDLE h = CreateFileW(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    FILE_ID_INFO id;
    bool same =
        GetFileInformationByHandleEx(h, FileIdInfo, &id, sizeof id) &&
        std::memcmp(&id.FileId, &out.id.FileId, sizeof id.FileId) == 0 &&
        // Wine knows no volume of an inherited handle and gives 0.
        (id.VolumeSerialNumber == out.id.VolumeSerialNumber || out.id.VolumeSerialNumber == 0);
    CloseHandle(h);
    return same;
}

// A directory being read: the first entry, which the find handle gives when
// it opens, waits here for host_dir_next. Each directory has its own, so that
// threads may read theirs at once.
struct FindState {
    HANDLE handle = INVALID_HANDLE_VALUE;
    WIN32_FIND_DATAW first{};
    bool have_first = false;
};

FindState* find_state(const HostDir& dir) {
    return reinterpret_cast<FindState*>(dir.handle);
}

constexpr DWORD not_a_file = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_DEVICE;
constexpr DWORD dos_passes_over = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_SYSTEM;
// Junctions and directory links are reparse points: the walk never leaves the tree.
constexpr DWORD not_entered =
    FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_REPARSE_POINT;

std::string shown(const std::wstring& dir) {
    bool exact = true;
    std::wstring path = dir;
    while (path.size() > 1 && (path.back() == L'\\' || path.back() == L'/') &&
           path[path.size() - 2] != L':')
        path.pop_back();
    return path.empty() ? std::string(".") : oem_from_wide(path, exact);
}

// A pattern's own directory, or one the walk found below it.
enum class Listed { top, below };

ListOpen start_listing(const std::wstring& wide, HostDir& dir, Listed listed, std::string& reason) {
    dir.native = utf8_from_wide(wide);
    auto* state = new FindState;
    state->handle = FindFirstFileW((wide + L"*").c_str(), &state->first);
    if (state->handle != INVALID_HANDLE_VALUE) {
        dir.handle = reinterpret_cast<std::intptr_t>(state);
        state->have_first = true;
        return ListOpen::opened;
    }
    DWORD error = GetLastError();
    delete state;
    // What a pattern's own directory names may not exist; a directory just
    // listed that is gone needs no word either.
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
        (listed == Listed::top &&
         (error == ERROR_INVALID_NAME || error == ERROR_INVALID_DRIVE || error == ERROR_DIRECTORY ||
          error == ERROR_BAD_NETPATH || error == ERROR_NOT_READY)))
        return ListOpen::missing;
    reason = windows_error_text(error);
    return ListOpen::unreadable;
}
} // namespace

std::string host_dir_native(std::string_view dos_dir) {
    return utf8_from_wide(wide_from_oem(dos_dir));
}

// Every entry of the directory is listed and held against the pattern by the
// DOS rules, so short-name aliases never widen a match.
ListOpen host_dir_open(std::string_view native, HostDir& dir, std::string& reason) {
    dir = HostDir{};
    return start_listing(wide_from_utf8(native), dir, Listed::top, reason);
}

// Windows opens every directory by its path: the one below is its path and
// the names below it.
ListOpen host_dir_open_below(const HostDir& from, std::string_view below, HostDir& dir,
                             std::string& reason) {
    dir = HostDir{};
    std::string native = from.native;
    host_path_append(native, below);
    return start_listing(wide_from_utf8(native) + L"\\", dir, Listed::below, reason);
}

// Windows tells no identity of a directory: every one is unknown.
void host_dir_identify(HostDir&) {}

bool host_dir_open_above(const HostDir&, const HostDir&, HostDir&) {
    return false;
}

void host_path_append(std::string& path, std::string_view name) {
    if (!path.empty() && path.back() != '\\' && path.back() != '/' && path.back() != ':')
        path += '\\';
    path += name;
}

std::string host_shown_path(std::string_view native) {
    return shown(wide_from_utf8(native));
}

bool host_directory_exists(std::string_view dos_dir) {
    DWORD a = GetFileAttributesW(wide_from_oem(dos_dir).c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool host_dir_next(HostDir& dir, HostEntry& entry, std::string& reason) {
    if (dir.handle == -1) return false;
    FindState* state = find_state(dir);
    WIN32_FIND_DATAW data;
    if (state->have_first) {
        data = state->first;
        state->have_first = false;
    } else if (!FindNextFileW(state->handle, &data)) {
        DWORD error = GetLastError();
        if (error != ERROR_NO_MORE_FILES) reason = windows_error_text(error);
        return false;
    }
    bool exact = true;
    entry.name = oem_from_wide(data.cFileName, exact);
    entry.fit = exact ? NameFit::exact : NameFit::best_fit;
    entry.native_name = utf8_from_wide(data.cFileName);
    const DWORD a = data.dwFileAttributes;
    if ((a & FILE_ATTRIBUTE_DIRECTORY) != 0)
        entry.type = data.cFileName[0] == L'.' || (a & not_entered) != 0 ? EntryType::skipped
                                                                         : EntryType::directory;
    else if ((a & not_a_file) != 0)
        entry.type = EntryType::skipped;
    else if ((a & dos_passes_over) != 0)
        entry.type = EntryType::read_only;
    else
        entry.type = EntryType::file;
    return true;
}

void host_dir_done_reading(HostDir& dir) {
    if (dir.handle == -1) return;
    FindState* state = find_state(dir);
    FindClose(state->handle);
    delete state;
    dir.handle = -1;
}

void host_dir_thread_end() {}

void host_dir_close(HostDir& dir) {
    host_dir_done_reading(dir);
}

bool host_is_directory(const HostDir&, const HostEntry&) {
    return false; // the listing gives every attribute
}

bool host_entry_needs_look(const HostEntry&, EntryJudged) {
    return false; // the listing gives every attribute, the path the rest
}

// The file is opened by its UTF-16 name: the OEM one may be only a best fit.
// The listing gives every attribute, so nothing is left to the open.
EntryCheck host_check_entry(const HostDir&, const HostEntry& entry, EntryJudged,
                            std::string_view native, std::string& reason) {
    if (entry.type == EntryType::read_only) return EntryCheck::read_only;
    if (entry.type != EntryType::file) return EntryCheck::passed_over;
    // A path the host's file calls refuse: told, not left to end the run.
    std::wstring name = wide_from_utf8(native);
    if (name.size() >= MAX_PATH) {
        reason = windows_error_text(ERROR_FILENAME_EXCED_RANGE);
        return EntryCheck::unreadable;
    }
    if (is_own_output(name)) return EntryCheck::own_output;
    return EntryCheck::ordinary;
}
