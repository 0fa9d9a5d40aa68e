#include "driver/found_files.h"

#include "driver/run_status.h"
#include "platform/spec_parts.h"
#include "report/diagnostics.h"

namespace {
void grow_to(FoundTally& tally, std::size_t spec_index) {
    if (tally.matched.size() <= spec_index) {
        tally.matched.resize(spec_index + 1, 0);
        tally.read_only.resize(spec_index + 1, 0);
    }
}

// Only the name part's wildcards excuse a match of nothing: a directory part
// that is not there (a typo, "scr/*.OBJ") checked nothing and must be told.
bool may_match_nothing(std::string_view spec) {
    const std::string dir = spec_search_dir(spec);
    if (spec.substr(dir.size()).find_first_of("*?") == std::string_view::npos) return false;
    return dir.empty() || host_directory_exists(dir);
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
        mark_not_all_checked();
    } else {
        // A pattern that matches nothing is no mistake; a name is.
        for (std::size_t i = 0; i < specs.size(); ++i) {
            if (may_match_nothing(specs[i]) || (i < tally.matched.size() && tally.matched[i] != 0))
                continue;
            tell_no_match(specs[i], i < tally.read_only.size() ? tally.read_only[i] : 0);
            mark_not_all_checked();
        }
    }
    // A read-only tree (a copy off a CD) must not look like one without objects.
    if (read_only > 0) {
        tell_read_only(read_only);
        mark_not_all_checked();
    }
}
