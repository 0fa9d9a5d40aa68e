#include "report/batch_dirs.h"

#include <string_view>

#include "platform/text.h"
#include "report/batch_names.h"

BatchDirs batch_dirs_for(const std::vector<std::string>& specs, Walk walk) {
    BatchDirs dirs;
    dirs.spec_places.resize(specs.size());
    dirs.spec_known.resize(specs.size(), 0);
    if (walk == Walk::below_too) {
        // Each place is resolved when its first file comes.
        dirs.cd = BatchCd::where_objects_lie;
        return dirs;
    }
    // Directories as the host resolves them: "src/" and "SRC\" may be one.
    std::string first;
    for (std::size_t i = 0; i < specs.size(); ++i) {
        dirs.spec_places[i] = directory_place(spec_search_dir(specs[i]));
        dirs.spec_known[i] = 1;
        const DirPlace& p = dirs.spec_places[i];
        if (p.lies == DirLies::missing) continue;
        if (first.empty())
            first = p.identity;
        else if (p.identity != first)
            dirs.cd = BatchCd::where_objects_lie;
    }
    return dirs;
}

namespace {
// The most characters a CD line may name below the directory the batch file
// runs in: DOS's 64, less the drive and the root before them.
constexpr std::size_t max_dos_cd_path = 61;

const BatchDir here;
const BatchDir unwritable{BatchDirKind::unwritable, {}, 0};

const DirPlace& spec_place(BatchDirs& dirs, const FoundFile& found) {
    if (dirs.spec_known[found.spec_index] == 0) {
        dirs.spec_places[found.spec_index] = directory_place(spec_search_dir(found.spec));
        dirs.spec_known[found.spec_index] = 1;
    }
    return dirs.spec_places[found.spec_index];
}

// A batch file run from here cannot reach a directory above it or on
// another drive, nor one DOS cannot name, nor one it cannot tell from a twin.
bool reachable(const DirPlace& place) {
    return (place.lies == DirLies::current || place.lies == DirLies::below) && place.exact &&
           !place.twinned;
}

// The CD path of the directories' names, or unwritable.
BatchDir dir_of_names(const std::vector<std::string>& names) {
    BatchDir dir;
    for (const std::string& name : names) {
        if (!is_dos_directory_name(name)) return unwritable;
        if (!dir.path.empty()) dir.path += '\\';
        dir.path += name;
    }
    // DOS keeps a current directory of at most 64 characters, its drive and
    // root included: a longer CD fails, and the lines after it run elsewhere.
    if (dir.path.size() > max_dos_cd_path) return unwritable;
    dir.depth = names.size();
    dir.kind = names.empty() ? BatchDirKind::current : BatchDirKind::below;
    return dir;
}

BatchDir dir_below(const DirPlace& place, std::string_view below) {
    std::vector<std::string> names;
    for (const std::string& name : place.from_current)
        names.push_back(ascii_upper_copy(name));
    while (!below.empty()) {
        std::size_t cut = below.find(path_separator());
        names.emplace_back(below.substr(0, cut));
        below = cut == std::string_view::npos ? std::string_view() : below.substr(cut + 1);
    }
    return dir_of_names(names);
}
} // namespace

const BatchDir& batch_dir_of(BatchDirs& dirs, const FoundFile& found) {
    if (found.spec_index >= dirs.spec_places.size()) return unwritable;
    if (dirs.cd == BatchCd::never) {
        // The lines stay bare, but DOS would still take a twin for the other.
        const DirPlace& place = spec_place(dirs, found);
        return place.twinned ? unwritable : here;
    }
    if (found.spec_index == dirs.last_spec && found.below == dirs.last_below) return dirs.last;
    dirs.last_spec = found.spec_index;
    dirs.last_below = found.below;
    const DirPlace& place = spec_place(dirs, found);
    if (found.below_fit != NameFit::exact) {
        dirs.last = unwritable;
    } else if (reachable(place)) {
        dirs.last = dir_below(place, found.below);
    } else if (place.lies == DirLies::elsewhere && !found.below.empty()) {
        // Reached through "..", a directory may still lie here or below once
        // the host resolves it: the one the search entered, by its own path.
        DirPlace lies = found_file_place(found.native);
        dirs.last = reachable(lies) ? dir_below(lies, {}) : unwritable;
    } else {
        dirs.last = unwritable;
    }
    return dirs.last;
}
