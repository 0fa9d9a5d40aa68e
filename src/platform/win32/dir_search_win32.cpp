#include <windows.h>

#include "platform/dir_search.h"

namespace {
struct Search {
    std::vector<std::string> specs;
    std::size_t next_spec = 0;
    HANDLE find = INVALID_HANDLE_VALUE;
    WIN32_FIND_DATAA data{};
    bool have_data = false;
    std::string pattern;
};
Search search;

void close_find() {
    if (search.find != INVALID_HANDLE_VALUE) FindClose(search.find);
    search.find = INVALID_HANDLE_VALUE;
    search.have_data = false;
}

// Every entry of the directory that a file specification names is listed and held against the
// pattern by the DOS rules, so short-name aliases never widen a match.
bool open_next_spec() {
    while (search.next_spec < search.specs.size()) {
        const std::string& spec = search.specs[search.next_spec++];
        std::size_t cut = spec.find_last_of("\\/:");
        std::string dir = cut == std::string::npos ? "" : spec.substr(0, cut + 1);
        search.pattern = cut == std::string::npos ? spec : spec.substr(cut + 1);
        if (search.pattern.empty()) continue;
        search.find = FindFirstFileA((dir + "*").c_str(), &search.data);
        if (search.find != INVALID_HANDLE_VALUE) {
            search.have_data = true;
            return true;
        }
    }
    return false;
}

constexpr DWORD passed_over = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                              FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_DIRECTORY |
                              FILE_ATTRIBUTE_DEVICE;

std::string next_name() {
    while (search.find != INVALID_HANDLE_VALUE || open_next_spec()) {
        while (search.have_data) {
            WIN32_FIND_DATAA d = search.data;
            search.have_data = FindNextFileA(search.find, &search.data) != 0;
            std::string name = d.cFileName;
            if ((d.dwFileAttributes & passed_over) != 0 || !dos_name_matches(search.pattern, name))
                continue;
            return dos_upper_name(name);
        }
        close_find();
    }
    return {};
}
} // namespace

std::string find_first_file(std::string_view spec_list, int) {
    close_find();
    search = Search{};
    search.specs = split_spec_list(spec_list);
    return next_name();
}

std::string find_next_file() {
    return next_name();
}
