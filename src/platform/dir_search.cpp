#include "platform/dir_search.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>

#include "platform/dir_search_host.h"
#include "platform/paths.h"
#include "platform/text.h"

namespace {
void add_words(std::string_view piece, std::vector<std::string>& specs) {
    std::size_t i = 0;
    while (i < piece.size()) {
        std::size_t j = piece.find(' ', i);
        if (j == std::string_view::npos) j = piece.size();
        if (j > i) specs.emplace_back(piece.substr(i, j - i));
        i = j + 1;
    }
}

std::string_view trim_blanks(std::string_view piece) {
    while (!piece.empty() && piece.front() == ' ')
        piece.remove_prefix(1);
    while (!piece.empty() && piece.back() == ' ')
        piece.remove_suffix(1);
    return piece;
}
} // namespace

std::vector<std::string> split_spec_list(std::string_view spec_list, const DirExists& dir_exists) {
    std::vector<std::string> specs;
    std::size_t i = 0;
    while (i <= spec_list.size()) {
        std::size_t j = spec_list.find_first_of(";,", i);
        if (j == std::string_view::npos) j = spec_list.size();
        std::string_view piece = trim_blanks(spec_list.substr(i, j - i));
        // DOS names hold no blanks, host directories do: a piece whose
        // directory has a blank and exists is one pattern.
        std::size_t sep = piece.find_last_of("\\/");
        if (sep != std::string_view::npos && piece.substr(0, sep).find(' ') != std::string::npos &&
            dir_exists && dir_exists(piece.substr(0, sep)))
            specs.emplace_back(piece);
        else
            add_words(piece, specs);
        i = j + 1;
    }
    return specs;
}

namespace {
// An entry kept from a listing: its names lie in the listing's one text, so a
// large directory costs a few bytes an entry beyond its names.
struct Held {
    std::uint32_t at = 0;
    std::uint32_t size = 0;
    std::uint32_t native_size = 0; // its native name follows the name, when it has one
    std::uint32_t pattern = 0;     // which of the walk's patterns it matched
    EntryType type = EntryType::file;
    NameFit fit = NameFit::exact;
    CaseTwin twin = CaseTwin::none;
};

// One directory read whole and sorted: the entries that match and, when the
// walk goes below, the directories to enter, each in directory order.
struct Listing {
    ListOpen opened = ListOpen::opened;
    std::string problem; // unreadable: its path, ": " and the host's reason
    std::string names;
    std::vector<Held> files;
    std::vector<Held> subdirs;

    std::string_view name_of(const Held& h) const { return {names.data() + h.at, h.size}; }
    std::string_view native_of(const Held& h) const {
        return h.native_size == 0 ? name_of(h)
                                  : std::string_view(names.data() + h.at + h.size, h.native_size);
    }
    std::size_t bytes() const {
        return names.capacity() + (files.capacity() + subdirs.capacity()) * sizeof(Held);
    }
};

// What a walk looks for in each of its directories, and where it may go.
struct WalkShape {
    bool walking = false;
    std::vector<std::string> patterns;
    std::vector<std::string> exclude; // subdirectory names never entered, DOS wildcards
    std::size_t max_depth = no_depth_limit;
};

// The one rule of where a walk goes beyond the host's own: a subdirectory
// `depth` levels below its pattern's directory is entered only within the
// depth asked for and when no excluded name matches its DOS-view name.
bool may_enter(const WalkShape& shape, std::string_view name, std::size_t depth) {
    if (depth > shape.max_depth) return false;
    for (const std::string& excluded : shape.exclude)
        if (dos_name_matches(excluded, name)) return false;
    return true;
}

void hold(Listing& listing, std::vector<Held>& into, const HostEntry& e, EntryType type,
          std::size_t pattern = 0) {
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

void entry_of(const Listing& listing, const Held& h, HostEntry& e) {
    e.name.assign(listing.names, h.at, h.size);
    e.native_name.assign(listing.names, h.at + h.size, h.native_size);
    e.type = h.type;
    e.fit = h.fit;
}

bool same_dos_name(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (ascii_upper(a[i]) != ascii_upper(b[i])) return false;
    return true;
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
    for (Held& file : listing.files) {
        auto dir = std::lower_bound(listing.subdirs.begin(), listing.subdirs.end(),
                                    listing.name_of(file), by_dos_name);
        if (dir == listing.subdirs.end() ||
            !same_dos_name(listing.name_of(*dir), listing.name_of(file)))
            continue;
        file.twin = CaseTwin::twinned;
        dir->twin = CaseTwin::twinned;
    }
}

// Reads the whole of an open directory, `depth` levels below its pattern's
// own, into `into`, on whichever thread holds it; `e` is that thread's entry,
// its strings reused.
bool read_listing(HostDir& dir, const WalkShape& shape, std::size_t depth, HostEntry& e,
                  Listing& into) {
    std::string& problem = into.problem;
    while (host_dir_next(dir, e, problem)) {
        if (e.type == EntryType::skipped) continue;
        if (e.type == EntryType::directory ||
            (shape.walking && e.type == EntryType::unknown && host_is_directory(dir, e))) {
            if (shape.walking) hold(into, into.subdirs, e, EntryType::directory);
            continue;
        }
        for (std::size_t p = 0; p < shape.patterns.size(); ++p)
            if (dos_name_matches(shape.patterns[p], e.name)) hold(into, into.files, e, e.type, p);
    }
    host_dir_done_reading(dir);
    if (!problem.empty()) {
        into.opened = ListOpen::unreadable;
        return false;
    }
    auto before = [&into](const Held& a, const Held& b) {
        std::string_view x = into.name_of(a), y = into.name_of(b);
        return x != y ? dos_order_before(x, y) : a.pattern < b.pattern;
    };
    std::sort(into.files.begin(), into.files.end(), before);
    std::sort(into.subdirs.begin(), into.subdirs.end(), before);
    mark_case_twins(into);
    // Dropped only now: a directory the walk does not enter still twins a file.
    std::erase_if(into.subdirs,
                  [&](const Held& h) { return !may_enter(shape, into.name_of(h), depth + 1); });
    return true;
}

// Directories may be read ahead of the walk on other threads, in the walk's
// order: the next `window_dirs` directories the walk will enter are asked for,
// and read nearest first: enough to keep a processor each busy while the walk
// gives out a few files a directory. Those asked for once and left behind by
// nearer ones wait their turn; no more are asked for while `most_dirs_ahead`
// directories or `most_bytes_ahead` bytes of their listings are held ahead of
// the walk, so memory stays flat in the size of the tree.
constexpr std::size_t window_dirs = 64;
constexpr std::size_t most_dirs_ahead = 256;
constexpr std::size_t most_bytes_ahead = 1024 * 1024;
// Threads that read for the walk at once: a directory takes a few times
// longer to read than to give out.
constexpr std::size_t most_on_duty = 6;
// How long a thread on duty waits for the walk to ask for more, before it
// goes back to the files.
constexpr auto duty_wait = std::chrono::microseconds(50);

enum class DirState : unsigned char {
    wanted,   // asked for, not yet taken by a thread
    reading,  // a thread reads it
    ready,    // read: its listing holds what the reading found
    for_main, // the thread could not open it: the walk's own thread reads it in its turn
};

// A directory of a walk read ahead, or one the walk stands in. Made, planned
// and freed by the walk's thread; a reader that takes it writes its listing
// and kids, then tells it ready, and touches it no more.
struct Node {
    std::string below;                // its native path under the walk's directory
    std::vector<std::uint32_t> place; // its kid's index at each level: the walk's order
    HostDir dir;                      // closed once read; its path
    Listing listing;
    std::vector<Node*> kids; // one a directory to enter, null until asked for
    std::size_t bytes = 0;   // what its listing holds
    std::atomic<DirState> state{DirState::wanted};
    std::size_t next_kid = 0; // for one the walk stands in: the kids it has entered
    // For one ahead of the walk, the plan's: read, with every directory below
    // it asked for and read; then `size` directories in all.
    bool complete = false;
    std::size_t size = 1;
};

// The directory the walk enters later, for a heap whose top is the nearest.
struct LaterInWalk {
    bool operator()(const Node* a, const Node* b) const { return a->place > b->place; }
};

// A lock held for a moment at most, by threads that never block while they
// hold it: one that finds it taken spins rather than sleeps, so that letting
// go of it never costs a wake-up, which would cost more than the directory.
class ShortLock {
  public:
    void lock() {
        while (held_.exchange(true, std::memory_order_acquire))
            for (unsigned n = 0; held_.load(std::memory_order_relaxed); ++n)
                if (n >= 64) std::this_thread::yield();
    }
    void unlock() { held_.store(false, std::memory_order_release); }

  private:
    std::atomic<bool> held_{false};
};

// What the walk's thread and the threads that read ahead share.
struct ReadAhead {
    ShortLock lock;
    std::vector<Node*> wanted;           // under the lock: a heap of those asked for, not yet taken
    std::atomic<std::size_t> waiting{0}; // its size, for a look without the lock
    std::atomic<bool> open{false};       // the walk under way takes directories read ahead
    std::atomic<unsigned> readers{0};    // directories being read
    std::atomic<unsigned> on_duty{0};    // threads in read_ahead_directory
    std::atomic<std::size_t> bytes_ahead{0};
    // Set by the walk's thread while no reader is out, before it asks for a
    // directory; a reader reads them once it has taken one.
    std::uint64_t walk = 0;
    HostDir top; // the walk's directory: its path and who it is, no handle
    WalkShape shape;
    // The walk's thread's alone:
    ReadAheadHelpers helpers;
    std::vector<Node*> path;    // the directories the walk stands in, its own first
    std::size_t dirs_ahead = 0; // asked for, not yet entered
    std::vector<Node*> made;    // asked for by the plan under way
};
// The search's state lives as long as the process: never torn down at its
// exit, while what it holds may still be in use, nor left unreachable.
ReadAhead& ahead = *new ReadAhead;

// Nodes are made and freed on the walk's thread alone; some freed ones are
// kept to be made again with their room, since their texts came from the
// readers' heaps and are dear to free, and a directory's room is mostly that
// of the last.
std::vector<Node*>& spare_nodes = *new std::vector<Node*>;
constexpr std::size_t most_spare_nodes = window_dirs;
constexpr std::size_t spare_room = 4 * 1024; // bytes of a spare's listing kept

Node* new_node() {
    if (spare_nodes.empty()) return new Node;
    Node* n = spare_nodes.back();
    spare_nodes.pop_back();
    return n;
}

void free_node(Node* n) {
    if (spare_nodes.size() >= most_spare_nodes || n->listing.bytes() > spare_room) {
        delete n;
        return;
    }
    n->below.clear();
    n->place.clear();
    n->dir = HostDir{};
    n->listing.opened = ListOpen::opened;
    n->listing.problem.clear();
    n->listing.names.clear();
    n->listing.files.clear();
    n->listing.subdirs.clear();
    n->kids.clear();
    n->bytes = 0;
    n->state.store(DirState::wanted, std::memory_order_relaxed);
    n->next_kid = 0;
    n->complete = false;
    n->size = 1;
    spare_nodes.push_back(n);
}

Node* new_kid(const Node& parent, std::size_t kid) {
    Node* k = new_node();
    k->below = parent.below;
    if (!k->below.empty()) k->below += path_separator();
    k->below += parent.listing.native_of(parent.listing.subdirs[kid]);
    k->place = parent.place;
    k->place.push_back(static_cast<std::uint32_t>(kid));
    return k;
}

// On the walk's thread: asks for the directories the walk enters next, in its
// order, within the bounds. Gives how many threads more to wake for them.
std::size_t plan() {
    std::size_t seen = 0;
    ahead.made.clear();
    // A directory's kids come in order, each read one with its own kids
    // before its next sibling. A subtree whose every directory was read is
    // passed over whole: the plan looks only at the edge of what is known.
    auto visit = [&](auto& self, Node& n, std::size_t from, bool ahead_of_walk) -> bool {
        std::size_t size = 1;
        bool complete = ahead_of_walk;
        for (std::size_t j = from; j < n.kids.size(); ++j) {
            Node* k = n.kids[j];
            if (k == nullptr) {
                if (++seen > window_dirs || ahead.dirs_ahead >= most_dirs_ahead ||
                    ahead.bytes_ahead.load(std::memory_order_relaxed) >= most_bytes_ahead)
                    return true;
                n.kids[j] = k = new_kid(n, j);
                ++ahead.dirs_ahead;
                ahead.made.push_back(k);
                complete = false;
                continue;
            }
            if (k->complete) {
                seen += k->size;
                if (seen > window_dirs) return true;
            } else {
                if (++seen > window_dirs) return true;
                if (k->state.load(std::memory_order_acquire) == DirState::ready &&
                    self(self, *k, 0, true))
                    return true;
            }
            if (k->complete)
                size += k->size;
            else
                complete = false;
        }
        if (complete) {
            n.complete = true;
            n.size = size;
        }
        return false;
    };
    for (std::size_t d = ahead.path.size(); d-- > 0;)
        if (visit(visit, *ahead.path[d], ahead.path[d]->next_kid, false)) break;
    if (ahead.made.empty()) return 0;
    std::size_t waiting = 0;
    {
        std::lock_guard<ShortLock> held(ahead.lock);
        for (Node* k : ahead.made) {
            ahead.wanted.push_back(k);
            std::push_heap(ahead.wanted.begin(), ahead.wanted.end(), LaterInWalk{});
        }
        waiting = ahead.wanted.size();
        ahead.waiting.store(waiting, std::memory_order_relaxed);
    }
    // Threads on duty take what was asked for as they go: only a shortfall
    // wakes others, each waking costing more than a directory's reading.
    const std::size_t on_duty = ahead.on_duty.load(std::memory_order_relaxed);
    if (waiting <= on_duty || on_duty >= most_on_duty) return 0;
    return std::min(ahead.made.size(), std::min(waiting - on_duty, most_on_duty - on_duty));
}

void wake(std::size_t jobs) {
    if (jobs > 0 && ahead.helpers.wake != nullptr) ahead.helpers.wake(ahead.helpers.context, jobs);
}

void free_tree(Node* n) {
    for (Node* k : n->kids)
        if (k != nullptr) free_tree(k);
    free_node(n);
}

// Waits until `done` holds: a reading takes microseconds, unless the
// directory must come from a disk.
template <typename Done> void wait_until(Done done) {
    for (unsigned n = 0; !done(); ++n)
        if (n < 1000)
            std::this_thread::yield();
        else
            std::this_thread::sleep_for(std::chrono::microseconds(50));
}
} // namespace

struct ListingReader {
    HostTop top;
    std::vector<HostTop> measure_tops; // one a directory measured, by its place
    HostEntry entry;
};

ListingReader* start_listing_reader() {
    return new ListingReader;
}

void end_listing_reader(ListingReader* reader) {
    host_top_close(reader->top);
    for (HostTop& t : reader->measure_tops)
        host_top_close(t);
    delete reader;
}

namespace {
// The nearest directory asked for, now being read by the caller; null when none.
Node* take_wanted() {
    if (ahead.waiting.load(std::memory_order_relaxed) == 0) return nullptr;
    std::lock_guard<ShortLock> held(ahead.lock);
    if (!ahead.open.load(std::memory_order_relaxed) || ahead.wanted.empty()) return nullptr;
    std::pop_heap(ahead.wanted.begin(), ahead.wanted.end(), LaterInWalk{});
    Node* k = ahead.wanted.back();
    ahead.wanted.pop_back();
    ahead.waiting.store(ahead.wanted.size(), std::memory_order_relaxed);
    k->state.store(DirState::reading, std::memory_order_relaxed);
    // Counted before the lock is let go: a walk that closes waits for it.
    ahead.readers.fetch_add(1, std::memory_order_relaxed);
    return k;
}

// Reads one directory for the walk.
void read_for_walk(ListingReader& reader, Node* d) {
    // The walk stays open while a reader is out: its directory and shape hold.
    ListOpen opened = host_dir_open_below(ahead.top, ahead.walk, -1, reader.top, d->below, d->dir,
                                          d->listing.problem);
    if (opened == ListOpen::opened &&
        !read_listing(d->dir, ahead.shape, d->place.size(), reader.entry, d->listing))
        opened = ListOpen::unreadable;
    host_dir_close(d->dir);
    d->listing.opened = opened;
}
} // namespace

namespace {
// The first pass needs only the longest full path: every thread measures a
// part of the tree at once, in no order. A directory measured is read, its
// files measured, and its subdirectories measured in turn by the same thread,
// but for some shared out while few are waiting, so that every thread finds
// one; each thread holds one listing per level it stands in, and only a
// bounded number of directories wait. Nothing measured is ever told: what
// cannot be listed is told by the second pass.
constexpr std::size_t few_waiting = 8;

// A pattern's directory, or the directory of patterns that walk it at once.
struct MeasureTop {
    HostDir top; // open on the walk's thread, for it alone
    WalkShape shape;
    std::size_t prefix = 0; // what its specification puts before the names below
    std::uint64_t walk = 0;
};

// A directory to measure: its native path under its top, and the length in
// the DOS view of the directories between.
struct MeasureJob {
    std::size_t top = 0;
    std::string below;
    std::size_t below_size = 0;
    std::size_t depth = 1;
};

struct Measure {
    ShortLock lock;
    std::vector<MeasureJob> jobs;        // under the lock: waiting to be measured
    std::vector<MeasureJob> for_main;    // under the lock: a thread could not open them
    std::atomic<std::size_t> waiting{0}; // jobs.size(), for a look without the lock
    std::atomic<unsigned> busy{0};       // jobs being measured
    std::atomic<std::size_t> widest{0};
    // Set by the walk's thread before the first job, read only until the last is done:
    std::vector<MeasureTop> tops;
    ReadAheadHelpers helpers;
    ReadOnlyFiles read_only = ReadOnlyFiles::passed_over;
};
Measure& measure = *new Measure;

// The host's look at an entry; a read-only file is an ordinary one when the
// request examines read-only files.
EntryCheck check_entry(const HostDir& dir, const HostEntry& e, EntryJudged judged,
                       ReadOnlyFiles read_only, std::string& native, std::string& problem) {
    const EntryCheck check = host_check_entry(dir, e, judged, native, problem);
    return check == EntryCheck::read_only && read_only == ReadOnlyFiles::examined
               ? EntryCheck::ordinary
               : check;
}

void share(MeasureJob&& job) {
    {
        std::lock_guard<ShortLock> held(measure.lock);
        measure.jobs.push_back(std::move(job));
        measure.waiting.store(measure.jobs.size(), std::memory_order_relaxed);
    }
    if (measure.helpers.wake != nullptr) measure.helpers.wake(measure.helpers.context, 1);
}

// A job to measure, counted busy before the lock is let go; false when none waits.
bool take_job(MeasureJob& job) {
    if (measure.waiting.load(std::memory_order_relaxed) == 0) return false;
    std::lock_guard<ShortLock> held(measure.lock);
    if (measure.jobs.empty()) return false;
    job = std::move(measure.jobs.back());
    measure.jobs.pop_back();
    measure.waiting.store(measure.jobs.size(), std::memory_order_relaxed);
    measure.busy.fetch_add(1, std::memory_order_relaxed);
    return true;
}

// The files of a directory still open that may widen the field, judged as
// the search would give them out.
void measure_files(const MeasureTop& t, HostDir& dir, const Listing& listing,
                   std::size_t below_size, HostEntry& e) {
    const std::size_t before = t.prefix + (below_size > 0 ? below_size + 1 : 0);
    for (const Held& h : listing.files) {
        const std::size_t size = before + h.size;
        std::size_t widest = measure.widest.load(std::memory_order_relaxed);
        if (size <= widest) continue;
        entry_of(listing, h, e);
        std::string native, problem;
        if (check_entry(dir, e, EntryJudged::by_search, measure.read_only, native, problem) !=
            EntryCheck::ordinary)
            continue;
        while (size > widest &&
               !measure.widest.compare_exchange_weak(widest, size, std::memory_order_relaxed)) {
        }
    }
}

// Measures a directory and all below it; `borrowed` is the walk's thread's
// own descriptor of the top, or -1.
void measure_below(HostTop& mine, std::intptr_t borrowed, HostEntry& e, MeasureJob job,
                   bool last_resort) {
    const MeasureTop& t = measure.tops[job.top];
    struct Frame {
        Listing listing;
        std::string below;
        std::size_t below_size = 0;
        std::size_t depth = 0;
        std::size_t next = 0;
    };
    std::vector<Frame> stack;
    auto enter = [&](std::string below, std::size_t below_size, std::size_t depth) {
        HostDir dir;
        Frame f;
        ListOpen opened =
            host_dir_open_below(t.top, t.walk, borrowed, mine, below, dir, f.listing.problem);
        if (opened == ListOpen::not_here && !last_resort) {
            std::lock_guard<ShortLock> held(measure.lock);
            measure.for_main.push_back(MeasureJob{job.top, std::move(below), below_size, depth});
            return;
        }
        if (opened == ListOpen::opened && read_listing(dir, t.shape, depth, e, f.listing)) {
            measure_files(t, dir, f.listing, below_size, e);
            f.below = std::move(below);
            f.below_size = below_size;
            f.depth = depth;
            stack.push_back(std::move(f));
        }
        host_dir_close(dir);
    };
    enter(std::move(job.below), job.below_size, job.depth);
    while (!stack.empty()) {
        Frame& f = stack.back();
        if (f.next == f.listing.subdirs.size()) {
            stack.pop_back();
            continue;
        }
        const Held& h = f.listing.subdirs[f.next++];
        std::string below = f.below;
        below += path_separator();
        below += f.listing.native_of(h);
        const std::size_t below_size = f.below_size + 1 + h.size;
        const std::size_t depth = f.depth + 1;
        if (f.next < f.listing.subdirs.size() &&
            measure.waiting.load(std::memory_order_relaxed) < few_waiting && !last_resort) {
            share(MeasureJob{job.top, std::move(below), below_size, depth});
            continue;
        }
        enter(std::move(below), below_size, depth);
    }
}

// Measures what waits; true when it measured any. The ways to the tops are
// let go of once nothing waits: a thread holds few files open between jobs.
bool measure_waiting(ListingReader& reader) {
    bool any = false;
    MeasureJob job;
    while (take_job(job)) {
        if (reader.measure_tops.size() < measure.tops.size())
            reader.measure_tops.resize(measure.tops.size());
        measure_below(reader.measure_tops[job.top], -1, reader.entry, std::move(job), false);
        measure.busy.fetch_sub(1, std::memory_order_release);
        any = true;
    }
    for (HostTop& t : reader.measure_tops)
        host_top_close(t);
    return any;
}
} // namespace

bool read_ahead_directory(ListingReader& reader) {
    ahead.on_duty.fetch_add(1, std::memory_order_relaxed);
    bool read_any = false;
    auto idle_since = std::chrono::steady_clock::now();
    while (true) {
        Node* d = take_wanted();
        if (d == nullptr) {
            if (measure_waiting(reader)) {
                read_any = true;
                idle_since = std::chrono::steady_clock::now();
                continue;
            }
            // A short wait for more: the walk asks for a directory as it
            // enters one.
            if (std::chrono::steady_clock::now() - idle_since > duty_wait) break;
            std::this_thread::yield();
            continue;
        }
        read_for_walk(reader, d);
        if (d->listing.opened == ListOpen::not_here) {
            d->state.store(DirState::for_main, std::memory_order_release);
        } else {
            d->kids.assign(d->listing.subdirs.size(), nullptr);
            d->bytes = d->listing.bytes();
            ahead.bytes_ahead.fetch_add(d->bytes, std::memory_order_relaxed);
            d->state.store(DirState::ready, std::memory_order_release);
        }
        // The node is the walk's thread's from here on.
        ahead.readers.fetch_sub(1, std::memory_order_release);
        read_any = true;
        idle_since = std::chrono::steady_clock::now();
    }
    ahead.on_duty.fetch_sub(1, std::memory_order_relaxed);
    return read_any;
}

namespace {
// Reads the directories of the list and shares out the directories below them.
void start_measure(const SearchRequest& request, std::size_t (*prefix_of)(std::string_view spec)) {
    static std::uint64_t walks = 0;
    measure.tops.clear();
    measure.widest.store(0, std::memory_order_relaxed);
    measure.helpers = ahead.helpers;
    measure.read_only = request.read_only;
    const std::vector<std::string>& specs = request.specs;
    std::vector<char> walked(specs.size(), 0);
    std::vector<MeasureJob> first;
    HostEntry e;
    for (std::size_t i = 0; i < specs.size(); ++i) {
        if (walked[i] != 0) continue;
        const std::string dir = spec_search_dir(specs[i]);
        if (specs[i].size() == dir.size()) continue;
        MeasureTop t;
        t.shape.walking = true;
        t.shape.exclude = request.exclude;
        t.shape.max_depth = request.max_depth;
        // The patterns of one directory are measured in one walk.
        for (std::size_t k = i; k < specs.size(); ++k)
            if (walked[k] == 0 && specs[k].size() > dir.size() &&
                spec_search_dir(specs[k]) == dir) {
                t.shape.patterns.push_back(specs[k].substr(dir.size()));
                walked[k] = 1;
            }
        std::string problem;
        if (host_dir_open(dir, t.top, problem) != ListOpen::opened) continue;
        Listing listing;
        if (!read_listing(t.top, t.shape, 0, e, listing)) {
            host_dir_close(t.top);
            continue;
        }
        t.prefix = prefix_of(specs[i]);
        // Ids of their own: a thread's way to a top is kept by its id.
        t.walk = (std::uint64_t{1} << 63) | ++walks;
        measure_files(t, t.top, listing, 0, e);
        measure.tops.push_back(std::move(t));
        for (const Held& h : listing.subdirs)
            first.push_back(
                MeasureJob{measure.tops.size() - 1, std::string(listing.native_of(h)), h.size, 1});
    }
    // Workers read the table of tops without a lock: it is whole before the
    // first job reaches them, and no push can move it under them.
    for (MeasureJob& job : first)
        share(std::move(job));
}

// Measures with the helpers until nothing waits, then what they could not open.
std::size_t finish_measure() {
    static ListingReader& mine = *new ListingReader;
    MeasureJob job;
    auto measure_here = [&](MeasureJob&& j, bool last_resort) {
        if (mine.measure_tops.size() < measure.tops.size())
            mine.measure_tops.resize(measure.tops.size());
        measure_below(mine.measure_tops[j.top], measure.tops[j.top].top.fd, mine.entry,
                      std::move(j), last_resort);
    };
    for (unsigned idle = 0;; ++idle) {
        if (take_job(job)) {
            measure_here(std::move(job), false);
            measure.busy.fetch_sub(1, std::memory_order_release);
            idle = 0;
            continue;
        }
        if (measure.busy.load(std::memory_order_acquire) == 0) {
            std::lock_guard<ShortLock> held(measure.lock);
            if (measure.jobs.empty() && measure.busy.load(std::memory_order_relaxed) == 0) break;
            continue;
        }
        // The others measure what they took: a directory takes microseconds,
        // unless it must come from a disk.
        if (idle < 1000)
            std::this_thread::yield();
        else
            std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    // What no other thread could open, the walk's thread measures the way a
    // single thread would.
    for (MeasureJob& j : measure.for_main)
        measure_here(std::move(j), true);
    measure.for_main.clear();
    for (MeasureTop& t : measure.tops)
        host_dir_close(t.top);
    measure.tops.clear();
    return measure.widest.load(std::memory_order_relaxed);
}
} // namespace

std::size_t measure_widest_path(const SearchRequest& request,
                                std::size_t (*prefix_of)(std::string_view spec)) {
    start_measure(request, prefix_of);
    return finish_measure();
}

void set_read_ahead(ReadAheadHelpers helpers) {
    ahead.helpers = helpers;
}

namespace {
// One directory of the walk, given out, then closed. The walk holds one per
// level of depth; read ahead, more wait their turn (within the bound above).
struct Level {
    HostDir dir;
    Node* node = nullptr; // its listing
    std::size_t next_file = 0;
    std::size_t next_subdir = 0;
    std::size_t below_size = 0; // the search's `below` above this level
    NameFit below_fit = NameFit::exact;
    CaseTwin twin =
        CaseTwin::none; // this directory or one above it, up to the pattern's, has a twin
};

// A pattern of the walk under way: the last component of its specification.
struct Pattern {
    std::string text;
    std::size_t spec_index = 0;
};

struct Search {
    std::vector<std::string> specs;
    std::vector<char> walked; // the patterns whose walk was made with an earlier one's
    std::size_t next_spec = 0;
    std::size_t spec_index = 0; // the first of the walk's patterns
    std::string spec;
    std::vector<Pattern> patterns; // one, unless the order is free
    WalkShape shape;
    EntryJudged judged = EntryJudged::by_search;
    Walk walk = Walk::this_directory;
    ReadOnlyFiles read_only = ReadOnlyFiles::passed_over;
    SearchOrder order = SearchOrder::by_list;
    std::vector<Level> levels; // the pattern's own directory first; empty between patterns
    bool read_ahead = false;   // the walk under way has directories read ahead
    HostTop top;               // unused: the walk's own thread borrows its first level's
    std::string below;
    HostEntry read;  // the entry being read, its strings reused
    HostEntry given; // the entry given out last, for judge_found_file
    bool have_given = false;
};
Search& search = *new Search;

void give_unreadable(FoundFile& found, std::string problem) {
    found = FoundFile{};
    found.kind = FoundKind::unreadable;
    found.spec = search.spec;
    found.spec_index = search.spec_index;
    found.problem = std::move(problem);
    found.judged = search.judged;
}

// Takes the directories of the walk's own level to be read ahead, when helpers
// there are and the walk goes below.
void open_read_ahead(Node* top_node, const HostDir& top) {
    search.read_ahead = ahead.helpers.wake != nullptr && search.shape.walking;
    if (!search.read_ahead) return;
    wait_until([] { return ahead.readers.load(std::memory_order_acquire) == 0; });
    ++ahead.walk;
    ahead.top = HostDir{};
    ahead.top.native = top.native;
    ahead.top.volume = top.volume;
    ahead.top.index = top.index;
    ahead.shape = search.shape;
    top_node->state.store(DirState::ready, std::memory_order_relaxed);
    top_node->kids.assign(top_node->listing.subdirs.size(), nullptr);
    ahead.path.assign(1, top_node);
    ahead.dirs_ahead = 0;
    ahead.bytes_ahead.store(0, std::memory_order_relaxed);
    ahead.open.store(true, std::memory_order_relaxed);
    wake(plan());
}

// Ends the walk's reading ahead, whatever is still asked for: once no thread
// reads for it, every directory it holds is freed.
void close_read_ahead() {
    {
        std::lock_guard<ShortLock> held(ahead.lock);
        ahead.open.store(false, std::memory_order_relaxed);
        ahead.wanted.clear();
        ahead.waiting.store(0, std::memory_order_relaxed);
    }
    wait_until([] { return ahead.readers.load(std::memory_order_acquire) == 0; });
    if (!ahead.path.empty()) free_tree(ahead.path.front());
    ahead.path.clear();
    ahead.dirs_ahead = 0;
    search.read_ahead = false;
}

// Takes a directory asked for and not yet taken by a reader out of the heap:
// the walk's thread reads it now. False when a reader took it first.
bool take_back(Node* k) {
    std::lock_guard<ShortLock> held(ahead.lock);
    if (k->state.load(std::memory_order_relaxed) != DirState::wanted) return false;
    auto at = std::find(ahead.wanted.begin(), ahead.wanted.end(), k);
    *at = ahead.wanted.back();
    ahead.wanted.pop_back();
    std::make_heap(ahead.wanted.begin(), ahead.wanted.end(), LaterInWalk{});
    ahead.waiting.store(ahead.wanted.size(), std::memory_order_relaxed);
    k->state.store(DirState::reading, std::memory_order_relaxed);
    return true;
}

// The kid `j` of the level the walk stands in, read: by a thread ahead, or
// now. When it could be listed, the walk stands in it from now on.
Node* take_kid(Level& level, std::size_t j) {
    Node& parent = *level.node;
    parent.next_kid = j + 1;
    Node* k = parent.kids[j];
    bool mine = false;
    if (k == nullptr) {
        k = parent.kids[j] = new_kid(parent, j);
        mine = true;
    } else {
        --ahead.dirs_ahead;
        mine = k->state.load(std::memory_order_acquire) == DirState::wanted && take_back(k);
        if (!mine) {
            wait_until(
                [k] { return k->state.load(std::memory_order_acquire) != DirState::reading; });
            if (k->state.load(std::memory_order_acquire) == DirState::ready)
                ahead.bytes_ahead.fetch_sub(k->bytes, std::memory_order_relaxed);
            else
                mine = true;
        }
    }
    if (mine) {
        k->listing = Listing{};
        ListOpen opened = host_dir_open_below(ahead.top, ahead.walk, search.levels.front().dir.fd,
                                              search.top, k->below, k->dir, k->listing.problem);
        if (opened == ListOpen::not_here) opened = ListOpen::unreadable;
        if (opened == ListOpen::opened &&
            !read_listing(k->dir, search.shape, k->place.size(), search.read, k->listing))
            opened = ListOpen::unreadable;
        host_dir_close(k->dir);
        k->listing.opened = opened;
        k->kids.assign(k->listing.subdirs.size(), nullptr);
        k->state.store(DirState::ready, std::memory_order_relaxed);
    }
    if (k->listing.opened == ListOpen::opened)
        ahead.path.push_back(k);
    else
        parent.kids[j] = nullptr;
    wake(plan());
    return k;
}

// The walk leaves the level it stands in.
void leave(Level& level) {
    if (search.read_ahead) {
        ahead.path.pop_back();
        if (ahead.path.empty()) {
            ahead.open.store(false, std::memory_order_relaxed);
            search.read_ahead = false;
        } else {
            Node& parent = *ahead.path.back();
            parent.kids[parent.next_kid - 1] = nullptr;
        }
    }
    free_node(level.node);
}

// Enters a directory whose listing was read: true when it is now the deepest
// level; else `found` may tell why it could not be listed.
bool enter(Level&& level, bool& told, FoundFile& found) {
    told = false;
    const ListOpen opened = level.node->listing.opened;
    if (opened == ListOpen::opened) {
        search.levels.push_back(std::move(level));
        return true;
    }
    host_dir_close(level.dir);
    std::string problem = std::move(level.node->listing.problem);
    free_node(level.node);
    if (opened == ListOpen::missing) return false;
    give_unreadable(found, std::move(problem));
    told = true;
    return false;
}

// Opens and reads the directory of a pattern, or one `depth` levels below it
// on the walk's own thread.
Node* read_here(Level& level, std::size_t depth, ListOpen opened, std::string& problem) {
    Node* node = new_node();
    if (opened == ListOpen::opened &&
        !read_listing(level.dir, search.shape, depth, search.read, node->listing))
        opened = ListOpen::unreadable;
    else
        node->listing.problem = std::move(problem);
    node->listing.opened = opened;
    return node;
}

bool next_found(FoundFile& found) {
    search.have_given = false;
    while (true) {
        std::string problem;
        bool told = false;
        if (search.levels.empty()) {
            if (search.next_spec >= search.specs.size()) return false;
            search.spec_index = search.next_spec++;
            if (search.walked[search.spec_index] != 0) continue;
            search.spec = search.specs[search.spec_index];
            std::string dir = spec_search_dir(search.spec);
            search.patterns.assign(1, Pattern{search.spec.substr(dir.size()), search.spec_index});
            if (search.patterns[0].text.empty()) continue;
            // The later patterns of the same directory, when their files may
            // come among this one's: one walk serves them all.
            for (std::size_t i = search.next_spec;
                 search.order == SearchOrder::any && i < search.specs.size(); ++i) {
                const std::string& other = search.specs[i];
                if (search.walked[i] != 0 || other.size() <= dir.size() ||
                    other.compare(0, dir.size(), dir) != 0 || spec_search_dir(other) != dir)
                    continue;
                search.patterns.push_back(Pattern{other.substr(dir.size()), i});
                search.walked[i] = 1;
            }
            search.shape.walking = search.walk == Walk::below_too;
            search.shape.patterns.clear();
            for (const Pattern& p : search.patterns)
                search.shape.patterns.push_back(p.text);
            search.below.clear();
            Level top;
            ListOpen opened = host_dir_open(dir, top.dir, problem);
            top.node = read_here(top, 0, opened, problem);
            if (enter(std::move(top), told, found))
                open_read_ahead(search.levels.front().node, search.levels.front().dir);
            if (told) return true;
            continue;
        }
        Level& level = search.levels.back();
        const Listing& listing = level.node->listing;
        if (level.next_file < listing.files.size()) {
            const Held& h = listing.files[level.next_file++];
            HostEntry& e = search.given;
            entry_of(listing, h, e);
            std::string native;
            EntryCheck check =
                search.judged == EntryJudged::on_request
                    ? EntryCheck::ordinary
                    : check_entry(level.dir, e, search.judged, search.read_only, native, problem);
            if (check == EntryCheck::passed_over) continue;
            found.kind = check == EntryCheck::ordinary     ? FoundKind::file
                         : check == EntryCheck::read_only  ? FoundKind::read_only
                         : check == EntryCheck::unreadable ? FoundKind::unreadable
                                                           : FoundKind::own_output;
            const std::size_t spec_index = search.patterns[h.pattern].spec_index;
            found.spec = search.specs[spec_index];
            found.spec_index = spec_index;
            found.below = search.below;
            found.below_fit = level.below_fit;
            found.twin = h.twin == CaseTwin::twinned ? h.twin : level.twin;
            found.name = dos_upper_name(e.name);
            found.native = std::move(native);
            found.fit = e.fit;
            found.problem = std::move(problem);
            found.judged = search.judged;
            search.have_given = true;
            return true;
        }
        if (level.next_subdir < listing.subdirs.size()) {
            const std::size_t j = level.next_subdir++;
            const Held& h = listing.subdirs[j];
            HostEntry& e = search.given;
            entry_of(listing, h, e);
            Level sub;
            sub.below_size = search.below.size();
            sub.below_fit = h.fit == NameFit::best_fit ? NameFit::best_fit : level.below_fit;
            sub.twin = h.twin == CaseTwin::twinned ? h.twin : level.twin;
            if (search.read_ahead) {
                sub.node = take_kid(level, j);
                sub.dir = std::move(sub.node->dir);
            } else {
                ListOpen opened = host_subdir_open(level.dir, e, sub.dir, problem);
                sub.node = read_here(sub, search.levels.size(), opened, problem);
            }
            // `level` is not used past this point: entering may move it.
            if (enter(std::move(sub), told, found)) {
                if (!search.below.empty()) search.below += path_separator();
                search.below += dos_upper_name(e.name);
            }
            if (told) return true;
            continue;
        }
        host_dir_close(level.dir);
        search.below.resize(level.below_size);
        leave(level);
        search.levels.pop_back();
    }
}

void end_search() {
    if (search.read_ahead) {
        close_read_ahead();
    } else {
        for (Level& level : search.levels)
            free_node(level.node);
    }
    for (Level& level : search.levels)
        host_dir_close(level.dir);
    search.levels.clear();
}

bool matches_whole(std::string_view pattern, std::string_view name) {
    // Greedy, with one point of return for the last '*': linear in practice.
    std::size_t p = 0, n = 0;
    std::size_t star = std::string_view::npos, star_n = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            star_n = n;
        } else if (p < pattern.size() &&
                   (pattern[p] == '?' || ascii_upper(pattern[p]) == ascii_upper(name[n]))) {
            ++p;
            ++n;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            n = ++star_n;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}
} // namespace

bool find_first_file(const SearchRequest& request, FoundFile& found, EntryJudged judged,
                     SearchOrder order) {
    end_search();
    search = Search{};
    search.judged = judged;
    search.walk = request.walk;
    search.shape.exclude = request.exclude;
    search.shape.max_depth = request.max_depth;
    search.read_only = request.read_only;
    search.order = order;
    search.specs = request.specs;
    search.walked.assign(search.specs.size(), 0);
    return next_found(found);
}

bool find_next_file(FoundFile& found) {
    return next_found(found);
}

bool judge_found_file(FoundFile& found, EntryJudged how) {
    // What was judged for the open alone still needs the search's own look.
    if (found.judged == EntryJudged::by_search || found.judged == how)
        return found.kind == FoundKind::file;
    std::string problem;
    found.judged = how;
    if (!search.have_given || search.levels.empty() ||
        check_entry(search.levels.back().dir, search.given, how, search.read_only, found.native,
                    problem) != EntryCheck::ordinary)
        found.kind = FoundKind::not_to_scan;
    return found.kind == FoundKind::file;
}

std::string spec_search_dir(std::string_view spec) {
    // The pattern is the last component; a drive letter or a directory before
    // it names where to list.
    std::size_t cut = spec.find_last_of("\\/:");
    return cut == std::string_view::npos ? std::string() : std::string(spec.substr(0, cut + 1));
}

bool dos_order_before(std::string_view a, std::string_view b) {
    std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        auto x = static_cast<unsigned char>(ascii_upper(a[i]));
        auto y = static_cast<unsigned char>(ascii_upper(b[i]));
        if (x != y) return x < y;
    }
    if (a.size() != b.size()) return a.size() < b.size();
    // Case twins: by their own bytes, as unsigned bytes.
    return a < b;
}

bool dos_name_matches(std::string_view pattern, std::string_view name) {
    // A name without '.' also matches as if it ended in one, so that "*.*"
    // and "*." find it, and so does its own name.
    if (matches_whole(pattern, name)) return true;
    return name.find('.') == std::string_view::npos &&
           matches_whole(pattern, std::string(name) + ".");
}

std::string dos_upper_name(std::string name) {
    for (char& c : name)
        c = ascii_upper(c);
    return name;
}
