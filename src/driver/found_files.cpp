#include "driver/found_files.h"

#include "report/diagnostics.h"

namespace {
void grow_to(FoundTally& tally, std::size_t spec_index) {
    if (tally.matched.size() <= spec_index) {
        tally.matched.resize(spec_index + 1, 0);
        tally.read_only.resize(spec_index + 1, 0);
    }
}

bool has_wildcards(std::string_view spec) {
    return spec.find_first_of("*?") != std::string_view::npos;
}
} // namespace

void tally_found(FoundTally& tally, std::size_t spec_index) {
    grow_to(tally, spec_index);
    tally.matched[spec_index] = 1;
}

void tally_read_only(FoundTally& tally, std::size_t spec_index) {
    grow_to(tally, spec_index);
    ++tally.read_only[spec_index];
}

void tell_tally(const FoundTally& tally, std::string_view file_spec,
                const std::vector<std::string>& specs) {
    std::int64_t read_only = 0;
    bool any = false;
    for (std::size_t i = 0; i < tally.matched.size(); ++i) {
        any = any || tally.matched[i] != 0;
        read_only += tally.read_only[i];
    }
    if (!any) {
        // A typo in a file name should not pass in silence.
        tell_no_match(file_spec, read_only);
    } else {
        // A pattern with wildcards that matches nothing is no mistake; a name is.
        for (std::size_t i = 0; i < specs.size(); ++i) {
            if (has_wildcards(specs[i]) || (i < tally.matched.size() && tally.matched[i] != 0))
                continue;
            tell_no_match(specs[i], i < tally.read_only.size() ? tally.read_only[i] : 0);
        }
    }
    // A read-only tree (a copy off a CD) must not look like one without objects.
    if (read_only > 0) tell_read_only(read_only);
}

BatchPlaces batch_places_for(const std::vector<std::string>& specs, Walk walk) {
    BatchPlaces places;
    places.spec_places.resize(specs.size());
    places.spec_known.resize(specs.size(), 0);
    places.by_place = walk == Walk::below_too;
    // Directories as the host resolves them: "src/" and "SRC\" may be one.
    std::string first;
    for (std::size_t i = 0; i < specs.size() && !places.by_place; ++i) {
        places.spec_places[i] = directory_place(spec_search_dir(specs[i]));
        places.spec_known[i] = 1;
        const DirPlace& p = places.spec_places[i];
        if (p.lies == DirLies::missing) continue;
        if (first.empty())
            first = p.identity;
        else if (p.identity != first)
            places.by_place = true;
    }
    return places;
}

namespace {
// The most characters a CD line may name below the directory the batch file
// runs in: DOS's 64, less the drive and the root before them.
constexpr std::size_t max_dos_cd_path = 61;
} // namespace

const BatchDir& batch_dir_of(BatchPlaces& places, const FoundFile& found) {
    static const BatchDir here;
    if (!places.by_place) return here;
    if (found.spec_index == places.last_spec && found.below == places.last_below)
        return places.last;
    places.last_spec = found.spec_index;
    places.last_below = found.below;
    BatchDir& dir = places.last;
    dir = BatchDir{};
    if (found.spec_index >= places.spec_places.size()) {
        dir.kind = BatchDirKind::unwritable;
        return dir;
    }
    if (places.spec_known[found.spec_index] == 0) {
        places.spec_places[found.spec_index] = directory_place(spec_search_dir(found.spec));
        places.spec_known[found.spec_index] = 1;
    }
    const DirPlace& place = places.spec_places[found.spec_index];
    // A batch file run from here cannot reach a directory above it or on
    // another drive, nor one DOS cannot name.
    if ((place.lies != DirLies::current && place.lies != DirLies::below) || !place.exact ||
        found.below_fit != NameFit::exact) {
        dir.kind = BatchDirKind::unwritable;
        return dir;
    }
    std::vector<std::string> names;
    for (const std::string& name : place.from_current)
        names.push_back(dos_upper_name(name));
    std::string_view below = found.below;
    while (!below.empty()) {
        std::size_t cut = below.find(path_separator());
        names.emplace_back(below.substr(0, cut));
        below = cut == std::string_view::npos ? std::string_view() : below.substr(cut + 1);
    }
    for (const std::string& name : names) {
        if (!is_dos_directory_name(name)) {
            dir = BatchDir{BatchDirKind::unwritable, {}, 0};
            return dir;
        }
        if (!dir.path.empty()) dir.path += '\\';
        dir.path += name;
    }
    // DOS keeps a current directory of at most 64 characters, its drive and
    // root included: a longer CD fails, and the lines after it run elsewhere.
    if (dir.path.size() > max_dos_cd_path) {
        dir = BatchDir{BatchDirKind::unwritable, {}, 0};
        return dir;
    }
    dir.depth = names.size();
    dir.kind = names.empty() ? BatchDirKind::current : BatchDirKind::below;
    return dir;
}
