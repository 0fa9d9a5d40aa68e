#include "platform/posix/host_paths.h"

#include <dirent.h>
#include <sys/stat.h>
#include <vector>

#include "platform/paths.h"
#include "platform/text.h"

namespace {
std::string cached_dos_dir;
std::string cached_host_dir;
bool cache_valid = false;

bool same_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (ascii_upper(a[i]) != ascii_upper(b[i])) return false;
    return true;
}

std::string join(const std::string& dir, std::string_view name) {
    if (dir.empty()) return std::string(name);
    if (dir.back() == '/') return dir + std::string(name);
    return dir + "/" + std::string(name);
}

// Resolves components of `rest` below `dir`, which exists.
std::string resolve_below(std::string dir, std::string_view rest) {
    bool dir_exists = true;
    std::size_t i = 0;
    while (i <= rest.size()) {
        std::size_t j = rest.find('/', i);
        if (j == std::string_view::npos) j = rest.size();
        std::string_view comp = rest.substr(i, j - i);
        i = j + 1;
        if (comp.empty()) continue;
        std::string written = join(dir, comp);
        struct stat st;
        if (!dir_exists || comp == "." || comp == ".." || lstat(written.c_str(), &st) == 0) {
            dir = written;
            continue;
        }
        std::string best;
        if (DIR* d = opendir(dir.empty() ? "." : dir.c_str())) {
            while (dirent* e = readdir(d)) {
                std::string_view name = e->d_name;
                if (same_ignoring_case(name, comp) && (best.empty() || name < best)) best = name;
            }
            closedir(d);
        }
        if (best.empty()) {
            dir_exists = false;
            dir = written;
        } else {
            dir = join(dir, best);
        }
    }
    return dir;
}
} // namespace

char path_separator() {
    return '/';
}

std::string host_path(std::string_view dos_path) {
    std::string path(dos_path);
    for (char& c : path)
        if (c == '\\') c = '/';
    std::size_t cut = path.rfind('/');
    std::string dos_dir = cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
    std::string last = cut == std::string::npos ? path : path.substr(cut + 1);
    if (!cache_valid || dos_dir != cached_dos_dir) {
        std::string root = (!dos_dir.empty() && dos_dir[0] == '/') ? "/" : "";
        cached_host_dir = resolve_below(root, dos_dir);
        cached_dos_dir = dos_dir;
        cache_valid = true;
    }
    if (last.empty()) return cached_host_dir.empty() ? path : cached_host_dir;
    return resolve_below(cached_host_dir, last);
}
