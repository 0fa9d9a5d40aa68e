#include <algorithm>
#include <string>
#include <windows.h>

#include "platform/file.h"
#include "platform/file_host.h"
#include "platform/win32/wide_names.h"

namespace {
HANDLE as_handle(NativeFile native) {
    return reinterpret_cast<HANDLE>(native);
}

// The attributes of a name as a DOS find-first sees it (wildcards match), or
// INVALID_FILE_ATTRIBUTES.
DWORD found_attributes(const std::string& name) {
    WIN32_FIND_DATAA data;
    HANDLE h = FindFirstFileA(name.c_str(), &data);
    if (h == INVALID_HANDLE_VALUE) return INVALID_FILE_ATTRIBUTES;
    FindClose(h);
    return data.dwFileAttributes;
}

// Read-only is left out on purpose of these bits: such a file counts as existing in
// host_ordinary_file_exists, while create_file adds the bit itself to refuse it.
constexpr DWORD not_ordinary = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN |
                               FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_REPARSE_POINT;

// Takes over the handle: it is closed here on refusal, and file and size are set only on success.
// Pipes and consoles fail the disk test.
bool opened_for_reading(HANDLE h, NativeFile& file, FileOffset& size) {
    if (h == INVALID_HANDLE_VALUE) return false;
    LARGE_INTEGER s;
    if (GetFileType(h) != FILE_TYPE_DISK || !GetFileSizeEx(h, &s)) {
        CloseHandle(h);
        return false;
    }
    file = reinterpret_cast<NativeFile>(h);
    size = s.QuadPart;
    return true;
}
} // namespace

// Each request carries its own position, so no seek comes first. Asking for 50 bytes at 80 of a
// 100-byte file gets 20, meets the end on the next round and returns 20; a start at or past the
// end returns 0.
std::int64_t host_read_at(NativeFile native, unsigned char* into, std::size_t count,
                          FileOffset at) {
    std::size_t got = 0;
    while (got < count) {
        OVERLAPPED where{};
        // Split into two 32-bit halves: 0x180000000 gives OffsetHigh 1 and Offset 0x80000000.
        ULONGLONG offset = static_cast<ULONGLONG>(at) + got;
        where.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
        where.OffsetHigh = static_cast<DWORD>(offset >> 32);
        DWORD n = 0;
        // ReadFile takes a 32-bit count, so a larger request goes out in pieces of at most 1 GiB.
        DWORD want = static_cast<DWORD>(std::min<std::size_t>(count - got, 1u << 30));
        if (!ReadFile(as_handle(native), into + got, want, &n, &where)) {
            // With a position given, a synchronous read at the end fails with this error instead
            // of succeeding with 0 bytes. After other errors the bytes already read are still
            // returned; -1 means that none were.
            if (GetLastError() == ERROR_HANDLE_EOF) break;
            return got > 0 ? static_cast<std::int64_t>(got) : -1;
        }
        if (n == 0) break;
        got += n;
    }
    return static_cast<std::int64_t>(got);
}

bool host_file_size(NativeFile native, FileOffset& size) {
    LARGE_INTEGER s;
    if (!GetFileSizeEx(as_handle(native), &s)) return false;
    size = s.QuadPart;
    return true;
}

namespace {
// The control handler writes the ending on a thread of its own: lines and the
// ending are written under this lock, which the handler keeps to the end, so
// that no line follows the ending.
SRWLOCK ending_lock = SRWLOCK_INIT;
char ending_bytes[most_ending_bytes];
std::size_t ending_size = 0;
HANDLE ending_file = nullptr;

bool write_all(HANDLE file, const char* data, std::size_t count) {
    while (count > 0) {
        DWORD n = 0;
        if (!WriteFile(file, data, static_cast<DWORD>(count), &n, nullptr) || n == 0) return false;
        data += n;
        count -= n;
    }
    return true;
}
} // namespace

bool host_write_all(NativeFile native, const char* data, std::size_t count) {
    AcquireSRWLockExclusive(&ending_lock);
    const bool written = write_all(as_handle(native), data, count);
    ReleaseSRWLockExclusive(&ending_lock);
    return written;
}

bool host_write_then_ending(NativeFile native, const char* data, std::size_t count,
                            std::string_view bytes) {
    AcquireSRWLockExclusive(&ending_lock);
    const bool written = write_all(as_handle(native), data, count);
    if (written) {
        std::copy(bytes.begin(), bytes.end(), ending_bytes);
        ending_size = bytes.size();
        ending_file = as_handle(native);
    }
    ReleaseSRWLockExclusive(&ending_lock);
    return written;
}

void host_drop_ending(NativeFile native) {
    AcquireSRWLockExclusive(&ending_lock);
    if (ending_file == as_handle(native)) ending_size = 0;
    ReleaseSRWLockExclusive(&ending_lock);
}

void host_write_ending() {
    AcquireSRWLockExclusive(&ending_lock);
    if (ending_size > 0) write_all(ending_file, ending_bytes, ending_size);
    ending_size = 0;
}

bool host_close(NativeFile native) {
    return CloseHandle(as_handle(native)) != 0;
}

std::string host_error_text() {
    return windows_error_text(GetLastError());
}

bool host_open_path(std::string_view path, NativeFile& file, FileOffset& size) {
    std::string name(path);
    return opened_for_reading(CreateFileA(name.c_str(), GENERIC_READ,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr),
                              file, size);
}

// The listing judged every attribute already: the open only opens.
OpenResult host_open_found(std::string_view native, EntryJudged, ReadOnlyFiles, NativeFile& file,
                           FileOffset& size) {
    std::wstring name = wide_from_utf8(native);
    return opened_for_reading(CreateFileW(name.c_str(), GENERIC_READ,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr),
                              file, size)
               ? OpenResult::opened
               : OpenResult::failed;
}

bool host_ordinary_file_exists(std::string_view name) {
    DWORD a = found_attributes(std::string(name));
    return a != INVALID_FILE_ATTRIBUTES && (a & not_ordinary) == 0;
}

FileHandle create_file(std::string_view name) {
    if (name.empty()) return -1;
    std::string n(name);
    // The attributes as the existence test saw them: a file it did not count
    // (hidden, system) is never cut unasked.
    DWORD seen = found_attributes(n);
    if (seen != INVALID_FILE_ATTRIBUTES && (seen & (not_ordinary | FILE_ATTRIBUTE_READONLY)) != 0)
        return -1;
    // Opened as it stands, a link included, and cut only after a look at what
    // was opened: DOS refuses to cut read-only, hidden and system files.
    HANDLE h = CreateFileA(n.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return -1;
    BY_HANDLE_FILE_INFORMATION info;
    // The order matters: SetEndOfFile runs only when every test before it has passed. The file
    // pointer still stands at 0 after the open, so it cuts the file to nothing.
    if (GetFileType(h) != FILE_TYPE_DISK || !GetFileInformationByHandle(h, &info) ||
        (info.dwFileAttributes & (not_ordinary | FILE_ATTRIBUTE_READONLY)) != 0 ||
        !SetEndOfFile(h)) {
        CloseHandle(h);
        return -1;
    }
    return add_open_file(reinterpret_cast<NativeFile>(h));
}

namespace {
FileIdentity identity_of_handle(HANDLE h) {
    FileIdentity id;
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(h, &info)) return id;
    id.known = true;
    id.volume = info.dwVolumeSerialNumber;
    // The two halves form one 64-bit index: high 1 and low 5 give 0x100000005.
    id.index = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    return id;
}
} // namespace

FileIdentity identity_of_path(std::string_view path) {
    if (path.empty()) return {};
    std::string name(path);
    // No access asked: the open reads no byte and shares with every writer.
    HANDLE h = CreateFileA(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return {};
    // The backup flag in the open lets directories through as well, and they get an identity like
    // files.
    FileIdentity id = GetFileType(h) == FILE_TYPE_DISK ? identity_of_handle(h) : FileIdentity{};
    CloseHandle(h);
    return id;
}

bool is_same_file(const InputFile& file, const FileIdentity& identity) {
    // An unknown identity matches nothing, not even another unknown one.
    if (!identity.known || file.native == no_native_file) return false;
    FileIdentity id = identity_of_handle(as_handle(file.native));
    // The volume is compared too, because a file index is unique only within its volume.
    return id.known && id.volume == identity.volume && id.index == identity.index;
}
