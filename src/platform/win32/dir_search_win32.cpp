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

bool host_directory_exists(std::string_view dos_dir) {
    DWORD a = GetFileAttributesW(wide_from_oem(dos_dir).c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// The file is opened by its UTF-16 name: the OEM one may be only a best fit.
EntryCheck host_check_entry(std::string& native, std::string&) {
    if ((current.dwFileAttributes & passed_over) != 0) return EntryCheck::passed_over;
    native = utf8_from_wide(listed_dir + current.cFileName);
    return EntryCheck::ordinary;
}
