#include <cstring>
#include <windows.h>

#include "platform/dir_search_host.h"
#include "platform/win32/wide_names.h"

namespace {
HANDLE find = INVALID_HANDLE_VALUE;
WIN32_FIND_DATAW next_data{};
bool have_next = false;
WIN32_FIND_DATAW current{};
std::wstring listed_dir;

constexpr DWORD passed_over = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                              FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_DIRECTORY |
                              FILE_ATTRIBUTE_DEVICE;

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
} // namespace

// Every entry of the directory is listed and held against the pattern by the
// DOS rules, so short-name aliases never widen a match.
ListOpen host_list_open(std::string_view dos_dir, std::string& problem) {
    host_list_close();
    listed_dir = wide_from_oem(dos_dir);
    find = FindFirstFileW((listed_dir + L"*").c_str(), &next_data);
    if (find != INVALID_HANDLE_VALUE) {
        have_next = true;
        return ListOpen::opened;
    }
    DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
        error == ERROR_INVALID_NAME || error == ERROR_INVALID_DRIVE || error == ERROR_DIRECTORY ||
        error == ERROR_BAD_NETPATH || error == ERROR_NOT_READY)
        return ListOpen::missing;
    problem = std::string(dos_dir.empty() ? "." : dos_dir) + ": " + windows_error_text(error);
    return ListOpen::unreadable;
}

bool host_directory_exists(std::string_view dos_dir) {
    DWORD a = GetFileAttributesW(wide_from_oem(dos_dir).c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool host_list_next(std::string& name, NameFit& fit) {
    if (!have_next) return false;
    current = next_data;
    have_next = FindNextFileW(find, &next_data) != 0;
    bool exact = true;
    name = oem_from_wide(current.cFileName, exact);
    fit = exact ? NameFit::exact : NameFit::best_fit;
    return true;
}

void host_list_close() {
    if (find != INVALID_HANDLE_VALUE) FindClose(find);
    find = INVALID_HANDLE_VALUE;
    have_next = false;
}

// The file is opened by its UTF-16 name: the OEM one may be only a best fit.
// The listing gives every attribute, so nothing is left to the open.
EntryCheck host_check_entry(EntryJudged, std::string& native, std::string& problem) {
    if ((current.dwFileAttributes & passed_over) != 0) return EntryCheck::passed_over;
    std::wstring name = listed_dir + current.cFileName;
    native = utf8_from_wide(name);
    if (is_own_output(name)) {
        bool exact = true;
        problem = oem_from_wide(name, exact);
        return EntryCheck::own_output;
    }
    return EntryCheck::ordinary;
}
