#include "platform/walk.h"

#include <algorithm>

#include "platform/dos_names.h"
#include "platform/paths.h"
#include "platform/processors.h"
#include "platform/text.h"
#include "platform/walk_plan.h"

namespace {
// Directory descriptors the walk keeps, for its deepest levels: enough that a
// walk seldom opens a level again, few enough that a limit of a dozen open
// files still leaves room for the file scanned and the standard streams.
constexpr std::size_t most_levels_held = 8;

bool is_held(const WalkLevel& level) {
    return level.dir.fd != -1 || !level.dir.native.empty();
}

// Who a listed directory is, when known: a directory opened below another is
// asked only as its descriptor is let go while the walk still stands in it.
bool known(const Listing& listing) {
    return listing.volume != 0 || listing.index != 0;
}

bool same(const HostDir& dir, const Listing& listing) {
    return dir.volume == listing.volume && dir.index == listing.index;
}

void forget(DirWalk& walk, std::size_t at) {
    host_dir_close(walk.levels[at].dir);
    walk.levels[at].dir = HostDir{};
    walk.held.erase(std::find(walk.held.begin(), walk.held.end(), at));
}

// The level stays: who it is is kept, for its opening again and the climb.
void let_go(DirWalk& walk, std::size_t at) {
    WalkLevel& level = walk.levels[at];
    if (!known(level.listing)) {
        host_dir_identify(level.dir);
        level.listing.volume = level.dir.volume;
        level.listing.index = level.dir.index;
    }
    forget(walk, at);
}

// Counts the level as held; the shallowest others are let go past the bound.
void now_held(DirWalk& walk, std::size_t at) {
    walk.held.insert(std::upper_bound(walk.held.begin(), walk.held.end(), at), at);
    while (walk.held.size() > walk.most_held)
        let_go(walk, walk.held.front() != at ? walk.held.front() : walk.held[1]);
}

// Lets go of every descriptor but the one of level `keep`: an open that ran
// out of descriptors may then find one.
void let_go_all_but(DirWalk& walk, std::size_t keep) {
    for (std::size_t i = walk.held.size(); i-- > 0;)
        if (walk.held[i] != keep) let_go(walk, walk.held[i]);
}

// Opens level `at` again, from the nearest level above it still held, or from
// the top's path; only the directory that was listed there will do.
ListOpen open_again(DirWalk& walk, std::size_t at, HostDir& dir, std::string& reason) {
    std::size_t from = at;
    for (std::size_t i = walk.held.size(); i-- > 0;)
        if (walk.held[i] < at) {
            from = walk.held[i];
            break;
        }
    if (from < at)
        return host_dir_open_below(walk.levels[from].dir, native_between(walk, from, at), dir,
                                   reason);
    HostDir top;
    ListOpen opened = walk.base != nullptr
                          ? host_dir_open_below(*walk.base, walk.base_below, top, reason)
                          : host_dir_open(walk.top_native, top, reason);
    const Listing& first = walk.levels.front().listing;
    if (opened == ListOpen::opened && known(first)) host_dir_identify(top);
    if (opened == ListOpen::opened && known(first) && !same(top, first)) opened = ListOpen::missing;
    if (opened != ListOpen::opened || at == 0) {
        dir = top;
        return opened;
    }
    host_dir_done_reading(top);
    opened = host_dir_open_below(top, native_between(walk, 0, at), dir, reason);
    host_dir_close(top);
    return opened;
}

bool hold_level(DirWalk& walk, std::size_t at) {
    WalkLevel& level = walk.levels[at];
    if (is_held(level)) return true;
    HostDir dir;
    std::string reason;
    ListOpen opened = open_again(walk, at, dir, reason);
    if (opened == ListOpen::not_here) {
        let_go_all_but(walk, at);
        opened = open_again(walk, at, dir, reason);
    }
    if (opened != ListOpen::opened) return false;
    host_dir_done_reading(dir);
    // A listing a worker made tells no one: the directory now there, below a
    // level held, will do.
    if (known(level.listing)) host_dir_identify(dir);
    if (known(level.listing) && !same(dir, level.listing)) {
        host_dir_close(dir);
        return false;
    }
    level.dir = std::move(dir);
    now_held(walk, at);
    return true;
}

// What of a listing the walk enters: no excluded directory, none past the
// depth. Dropped only once the twins are marked: a directory the walk does not
// enter still twins a file.
void keep_entered(const DirWalk& walk, std::size_t depth, Listing& listing) {
    if (walk.depth_base + depth >= walk.max_depth) {
        listing.subdirs.clear();
        return;
    }
    if (walk.exclude.empty()) return;
    auto excluded = [&](const Held& h) {
        for (const std::string& pattern : walk.exclude)
            if (dos_name_matches(pattern, listing.name_of(h))) return true;
        return false;
    };
    listing.subdirs.erase(std::remove_if(listing.subdirs.begin(), listing.subdirs.end(), excluded),
                          listing.subdirs.end());
}

ReadProblem problem_of(std::string_view native, const std::string& reason) {
    return {host_shown_path(native), std::string(native), reason};
}
} // namespace

std::size_t levels_to_hold() {
    return std::clamp<std::size_t>(open_file_limit() / 4, 1, most_levels_held);
}

// Lists the top the walk opened into `top` and stands in it.
void stand_in_top(DirWalk& walk, WalkLevel&& top) {
    if (!walk.shape.walking) top.listing.subdirs.clear();
    keep_entered(walk, 0, top.listing);
    top.native_size = walk.native.size();
    walk.levels.push_back(std::move(top));
    now_held(walk, 0);
    plan_entered(walk);
}

bool walk_open(DirWalk& walk, std::string_view dos_dir, ListOpen& opened, ReadProblem& problem) {
    walk_close(walk);
    walk.most_held = levels_to_hold();
    walk.base = nullptr;
    walk.depth_base = 0;
    walk.top_native = host_dir_native(dos_dir);
    walk.native = walk.top_native;
    walk.below.clear();
    WalkLevel top;
    std::string reason;
    opened = host_dir_open(walk.top_native, top.dir, reason);
    if (opened == ListOpen::opened &&
        !read_listing(top.dir, walk.shape, walk.scratch, top.listing)) {
        opened = ListOpen::unreadable;
        reason = top.listing.reason;
    }
    if (opened != ListOpen::opened) {
        host_dir_close(top.dir);
        if (opened == ListOpen::not_here) opened = ListOpen::unreadable;
        if (opened == ListOpen::unreadable) problem = problem_of(walk.top_native, reason);
        return false;
    }
    stand_in_top(walk, std::move(top));
    return true;
}

ListOpen walk_open_below(DirWalk& walk, const HostDir& base, std::string_view below,
                         std::size_t depth) {
    walk_close(walk);
    if (walk.most_held == 0) walk.most_held = levels_to_hold();
    walk.base = &base;
    walk.base_below = below.empty() ? std::string(".") : std::string(below);
    walk.depth_base = depth;
    walk.top_native.clear();
    walk.native.clear();
    walk.below.clear();
    WalkLevel top;
    std::string reason;
    ListOpen opened = host_dir_open_below(base, walk.base_below, top.dir, reason);
    if (opened == ListOpen::opened &&
        !read_listing(top.dir, walk.shape, walk.scratch, top.listing, walk.most_listing_bytes))
        opened = top.listing.opened;
    if (opened != ListOpen::opened) {
        host_dir_close(top.dir);
        return opened;
    }
    stand_in_top(walk, std::move(top));
    return opened;
}

void walk_peek_next(const DirWalk& walk, std::string& native_below, std::size_t& below_size) {
    const std::size_t deepest = walk.levels.size() - 1;
    const WalkLevel& level = walk.levels[deepest];
    const Held& h = level.listing.subdirs[level.next_subdir];
    native_below.clear();
    if (deepest > 0) native_below = native_between(walk, 0, deepest);
    host_path_append(native_below, level.listing.native_of(h));
    below_size = walk.below.size() + (walk.below.empty() ? 0 : 1) + h.size;
}

void walk_pass_next(DirWalk& walk) {
    ++walk.levels.back().next_subdir;
}

bool walk_has_subdir(const DirWalk& walk) {
    const WalkLevel& deepest = walk.levels.back();
    return deepest.next_subdir < deepest.listing.subdirs.size();
}

// Lists the deepest level's subdirectory `name` into `sub` on this thread,
// from the level's descriptor.
// A listing a worker made has no one to be checked against: a directory of
// it is opened from the nearest level above held, in one call rather than two.
ListOpen list_here(DirWalk& walk, const std::string& name, WalkLevel& sub, std::string& reason) {
    const std::size_t parent = walk.levels.size() - 1;
    const bool from_above =
        !is_held(walk.levels[parent]) && !known(walk.levels[parent].listing) && !walk.held.empty();
    const std::size_t from = from_above ? walk.held.back() : parent;
    if (!from_above && !hold_level(walk, parent)) return ListOpen::missing;
    const std::string_view path =
        from_above ? native_between(walk, from, parent + 1, sub.name_at) : std::string_view(name);
    ListOpen opened = host_dir_open_below(walk.levels[from].dir, path, sub.dir, reason);
    if (opened == ListOpen::not_here) {
        let_go_all_but(walk, from);
        opened = host_dir_open_below(walk.levels[from].dir, path, sub.dir, reason);
    }
    if (opened == ListOpen::opened &&
        !read_listing(sub.dir, walk.shape, walk.scratch, sub.listing, walk.most_listing_bytes)) {
        opened = sub.listing.opened;
        reason = sub.listing.reason;
    }
    return opened;
}

ListOpen walk_enter_next(DirWalk& walk, ReadProblem& problem) {
    const std::size_t parent = walk.levels.size() - 1;
    const std::size_t j = walk.levels[parent].next_subdir++;
    const Held h = walk.levels[parent].listing.subdirs[j];
    WalkLevel sub;
    const std::string name(walk.levels[parent].listing.native_of(h));
    host_path_append(walk.native, name);
    sub.name_at = walk.native.size() - name.size();
    sub.native_size = walk.native.size();
    sub.below_size = walk.below.size();
    std::string reason;
    ListOpen opened = ListOpen::opened;
    std::string below;
    if (!walk.ahead.slots.empty()) below = native_between(walk, 0, parent + 1, sub.name_at);
    if (ahead_take(walk.ahead, parent, j, below, sub.listing)) {
        opened = sub.listing.opened;
        reason = sub.listing.reason;
    } else {
        opened = list_here(walk, name, sub, reason);
    }
    if (opened != ListOpen::opened) {
        if (opened != ListOpen::missing) problem = problem_of(walk.native, reason);
        host_dir_close(sub.dir);
        walk.native.resize(walk.levels[parent].native_size);
        return opened;
    }
    keep_entered(walk, parent + 1, sub.listing);
    const WalkLevel& above = walk.levels[parent];
    sub.below_fit = h.fit == NameFit::best_fit ? NameFit::best_fit : above.below_fit;
    sub.twin = h.twin == CaseTwin::twinned ? h.twin : above.twin;
    if (!walk.below.empty()) walk.below += path_separator();
    walk.below += ascii_upper_copy(above.listing.name_of(h));
    const bool held = is_held(sub);
    walk.levels.push_back(std::move(sub));
    if (held) now_held(walk, parent + 1);
    plan_entered(walk);
    return opened;
}

void walk_leave(DirWalk& walk) {
    const std::size_t deepest = walk.levels.size() - 1;
    WalkLevel& level = walk.levels[deepest];
    // Climbing back costs one open a level: time stays linear in the depth.
    // Only to a directory known: the climb must not leave the tree.
    if (deepest > 0 && level.dir.fd != -1 && !is_held(walk.levels[deepest - 1]) &&
        known(walk.levels[deepest - 1].listing)) {
        WalkLevel& above = walk.levels[deepest - 1];
        HostDir who;
        who.volume = above.listing.volume;
        who.index = above.listing.index;
        HostDir dir;
        if (host_dir_open_above(level.dir, who, dir)) {
            above.dir = std::move(dir);
            now_held(walk, deepest - 1);
        }
    }
    if (is_held(level)) forget(walk, deepest);
    if (!walk.ahead.pending.empty() && walk.ahead.pending.back() == deepest)
        walk.ahead.pending.pop_back();
    if (!walk.ahead.prefetched.empty()) {
        std::string below(deepest > 0 ? native_between(walk, 0, deepest) : std::string_view());
        if (!below.empty()) host_path_append(below, "");
        ahead_drop_below(walk.ahead, below);
    }
    walk.below.resize(level.below_size);
    walk.native.resize(deepest > 0 ? walk.levels[deepest - 1].native_size : 0);
    walk.levels.pop_back();
    // Out of its top, the walk has no job left in flight: they read its shape.
    if (walk.levels.empty())
        ahead_end(walk.ahead);
    else if (!walk.ahead.slots.empty())
        plan_ahead(walk);
}

const HostDir* walk_deepest_dir(DirWalk& walk) {
    const std::size_t deepest = walk.levels.size() - 1;
    return hold_level(walk, deepest) ? &walk.levels[deepest].dir : nullptr;
}

void walk_use_queue(DirWalk& walk, WorkQueue* queue, void (*list)(void* slot, WorkerSpace& space)) {
    walk_close(walk);
    ahead_prepare(walk.ahead, queue, list);
}

void walk_close(DirWalk& walk) {
    ahead_end(walk.ahead);
    for (std::size_t at : walk.held)
        host_dir_close(walk.levels[at].dir);
    walk.held.clear();
    walk.levels.clear();
}
