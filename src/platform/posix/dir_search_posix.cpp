#include <dirent.h>
#include <sys/stat.h>

#include "platform/dir_search.h"
#include "platform/posix/host_paths.h"

namespace {
struct Search {
    std::vector<std::string> specs;
    std::size_t next_spec = 0;
    DIR* dir = nullptr;
    std::string host_dir; // as host_path gives it; empty for the current directory
    std::string pattern;
};
Search search;

void close_dir() {
    if (search.dir != nullptr) closedir(search.dir);
    search.dir = nullptr;
}

bool open_next_spec() {
    while (search.next_spec < search.specs.size()) {
        std::string spec = search.specs[search.next_spec++];
        for (char& c : spec)
            if (c == '\\') c = '/';
        std::size_t cut = spec.rfind('/');
        std::string dos_dir = cut == std::string::npos ? "" : spec.substr(0, cut + 1);
        search.pattern = cut == std::string::npos ? spec : spec.substr(cut + 1);
        if (search.pattern.empty()) continue;
        search.host_dir = dos_dir.empty() ? "" : host_path(dos_dir);
        search.dir = opendir(search.host_dir.empty() ? "." : search.host_dir.c_str());
        if (search.dir != nullptr) return true;
    }
    return false;
}

// DOS gives out only ordinary files: no directory, device, hidden or read-only one.
bool ordinary_writable_file(const std::string& name) {
    if (name.empty() || name[0] == '.') return false;
    std::string path = search.host_dir.empty()         ? name
                       : search.host_dir.back() == '/' ? search.host_dir + name
                                                       : search.host_dir + "/" + name;
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return false;
    return S_ISREG(st.st_mode) && (st.st_mode & S_IWUSR) != 0;
}

std::string next_name() {
    while (search.dir != nullptr || open_next_spec()) {
        while (dirent* e = readdir(search.dir)) {
            std::string name = e->d_name;
            if (!dos_name_matches(search.pattern, name) || !ordinary_writable_file(name)) continue;
            std::string upper = dos_upper_name(name);
            note_found_entry(search.host_dir, upper, name);
            return upper;
        }
        close_dir();
    }
    return {};
}
} // namespace

std::string find_first_file(std::string_view spec_list, int) {
    close_dir();
    search = Search{};
    search.specs = split_spec_list(spec_list);
    return next_name();
}

std::string find_next_file() {
    return next_name();
}
