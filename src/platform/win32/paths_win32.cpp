/*
 * Works out where a directory lies relative to the process's current directory. Both entry points
 * turn their input into a wide path, one from OEM text and the other from a UTF-8 file name, and
 * hand it to place_of. That resolves the path and the current directory the same way, then
 * compares the two strings, so junctions and spelling do not affect the answer.
 */
#include "platform/paths.h"

#include <vector>
#include <windows.h>

#include "platform/win32/wide_names.h"

char path_separator() {
    return '\\';
}

namespace {
// The directory's path with its drive's current directory, "." and "..", and
// every junction and link resolved; empty when it names no directory.
std::wstring resolved_directory(const std::wstring& path) {
    DWORD n = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (n == 0) return {};
    std::wstring full(n, L'\0');
    // The sizing call counted the terminating null but this one does not, so the resize below
    // drops it.
    n = GetFullPathNameW(path.c_str(), n, full.data(), nullptr);
    full.resize(n);
    DWORD a = GetFileAttributesW(full.c_str());
    if (a == INVALID_FILE_ATTRIBUTES || (a & FILE_ATTRIBUTE_DIRECTORY) == 0) return {};
    // Backup semantics are needed to open a directory at all; if the open fails, the unresolved
    // full path is the result.
    HANDLE h = CreateFileW(full.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    std::wstring out = full;
    if (h != INVALID_HANDLE_VALUE) {
        std::vector<wchar_t> buffer(32768);
        DWORD got = GetFinalPathNameByHandleW(h, buffer.data(), static_cast<DWORD>(buffer.size()),
                                              FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (got > 0 && got < buffer.size()) out.assign(buffer.data(), got);
        CloseHandle(h);
    }
    // The UNC form is tested first because the shorter prefix matches it too: \\?\UNC\srv\share
    // becomes \\srv\share.
    if (out.rfind(L"\\\\?\\UNC\\", 0) == 0)
        out = L"\\\\" + out.substr(8);
    else if (out.rfind(L"\\\\?\\", 0) == 0)
        out = out.substr(4);
    while (out.size() > 3 && out.back() == L'\\')
        out.pop_back();
    return out;
}

bool same_ignoring_case(const std::wstring& a, std::size_t from, std::size_t count,
                        const std::wstring& b) {
    return count == b.size() &&
           CompareStringOrdinal(a.data() + from, static_cast<int>(count), b.data(),
                                static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

DirPlace place_of(const std::wstring& path) {
    DirPlace place;
    std::wstring dir = resolved_directory(path);
    if (dir.empty()) return place;
    bool exact = true;
    // Windows names ignore case: one directory has one identity however written.
    std::wstring upper = dir;
    CharUpperBuffW(upper.data(), static_cast<DWORD>(upper.size()));
    place.identity = utf8_from_wide(upper);
    const std::wstring current = resolved_directory(L".");
    if (same_ignoring_case(dir, 0, dir.size(), current)) {
        place.lies = DirLies::current;
        return place;
    }
    // The closing backslash keeps C:\WORK2 from counting as below C:\WORK; a root already has one.
    std::wstring prefix = !current.empty() && current.back() == L'\\' ? current : current + L"\\";
    if (current.empty() || dir.size() <= prefix.size() ||
        !same_ignoring_case(dir, 0, prefix.size(), prefix)) {
        place.lies = DirLies::elsewhere;
        return place;
    }
    place.lies = DirLies::below;
    std::size_t at = prefix.size();
    // With C:\WORK current, C:\WORK\SRC\OBJ starts at 8 and gives SRC, then OBJ.
    while (at < dir.size()) {
        std::size_t cut = dir.find(L'\\', at);
        if (cut == std::wstring::npos) cut = dir.size();
        place.from_current.push_back(oem_from_wide(dir.substr(at, cut - at), exact));
        // Each conversion overwrites exact, so one inexact component has to be remembered here.
        place.exact = place.exact && exact;
        at = cut + 1;
    }
    return place;
}
} // namespace

DirPlace directory_place(std::string_view dos_dir) {
    return place_of(dos_dir.empty() ? L"." : wide_from_oem(dos_dir));
}

DirPlace found_file_place(std::string_view native_file) {
    // The separator stays in the directory part: C:\A.OBJ gives C:\, whereas C: would mean that
    // drive's current directory.
    const std::size_t cut = native_file.find_last_of("\\/");
    return place_of(cut == std::string_view::npos ? L"."
                                                  : wide_from_utf8(native_file.substr(0, cut + 1)));
}

HostNameBytes host_name_bytes() {
    return HostNameBytes::dos_code_page;
}
