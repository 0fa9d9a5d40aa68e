#pragma once
// The run's worker threads and the one queue they take jobs from, under one
// mutex with condition variables. Jobs stay their owner's: the queue only
// points at them while they are queued, held or running.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

struct HostThread;

// Where a job is pushed: listing jobs on a stack that workers empty first
// (push the next one in walk order last), file jobs in a first-in-first-out queue.
enum class WorkOrder { listing, file };

// What a worker keeps from one job of an order to the next (a buffer, a
// reader): made by the first job that finds data null, freed with `free`
// when the worker ends. A job run on its owner's thread gets the queue's own.
struct WorkerSpace {
    void* data = nullptr;
    void (*free)(void* data) = nullptr;
};

// How a worker takes a job: with others in one lock, or alone (one that may
// run long, so that no job waits behind it in the worker's hand).
enum class JobTake { with_others, alone };

// Where a job is; `done` once it has run on a worker, `idle` when new or taken back.
enum class JobState { idle, queued, held, running, done };

// Jobs counted together: pending is how many were pushed and are not done
// nor taken back; read and written under the queue's mutex.
struct WorkGroup {
    std::size_t pending = 0;
    bool waited = false; // a thread waits in work_finish_group
};

// One piece of work; the owner keeps it alive while the queue points at it
// (from its push until take_back returns true or it is done), and may push it
// again after that.
struct WorkJob {
    void (*run)(void* context, WorkerSpace& space) = nullptr;
    void* context = nullptr;
    WorkGroup* group = nullptr;             // counted there while pushed, if set
    void (*ended)(void* context) = nullptr; // if set, called under the mutex as it becomes done
    JobTake take = JobTake::with_others;
    // The queue's, under its mutex:
    JobState state = JobState::idle;
    WorkOrder order = WorkOrder::file;
    std::size_t holder = 0; // the worker holding it, while held
    bool waited = false;    // set by a thread that waits for its end: it is woken then
};

// One worker thread and the jobs it took but has not begun.
struct WorkQueue;
struct Worker {
    WorkQueue* queue = nullptr;
    std::size_t index = 0;
    HostThread* thread = nullptr;
    std::vector<WorkJob*> hand; // in the order it will begin them
    WorkerSpace spaces[2];      // by WorkOrder
};

// The queue. Members are the queue's, under `mutex`, but `mutex` itself: the
// owners of jobs guard what a job hands over while it runs with it too.
struct WorkQueue {
    std::mutex mutex;
    std::condition_variable work;   // jobs to take, or the queue stops
    std::condition_variable done;   // a job or a group waited for is done
    std::vector<WorkJob*> listings; // the next listing job at the back
    std::deque<WorkJob*> files;     // the next file job at the front
    std::unique_ptr<Worker[]> workers;
    std::size_t worker_count = 0;
    std::size_t sleeping = 0;     // workers asleep on `work`
    std::size_t waking = 0;       // of those, the ones woken that have not yet run
    std::size_t running = 0;      // workers running a job
    std::size_t done_waiters = 0; // threads asleep on `done`
    bool stopping = false;
    WorkerSpace own_spaces[2]; // for jobs its owner's thread runs, by WorkOrder
    WorkQueue() = default;
    WorkQueue(const WorkQueue&) = delete;
    WorkQueue& operator=(const WorkQueue&) = delete;
    ~WorkQueue(); // stops it
};

// Starts up to `workers` threads with the console's signals blocked, each on a
// table of open files of its own (a descriptor never crosses to another
// thread) and a little below the main thread's priority; returns how many
// started, 0 when the host refused the first. Called once, before any push.
std::size_t work_start(WorkQueue& queue, unsigned workers);

// Queues `count` jobs, each idle or done, under one lock, and wakes a sleeping
// worker when more are queued than workers are awake; each worker woken wakes
// the next so. From any thread.
void work_push(WorkQueue& queue, WorkOrder order, WorkJob* const* jobs, std::size_t count);

// The same, for a caller that holds the queue's mutex.
void work_push_locked(WorkQueue& queue, WorkOrder order, WorkJob* const* jobs, std::size_t count);

// True when the job was queued or held and not begun: it will never run on a
// worker, the queue no longer points at it, and its group no longer counts it.
bool work_take_back(WorkQueue& queue, WorkJob& job);

// The same, for a caller that holds the queue's mutex.
bool work_take_back_locked(WorkQueue& queue, WorkJob& job);

// Returns once the job has run: taken back and run here when it had not begun
// (with the queue's own space), else waited for. The job must have been pushed.
void work_finish(WorkQueue& queue, WorkJob& job);

// Returns once the group counts none: its queued jobs, and those they push,
// are taken back and run here meanwhile, the others waited for. One thread at a time.
void work_finish_group(WorkQueue& queue, WorkGroup& group);

// Waits, holding the queue's mutex through `held`, until `ready()` is true;
// whoever makes it true calls work_notify_done, or the end of a job whose
// `waited` the caller set does.
template <class Ready>
void work_wait(WorkQueue& queue, std::unique_lock<std::mutex>& held, Ready ready) {
    while (!ready()) {
        ++queue.done_waiters;
        queue.done.wait(held);
        --queue.done_waiters;
    }
}

// Wakes the threads in work_wait to look again; the caller holds the mutex.
void work_notify_done(WorkQueue& queue);

// No job begins after this; waits for the running ones and joins the workers.
// Jobs still queued or held stay so (take_back gives them back). Idempotent.
void work_stop(WorkQueue& queue);
