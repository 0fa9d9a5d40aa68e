#include "platform/posix/host_paths.h"

#include <cstdlib>
#include <dirent.h>
#include <sys/stat.h>
#include <unordered_map>
#include <vector>

#include "platform/dos_names.h"
#include "platform/paths.h"
#include "platform/text.h"

namespace {
std::string cached_dos_dir;
std::string cached_host_dir;
bool cache_valid = false;

std::string join(const std::string& dir, std::string_view name) {
    // An empty dir stands for the current directory; a slash added here would make the path
    // absolute.
    if (dir.empty()) return std::string(name);
    if (dir.back() == '/') return dir + std::string(name);
    return dir + "/" + std::string(name);
}

// A name not spelt as on disk is looked up in its directory's listing; a long
// list of such names (directories that are not there) would list one large
// directory once per name. The last directory listed is kept, by the capitals
// of its names: one listing per directory in turn.
struct ListedNames {
    bool valid = false;
    std::string dir;
    std::unordered_map<std::string, std::string> least; // capitals -> the least name of them
};
ListedNames listed;

std::string capitals(std::string_view name) {
    std::string key(name);
    for (char& c : key)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return key;
}

// The entry of `dir` that equals `name` but for case, the least of its twins;
// empty with none.
std::string listed_name(const std::string& dir, std::string_view name) {
    if (!listed.valid || listed.dir != dir) {
        listed.least.clear();
        listed.valid = false;
        if (DIR* d = opendir(dir.empty() ? "." : dir.c_str())) {
            while (dirent* e = readdir(d)) {
                const std::string_view entry = e->d_name;
                auto [at, added] = listed.least.try_emplace(capitals(entry), entry);
                if (!added && entry < at->second) at->second = std::string(entry);
            }
            closedir(d);
            listed.valid = true;
            listed.dir = dir;
        }
    }
    const auto at = listed.least.find(capitals(name));
    return at == listed.least.end() ? std::string() : at->second;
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
        std::string best = listed_name(dir, comp);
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
    // The slash stays with the directory part: "\SRC\a.obj" splits into "/SRC/" and "a.obj", so a
    // root path keeps its leading slash.
    std::string dos_dir = cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
    std::string last = cut == std::string::npos ? path : path.substr(cut + 1);
    if (!cache_valid || dos_dir != cached_dos_dir) {
        std::string root = (!dos_dir.empty() && dos_dir[0] == '/') ? "/" : "";
        cached_host_dir = resolve_below(root, dos_dir);
        cached_dos_dir = dos_dir;
        cache_valid = true;
    }
    // The path ended in a slash or was empty: "SRC\" gives "SRC", and an empty path stays empty.
    if (last.empty()) return cached_host_dir.empty() ? path : cached_host_dir;
    return resolve_below(cached_host_dir, last);
}

namespace {
// The path with every link and "." or ".." resolved; empty when it names no directory.
std::string resolved_directory(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return {};
    char* real = realpath(path.c_str(), nullptr);
    if (real == nullptr) return {};
    std::string out(real);
    std::free(real);
    return out;
}

// True when the directory holds an entry other than `name` that equals it
// but for case.
bool holds_twin(const std::string& dir, std::string_view name) {
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) return false;
    bool twin = false;
    while (dirent* e = readdir(d)) {
        std::string_view other = e->d_name;
        twin = twin || (other != name && same_dos_name(other, name));
    }
    closedir(d);
    return twin;
}

DirPlace place_of(const std::string& host) {
    DirPlace place;
    place.identity = resolved_directory(host.empty() ? "." : host);
    if (place.identity.empty()) return place;
    const std::string current = resolved_directory(".");
    if (place.identity == current) {
        place.lies = DirLies::current;
        return place;
    }
    std::string prefix = current.empty() || current.back() == '/' ? current : current + "/";
    if (current.empty() || place.identity.compare(0, prefix.size(), prefix) != 0) {
        place.lies = DirLies::elsewhere;
        return place;
    }
    place.lies = DirLies::below;
    std::string_view rest = std::string_view(place.identity).substr(prefix.size());
    std::string dir = current;
    while (!rest.empty()) {
        std::size_t cut = rest.find('/');
        place.from_current.emplace_back(rest.substr(0, cut));
        rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
        place.twinned = place.twinned || holds_twin(dir, place.from_current.back());
        dir = join(dir, place.from_current.back());
    }
    return place;
}
} // namespace

DirPlace directory_place(std::string_view dos_dir) {
    return place_of(dos_dir.empty() ? std::string(".") : host_path(dos_dir));
}

DirPlace found_file_place(std::string_view native_file) {
    const std::size_t cut = native_file.rfind('/');
    return place_of(cut == std::string_view::npos ? std::string(".")
                                                  : std::string(native_file.substr(0, cut + 1)));
}

HostNameBytes host_name_bytes() {
    return HostNameBytes::host_own;
}
