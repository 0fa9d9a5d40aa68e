#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/dir_search_host.h"
#include "platform/posix/file_status.h"
#include "platform/posix/host_paths.h"

namespace {
DIR* listing = nullptr;
std::string listed_dir; // as host_path gives it; empty for the current directory
dirent* entry = nullptr;

std::string join(const std::string& dir, const char* name) {
    if (dir.empty()) return name;
    return dir.back() == '/' ? dir + name : dir + "/" + name;
}

} // namespace

ListOpen host_list_open(std::string_view dos_dir, std::string& problem) {
    host_list_close();
    listed_dir = dos_dir.empty() ? "" : host_path(dos_dir);
    const char* path = listed_dir.empty() ? "." : listed_dir.c_str();
    listing = opendir(path);
    if (listing != nullptr) return ListOpen::opened;
    if (errno == ENOENT || errno == ENOTDIR) return ListOpen::missing;
    problem = std::string(path) + ": " + std::strerror(errno);
    return ListOpen::unreadable;
}

bool host_list_next(std::string& name, NameFit& fit) {
    if (listing == nullptr) return false;
    entry = readdir(listing);
    if (entry == nullptr) return false;
    name = entry->d_name;
    fit = NameFit::exact;
    return true;
}

void host_list_close() {
    if (listing != nullptr) closedir(listing);
    listing = nullptr;
    entry = nullptr;
}

bool host_directory_exists(std::string_view dos_dir) {
    struct stat st;
    std::string host = host_path(dos_dir);
    return stat(host.empty() ? "." : host.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// DOS gives out only ordinary files: no directory, device, hidden or read-only one.
EntryCheck host_check_entry(EntryJudged judged, std::string& native, std::string& problem) {
    if (entry == nullptr || entry->d_name[0] == '.') return EntryCheck::passed_over;
#ifdef DT_UNKNOWN
    // The listing's own type spares a status call for what can never qualify.
    switch (entry->d_type) {
    case DT_DIR:
    case DT_FIFO:
    case DT_SOCK:
    case DT_CHR:
    case DT_BLK:
        return EntryCheck::passed_over;
    case DT_REG:
        // The open that follows looks at the file itself: one status call, not two.
        if (judged == EntryJudged::at_open) {
            native = join(listed_dir, entry->d_name);
            return EntryCheck::ordinary;
        }
        break;
    default:
        break;
    }
#endif
    native = join(listed_dir, entry->d_name);
    struct stat st;
    if (fstatat(dirfd(listing), entry->d_name, &st, 0) != 0) {
        // A dangling link, or an entry gone since the listing: nothing to examine.
        if (errno == ENOENT || errno == ELOOP) return EntryCheck::passed_over;
        problem = native + ": " + std::strerror(errno);
        return EntryCheck::unreadable;
    }
    if (!host_is_dos_file(st)) return EntryCheck::passed_over;
    if (host_is_own_output(st)) {
        problem = native;
        return EntryCheck::own_output;
    }
    return EntryCheck::ordinary;
}
