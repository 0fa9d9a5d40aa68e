#include "platform/work_queue.h"

#include <algorithm>

#include "platform/console.h"
#include "platform/dir_list_host.h"
#include "platform/processors.h"

namespace {
// A worker takes up to this many jobs per lock, and never more than its share
// of those queued; a job taken alone ends the take, or is the whole of it.
// Each job still costs its worker one lock, at its end, where the next one is
// begun; the jobs held behind a library wait for it, or for the main thread to
// take them back and scan them in their turn. On the large-library corpus 16
// took 48 ms at 4 and at 8 threads, 2 took 26 and 16 (the old engine 24 and
// 15); on a busier machine 2 took 31.3 and 24.0 ms at 4 and 8 threads and
// 24.5 at 15, 16 with each library alone 30.4, 21.2 and 21.6 (the old engine
// 28.1, 17.7 and 17.6). On 20,000 small objects 2 was 5% slower than 16 at 4
// and 8 threads, and 4 was 3% slower than 16 at 4.
constexpr std::size_t most_per_take = 16;

std::size_t slot_of(WorkOrder order) {
    return order == WorkOrder::listing ? 0 : 1;
}

void count_out(WorkQueue& queue, WorkJob& job) {
    if (job.group != nullptr && --job.group->pending == 0 && job.group->waited)
        queue.done.notify_all();
}

// Moves the worker's share of the jobs of one order into its hand, listings
// before whatever it holds already.
void take_share(WorkQueue& queue, std::size_t index, WorkOrder order) {
    Worker& w = queue.workers[index];
    const std::size_t queued =
        order == WorkOrder::listing ? queue.listings.size() : queue.files.size();
    const std::size_t share = std::clamp<std::size_t>(
        queued / std::max<std::size_t>(queue.worker_count, 1), 1, most_per_take);
    std::size_t at = order == WorkOrder::listing ? 0 : w.hand.size();
    for (std::size_t i = 0; i < share && i < queued; ++i) {
        WorkJob* job = order == WorkOrder::listing ? queue.listings.back() : queue.files.front();
        if (i > 0 && job->take == JobTake::alone) return;
        if (order == WorkOrder::listing)
            queue.listings.pop_back();
        else
            queue.files.pop_front();
        job->state = JobState::held;
        job->holder = index;
        w.hand.insert(w.hand.begin() + static_cast<std::ptrdiff_t>(at++), job);
        if (job->take == JobTake::alone) return;
    }
}

// The job the worker begins next, now running; null when there is none.
WorkJob* begin_next(WorkQueue& queue, std::size_t index) {
    Worker& w = queue.workers[index];
    // The listings it holds are begun before it takes more: those on the stack
    // may have been pushed before them, and then come later in walk order.
    const bool holds_listing = !w.hand.empty() && w.hand.front()->order == WorkOrder::listing;
    if (!holds_listing && !queue.listings.empty()) take_share(queue, index, WorkOrder::listing);
    if (w.hand.empty() && !queue.files.empty()) take_share(queue, index, WorkOrder::file);
    if (w.hand.empty()) return nullptr;
    WorkJob* job = w.hand.front();
    w.hand.erase(w.hand.begin());
    job->state = JobState::running;
    return job;
}

// True when a sleeping worker is to be woken (it is counted waking from
// here): more jobs are queued than awake workers are free to take. Whoever
// takes a job, worker or pusher, wakes at most one: a wake-up costs more than
// many small jobs take, so a pusher of one job at a time never pays one per
// job while a worker is free to take it. On the 20,000-directory tree at 8
// threads, a wake-up per job pushed took 1.10 s against 0.75 s; on four
// sparse libraries of 2 GiB, counting a worker that runs a job as free left
// two of them waiting (0.29 s against 0.16 s). A spin of 50 or 200
// microseconds before a worker sleeps made the tree 22% slower. The caller
// wakes it once it lets the lock go: woken under it, the worker would only
// wait for the lock, and the caller pay a second wake-up to hand it over
// (tree /S: 284 against 199 ms at 15 threads, 220 against 193 at 8).
bool wake_wanted(WorkQueue& queue) {
    const std::size_t queued = queue.listings.size() + queue.files.size();
    const std::size_t idle = queue.worker_count - queue.sleeping - queue.running + queue.waking;
    if (queue.sleeping <= queue.waking || queued <= idle) return false;
    ++queue.waking;
    return true;
}

// The same, for a caller that keeps the lock.
void wake_one_if_wanted(WorkQueue& queue) {
    if (wake_wanted(queue)) queue.work.notify_one();
}

void free_spaces(WorkerSpace* spaces) {
    for (std::size_t i = 0; i < 2; ++i) {
        if (spaces[i].data != nullptr && spaces[i].free != nullptr) spaces[i].free(spaces[i].data);
        spaces[i] = WorkerSpace{};
    }
}

void run_worker(WorkQueue& queue, std::size_t index) {
    Worker& w = queue.workers[index];
    // A thread waiting for the job that ended is woken once the lock is let
    // go: woken under it, it would only wait for the lock.
    bool wake_waiter = false;
    std::unique_lock<std::mutex> held(queue.mutex);
    while (!queue.stopping) {
        WorkJob* job = begin_next(queue, index);
        if (job == nullptr && wake_waiter) {
            held.unlock();
            queue.done.notify_all();
            wake_waiter = false;
            held.lock();
            continue;
        }
        if (job == nullptr) {
            ++queue.sleeping;
            queue.work.wait(held);
            --queue.sleeping;
            if (queue.waking > 0) --queue.waking;
            continue;
        }
        ++queue.running;
        const bool wake = wake_wanted(queue);
        held.unlock();
        if (wake) queue.work.notify_one();
        if (wake_waiter) queue.done.notify_all();
        job->run(job->context, w.spaces[slot_of(job->order)]);
        held.lock();
        --queue.running;
        // The job is the owner's again from here: not touched after this.
        job->state = JobState::done;
        if (job->ended != nullptr) job->ended(job->context);
        count_out(queue, *job);
        // Only a thread waiting for this job is woken: many end for each waited for.
        wake_waiter = job->waited;
    }
    held.unlock();
    if (wake_waiter) queue.done.notify_all();
    free_spaces(w.spaces);
}

void worker_body(void* context) {
    Worker& w = *static_cast<Worker*>(context);
    lower_thread_priority();
    // Workers open and close files all at once: each on a table of its own,
    // none waits for another's.
    own_open_files();
    run_worker(*w.queue, w.index);
    host_dir_thread_end();
}

struct Starting {
    WorkQueue* queue;
    std::size_t wanted;
};

// On the main thread with the console's signals blocked, so that each worker
// starts with them blocked. A thread the host refuses ends the starting; those
// that started are kept.
void start_workers(void* context) {
    Starting& s = *static_cast<Starting*>(context);
    WorkQueue& queue = *s.queue;
    for (std::size_t i = 0; i < s.wanted; ++i) {
        queue.workers[i].queue = &queue;
        queue.workers[i].index = i;
        HostThread* t = start_thread(worker_body, &queue.workers[i]);
        if (t == nullptr) break;
        std::lock_guard<std::mutex> held(queue.mutex);
        queue.workers[i].thread = t;
        ++queue.worker_count;
    }
}

// Queued jobs of the group, the next one a worker would take first.
WorkJob* take_queued_of(WorkQueue& queue, const WorkGroup& group) {
    for (auto it = queue.listings.rbegin(); it != queue.listings.rend(); ++it)
        if ((*it)->group == &group) {
            WorkJob* job = *it;
            queue.listings.erase(std::next(it).base());
            return job;
        }
    for (auto it = queue.files.begin(); it != queue.files.end(); ++it)
        if ((*it)->group == &group) {
            WorkJob* job = *it;
            queue.files.erase(it);
            return job;
        }
    return nullptr;
}

// Runs a job taken back on the calling thread, outside the lock.
void run_here(WorkQueue& queue, std::unique_lock<std::mutex>& held, WorkJob& job) {
    job.state = JobState::running;
    held.unlock();
    job.run(job.context, queue.own_spaces[slot_of(job.order)]);
    held.lock();
    job.state = JobState::done;
    if (job.ended != nullptr) job.ended(job.context);
    count_out(queue, job);
}
} // namespace

WorkQueue::~WorkQueue() {
    work_stop(*this);
}

std::size_t work_start(WorkQueue& queue, unsigned workers) {
    queue.workers = std::make_unique<Worker[]>(workers);
    Starting starting{&queue, workers};
    with_console_signals_blocked(start_workers, &starting);
    std::lock_guard<std::mutex> held(queue.mutex);
    return queue.worker_count;
}

namespace {
void queue_jobs(WorkQueue& queue, WorkOrder order, WorkJob* const* jobs, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        WorkJob* job = jobs[i];
        job->state = JobState::queued;
        job->order = order;
        if (job->group != nullptr) {
            ++job->group->pending;
            // Its waiter runs what no worker has taken.
            if (job->group->waited) queue.done.notify_all();
        }
        if (order == WorkOrder::listing)
            queue.listings.push_back(job);
        else
            queue.files.push_back(job);
    }
}
} // namespace

void work_push_locked(WorkQueue& queue, WorkOrder order, WorkJob* const* jobs, std::size_t count) {
    queue_jobs(queue, order, jobs, count);
    if (count > 0) wake_one_if_wanted(queue);
}

void work_push(WorkQueue& queue, WorkOrder order, WorkJob* const* jobs, std::size_t count) {
    std::unique_lock<std::mutex> held(queue.mutex);
    queue_jobs(queue, order, jobs, count);
    const bool wake = count > 0 && wake_wanted(queue);
    held.unlock();
    if (wake) queue.work.notify_one();
}

bool work_take_back_locked(WorkQueue& queue, WorkJob& job) {
    if (job.state == JobState::queued) {
        // Taken back mostly at the end the workers take from: found at once.
        if (job.order == WorkOrder::listing) {
            auto it = std::find(queue.listings.rbegin(), queue.listings.rend(), &job);
            queue.listings.erase(std::next(it).base());
        } else {
            queue.files.erase(std::find(queue.files.begin(), queue.files.end(), &job));
        }
    } else if (job.state == JobState::held) {
        std::vector<WorkJob*>& hand = queue.workers[job.holder].hand;
        hand.erase(std::find(hand.begin(), hand.end(), &job));
    } else {
        return false;
    }
    job.state = JobState::idle;
    count_out(queue, job);
    return true;
}

bool work_take_back(WorkQueue& queue, WorkJob& job) {
    std::lock_guard<std::mutex> held(queue.mutex);
    return work_take_back_locked(queue, job);
}

void work_finish(WorkQueue& queue, WorkJob& job) {
    std::unique_lock<std::mutex> held(queue.mutex);
    if (job.state == JobState::queued || job.state == JobState::held) {
        work_take_back_locked(queue, job);
        if (job.group != nullptr) ++job.group->pending;
        run_here(queue, held, job);
        return;
    }
    job.waited = true;
    work_wait(queue, held, [&] { return job.state != JobState::running; });
    job.waited = false;
}

void work_finish_group(WorkQueue& queue, WorkGroup& group) {
    std::unique_lock<std::mutex> held(queue.mutex);
    while (group.pending > 0) {
        WorkJob* job = take_queued_of(queue, group);
        if (job == nullptr) {
            // Woken when the group is done, or when one of its running jobs
            // pushed more for this thread to run.
            group.waited = true;
            ++queue.done_waiters;
            queue.done.wait(held);
            --queue.done_waiters;
            group.waited = false;
            continue;
        }
        run_here(queue, held, *job);
    }
}

void work_notify_done(WorkQueue& queue) {
    if (queue.done_waiters > 0) queue.done.notify_all();
}

void work_stop(WorkQueue& queue) {
    {
        std::lock_guard<std::mutex> held(queue.mutex);
        if (queue.stopping) return;
        queue.stopping = true;
        queue.work.notify_all();
    }
    for (std::size_t i = 0; i < queue.worker_count; ++i)
        join_thread(queue.workers[i].thread);
    free_spaces(queue.own_spaces);
}
