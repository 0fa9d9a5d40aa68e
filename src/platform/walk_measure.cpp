#include "platform/walk_measure.h"

#include <algorithm>
#include <memory>

#include "platform/walk.h"

namespace {
struct Measure;

// A part of the tree to measure: a directory and all below it.
struct MeasureJob {
    WorkJob job;
    Measure* measure = nullptr;
    std::size_t top = 0;
    std::string below;          // its native path below the top
    std::size_t below_size = 0; // the length of its DOS-view path below the top
    std::size_t depth = 0;      // levels below the top
    std::size_t widest = 0;     // the widest path found so far as it was shared out
};

struct Measure {
    WorkQueue* queue = nullptr;
    const std::vector<MeasureTop>* tops = nullptr;
    std::vector<std::unique_ptr<MeasureJob>> jobs;
    WorkGroup group;
    std::size_t most_listing_bytes = 0; // a worker's share
    std::size_t most_held = 0;          // descriptors each walk keeps
    // Under the queue's mutex:
    std::vector<MeasureJob> for_main; // parts a worker could not open
    std::size_t widest = 0;
};

// The deepest level's files that widen the field, judged as the search would.
void measure_level(const MeasureTop& t, const MeasureJob& job, DirWalk& walk, std::size_t& widest) {
    std::size_t below = job.below_size;
    if (!walk.below.empty()) below = (below > 0 ? below + 1 : 0) + walk.below.size();
    const std::size_t before = t.prefix + (below > 0 ? below + 1 : 0);
    const Listing& listing = walk.levels.back().listing;
    for (const Held& h : listing.files) {
        const std::size_t size = before + h.size;
        if (size <= widest) continue;
        entry_of(listing, h, walk.scratch);
        const HostDir* dir = walk_deepest_dir(walk);
        if (dir == nullptr) return;
        std::string native = t.native, reason;
        if (!job.below.empty()) host_path_append(native, job.below);
        if (!walk.native.empty()) host_path_append(native, walk.native);
        host_path_append(native, listing.native_of(h));
        EntryCheck check =
            host_check_entry(*dir, walk.scratch, EntryJudged::by_search, native, reason);
        if (check == EntryCheck::read_only && t.read_only == ReadOnlyFiles::examined)
            check = EntryCheck::ordinary;
        if (check == EntryCheck::ordinary) widest = size;
    }
}

// Hands the deepest level's next directory to another worker, when one may
// soon want work and a job is free for it. Under the lock the worker's widest
// path and the measure's are made one: a file no wider is never looked at, and
// each part began at 0 looked at some 9,500 of the bench's tree's files.
bool share_next(Measure& m, const MeasureJob& job, const DirWalk& walk, std::size_t& widest) {
    std::string below;
    std::size_t below_size = 0;
    walk_peek_next(walk, below, below_size);
    std::string whole = job.below;
    if (!whole.empty())
        host_path_append(whole, below);
    else
        whole = below;
    if (whole.size() >= most_below_ahead) return false;
    // Shared out while fewer parts wait than there are workers, so that one
    // that runs dry finds one at once; else a worker goes on below where it
    // is, one listing a level, as one thread would.
    std::lock_guard<std::mutex> held(m.queue->mutex);
    m.widest = std::max(m.widest, widest);
    widest = m.widest;
    if (m.queue->listings.size() >= m.queue->worker_count) return false;
    for (auto& free : m.jobs) {
        MeasureJob& j = *free;
        if (j.job.state != JobState::idle && j.job.state != JobState::done) continue;
        j.top = job.top;
        j.below = std::move(whole);
        j.below_size = (job.below_size > 0 ? job.below_size + 1 : 0) + below_size;
        j.depth = job.depth + walk.levels.size();
        j.widest = widest;
        WorkJob* pushed = &j.job;
        work_push_locked(*m.queue, WorkOrder::listing, &pushed, 1);
        return true;
    }
    return false;
}

void give_to_main(Measure& m, const MeasureJob& job, std::string below, std::size_t below_size,
                  std::size_t depth) {
    MeasureJob j;
    j.top = job.top;
    j.below = std::move(below);
    j.below_size = below_size;
    j.depth = depth;
    std::lock_guard<std::mutex> held(m.queue->mutex);
    m.for_main.push_back(std::move(j));
}

// Who measures a part: a worker shares out parts and leaves to the caller's
// thread those it cannot open; the caller's thread measures what it is left.
enum class Measurer { worker, caller };

void measure_part(Measure& m, const MeasureJob& job, const HostDir& base, Measurer who) {
    const bool share = who == Measurer::worker;
    const MeasureTop& t = (*m.tops)[job.top];
    DirWalk walk;
    walk.shape = t.shape;
    walk.exclude = t.exclude;
    walk.max_depth = t.max_depth;
    walk.most_held = m.most_held;
    if (share) walk.most_listing_bytes = m.most_listing_bytes;
    const ListOpen opened = walk_open_below(walk, base, job.below, job.depth);
    if (opened == ListOpen::not_here && share)
        give_to_main(m, job, job.below, job.below_size, job.depth);
    if (opened != ListOpen::opened) return;
    std::size_t widest = job.widest;
    measure_level(t, job, walk, widest);
    while (!walk.levels.empty()) {
        if (!walk_has_subdir(walk)) {
            walk_leave(walk);
            continue;
        }
        const WalkLevel& level = walk.levels.back();
        if (share && level.next_subdir + 1 < level.listing.subdirs.size() &&
            share_next(m, job, walk, widest)) {
            walk_pass_next(walk);
            continue;
        }
        std::string below;
        ReadProblem problem;
        std::size_t below_size = 0;
        walk_peek_next(walk, below, below_size);
        const std::size_t depth = job.depth + walk.levels.size();
        const ListOpen entered = walk_enter_next(walk, problem);
        if (entered == ListOpen::opened) {
            measure_level(t, job, walk, widest);
        } else if (entered == ListOpen::not_here && share) {
            std::string whole = job.below;
            host_path_append(whole, below);
            give_to_main(m, job, std::move(whole),
                         (job.below_size > 0 ? job.below_size + 1 : 0) + below_size, depth);
        }
    }
    walk_close(walk);
    std::lock_guard<std::mutex> held(m.queue->mutex);
    if (widest > m.widest) m.widest = widest;
}

void run_measure(void* context, WorkerSpace& space) {
    MeasureJob& job = *static_cast<MeasureJob*>(context);
    Measure& m = *job.measure;
    const MeasureTop& t = (*m.tops)[job.top];
    ListingWorker& w = listing_worker(space);
    if (!reach_top(w, t.native, t.who)) {
        give_to_main(m, job, job.below, job.below_size, job.depth);
        return;
    }
    measure_part(m, job, w.top, Measurer::worker);
}
} // namespace

std::size_t measure_tops(WorkQueue& queue, const std::vector<MeasureTop>& tops) {
    Measure m;
    m.queue = &queue;
    m.tops = &tops;
    m.most_held = levels_to_hold();
    // A part shared out is one a worker that runs dry finds at once; a
    // directory whose listing would pass a job's share of the bytes is
    // measured by the caller's thread.
    const std::size_t count = listings_outstanding(std::max<std::size_t>(1, queue.worker_count));
    m.most_listing_bytes = most_bytes_ahead / count;
    for (std::size_t i = 0; i < std::max(count, tops.size()); ++i) {
        m.jobs.push_back(std::make_unique<MeasureJob>());
        MeasureJob& j = *m.jobs.back();
        j.job.run = run_measure;
        j.job.context = &j;
        j.job.group = &m.group;
        j.measure = &m;
    }
    std::vector<WorkJob*> first;
    for (std::size_t i = 0; i < tops.size(); ++i) {
        m.jobs[i]->top = i;
        first.push_back(&m.jobs[i]->job);
    }
    work_push(queue, WorkOrder::listing, first.data(), first.size());
    work_finish_group(queue, m.group);
    // What no worker could open, this thread measures as one thread would.
    for (const MeasureJob& job : m.for_main) {
        const MeasureTop& t = tops[job.top];
        HostDir top;
        std::string reason;
        if (host_dir_open(t.native, top, reason) == ListOpen::opened &&
            top.volume == t.who.volume && top.index == t.who.index) {
            host_dir_done_reading(top);
            measure_part(m, job, top, Measurer::caller);
        }
        host_dir_close(top);
    }
    return m.widest;
}
