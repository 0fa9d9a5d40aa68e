#include "platform/dir_list.h"

#include <algorithm>

#include "platform/dos_names.h"
#include "platform/text.h"

namespace {
// Below this many entries a listing is sorted by its names alone: the keys'
// table is an allocation and a copy that only a large listing pays back
// (20,000 objects sorted in 1.3 ms by keys against 3.2 ms by names).
constexpr std::size_t keyed_sort_from = 64;

void hold(Listing& listing, std::vector<Held>& into, const HostEntry& e, EntryType type,
          std::size_t pattern) {
    Held h;
    h.pattern = static_cast<std::uint32_t>(pattern);
    h.at = static_cast<std::uint32_t>(listing.names.size());
    h.size = static_cast<std::uint32_t>(e.name.size());
    h.native_size = static_cast<std::uint32_t>(e.native_name.size());
    h.type = type;
    h.fit = e.fit;
    listing.names += e.name;
    listing.names += e.native_name;
    into.push_back(h);
}

// The names' bits of dos_name_bit: a name whose bit is not among them has no
// twin there, without a search (those searches were 1% of one thread's time
// on the bench's tree of small directories).
std::uint64_t bits_of(const Listing& listing, const std::vector<Held>& held) {
    std::uint64_t bits = 0;
    for (const Held& h : held)
        bits |= dos_name_bit(listing.name_of(h));
    return bits;
}

// Sorted, names equal in the DOS view lie side by side; an entry held once
// per pattern it matched is no twin of itself, so a run of equal DOS names is
// twinned only when its own names differ. A file and a directory may be twins
// too.
void mark_case_twins(Listing& listing) {
    for (std::vector<Held>* held : {&listing.files, &listing.subdirs}) {
        std::vector<Held>& list = *held;
        for (std::size_t i = 0, run = 0; i < list.size(); i = run) {
            std::string_view first = listing.name_of(list[i]);
            bool twins = false;
            for (run = i + 1; run < list.size() && same_dos_name(listing.name_of(list[run]), first);
                 ++run)
                twins = twins || listing.name_of(list[run]) != first;
            for (std::size_t k = i; twins && k < run; ++k)
                list[k].twin = CaseTwin::twinned;
        }
    }
    auto by_dos_name = [&listing](const Held& h, std::string_view name) {
        std::string_view own = listing.name_of(h);
        return !same_dos_name(own, name) && dos_order_before(own, name);
    };
    const std::uint64_t dir_bits = bits_of(listing, listing.subdirs);
    for (Held& file : listing.files) {
        if ((dir_bits & dos_name_bit(listing.name_of(file))) == 0) continue;
        auto dir = std::lower_bound(listing.subdirs.begin(), listing.subdirs.end(),
                                    listing.name_of(file), by_dos_name);
        if (dir == listing.subdirs.end() ||
            !same_dos_name(listing.name_of(*dir), listing.name_of(file)))
            continue;
        file.twin = CaseTwin::twinned;
        dir->twin = CaseTwin::twinned;
    }
}
// The entries a listing does not keep (a file no pattern matches, a link, a
// device, a directory the run does not walk) still share DOS's one name
// space: each kept entry whose DOS-view name one of them has is a twin too.
// `unkept` holds their names, each ended by a '/', which no name holds.
void mark_unkept_twins(Listing& listing, std::string_view unkept) {
    if (listing.files.empty() && listing.subdirs.empty()) return;
    auto by_dos_name = [&listing](const Held& h, std::string_view name) {
        std::string_view own = listing.name_of(h);
        return !same_dos_name(own, name) && dos_order_before(own, name);
    };
    const std::uint64_t kept_bits =
        bits_of(listing, listing.files) | bits_of(listing, listing.subdirs);
    for (std::size_t at = 0, end; at < unkept.size(); at = end + 1) {
        end = unkept.find('/', at);
        const std::string_view name = unkept.substr(at, end - at);
        if ((kept_bits & dos_name_bit(name)) == 0) continue;
        for (std::vector<Held>* list : {&listing.files, &listing.subdirs})
            for (auto it = std::lower_bound(list->begin(), list->end(), name, by_dos_name);
                 it != list->end() && same_dos_name(listing.name_of(*it), name); ++it)
                it->twin = CaseTwin::twinned;
    }
}

// The DOS order, an entry held for several patterns in their order. A large
// directory is sorted by the names' keys, the names looked at only where the
// keys are equal: 20,000 objects sorted in 1.3 ms against 3.2 ms by names.
void sort_in_dos_order(const Listing& listing, std::vector<Held>& held) {
    auto before = [&listing](const Held& a, const Held& b) {
        std::string_view x = listing.name_of(a), y = listing.name_of(b);
        return x != y ? dos_order_before(x, y) : a.pattern < b.pattern;
    };
    if (held.size() < keyed_sort_from) {
        std::sort(held.begin(), held.end(), before);
        return;
    }
    struct Keyed {
        std::uint64_t key;
        std::uint32_t at;
    };
    std::vector<Keyed> keyed(held.size());
    for (std::size_t i = 0; i < held.size(); ++i)
        keyed[i] = Keyed{dos_order_key(listing.name_of(held[i])), static_cast<std::uint32_t>(i)};
    std::sort(keyed.begin(), keyed.end(), [&](const Keyed& a, const Keyed& b) {
        return a.key != b.key ? a.key < b.key : before(held[a.at], held[b.at]);
    });
    std::vector<Held> sorted;
    sorted.reserve(held.size());
    for (const Keyed& k : keyed)
        sorted.push_back(held[k.at]);
    held.swap(sorted);
}

// Holds the entry once for each pattern it matches. A pattern without
// wildcards is the entry's own DOS-view name, or, for an entry without a '.',
// that name and a '.'.
void hold_matches(const WalkShape& shape, const HostEntry& e, Listing& into) {
    if (!shape.literal.empty()) {
        std::string key = ascii_upper_copy(e.name);
        for (int pass = 0; pass < 2; ++pass) {
            auto [from, to] = shape.literal.equal_range(key);
            for (auto it = from; it != to; ++it)
                hold(into, into.files, e, e.type, it->second);
            if (key.find('.') != std::string::npos) break;
            key += '.';
        }
    }
    for (std::uint32_t p : shape.wild)
        if (dos_name_matches(shape.patterns[p], e.name)) hold(into, into.files, e, e.type, p);
}
} // namespace

void index_patterns(WalkShape& shape) {
    shape.literal.clear();
    shape.wild.clear();
    for (std::size_t p = 0; p < shape.patterns.size(); ++p) {
        const std::string& pattern = shape.patterns[p];
        if (pattern.find_first_of("*?") == std::string::npos)
            shape.literal.emplace(ascii_upper_copy(pattern), static_cast<std::uint32_t>(p));
        else
            shape.wild.push_back(static_cast<std::uint32_t>(p));
    }
}

void entry_of(const Listing& listing, const Held& h, HostEntry& e) {
    e.name.assign(listing.names, h.at, h.size);
    e.native_name.assign(listing.names, h.at + h.size, h.native_size);
    e.type = h.type;
    e.fit = h.fit;
}

bool read_listing(HostDir& dir, const WalkShape& shape, HostEntry& scratch, Listing& into,
                  std::size_t most_bytes) {
    into.opened = ListOpen::opened;
    into.reason.clear();
    into.names.clear();
    into.files.clear();
    into.subdirs.clear();
    into.volume = dir.volume;
    into.index = dir.index;
    HostEntry& e = scratch;
    std::string unkept;
    auto leave = [&unkept](const HostEntry& left) { (unkept += left.name) += '/'; };
    while (host_dir_next(dir, e, into.reason)) {
        // The names left out, kept for their case twins, count too: a directory
        // of thousands of names that match nothing holds them all there.
        if (into.bytes() + unkept.capacity() > most_bytes) {
            host_dir_done_reading(dir);
            into = Listing{};
            into.opened = ListOpen::not_here;
            return false;
        }
        if (e.type == EntryType::skipped) {
            leave(e);
        } else if (e.type == EntryType::directory ||
                   (shape.walking && e.type == EntryType::unknown && host_is_directory(dir, e))) {
            if (shape.walking)
                hold(into, into.subdirs, e, EntryType::directory, 0);
            else
                leave(e);
        } else {
            const std::size_t kept = into.files.size();
            hold_matches(shape, e, into);
            if (into.files.size() == kept) leave(e);
        }
    }
    host_dir_done_reading(dir);
    if (!into.reason.empty()) {
        into.opened = ListOpen::unreadable;
        return false;
    }
    sort_in_dos_order(into, into.files);
    sort_in_dos_order(into, into.subdirs);
    mark_case_twins(into);
    mark_unkept_twins(into, unkept);
    if (shape.by_pattern)
        std::stable_sort(into.files.begin(), into.files.end(),
                         [](const Held& a, const Held& b) { return a.pattern < b.pattern; });
    return true;
}
