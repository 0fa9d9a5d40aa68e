/*
 * Pins down the order in which queued jobs run, who may take a job back, and how a group or a stop
 * is waited for. Most tests use a single worker and park it in a gate job, so that what is pushed
 * meanwhile piles up and is then taken in a predictable order. Jobs write their names to a shared
 * log, and the log is compared once they are finished. The queue works on pointers to jobs owned
 * by the test, so these stay in place until they are done or taken back.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/work_queue.h"

namespace {
// A door a job waits at until the test opens it, and that tells the test
// when the job reached it.
struct Door {
    std::mutex mutex;
    std::condition_variable changed;
    bool reached = false;
    bool open = false;

    // Waiting releases the mutex, so the test can get in to open the door. The door stays open, so
    // a job that arrives after it was opened passes straight through.
    void wait_here() {
        std::unique_lock<std::mutex> held(mutex);
        reached = true;
        changed.notify_all();
        changed.wait(held, [&] { return open; });
    }
    void wait_reached() {
        std::unique_lock<std::mutex> held(mutex);
        changed.wait(held, [&] { return reached; });
    }
    void let_through() {
        std::lock_guard<std::mutex> held(mutex);
        open = true;
        // The job and the test wait on the same condition variable for different things. Waking
        // all of them makes sure the one concerned is among them.
        changed.notify_all();
    }
};

// Jobs that write their name to a shared log when they run.
struct Log {
    // Jobs may run on a worker or on the thread that finishes them, so both lists are changed
    // under this mutex. Entry i of one belongs to entry i of the other.
    std::mutex mutex;
    std::vector<std::string> names;
    std::vector<std::thread::id> threads;
};

// The job's context points back at this object, so it must not be moved or destroyed between push
// and finish.
struct Named {
    Log* log;
    std::string name;
    Door* door = nullptr; // waited at before the name is written
    WorkJob job;
};

void run_named(void* context, WorkerSpace&) {
    Named& n = *static_cast<Named*>(context);
    // The wait comes before the log is locked; a job parked at its door would otherwise keep every
    // other job from writing.
    if (n.door != nullptr) n.door->wait_here();
    std::lock_guard<std::mutex> held(n.log->mutex);
    n.log->names.push_back(n.name);
    n.log->threads.push_back(std::this_thread::get_id());
}

void make(Named& n, Log& log, std::string name, Door* door = nullptr) {
    n.log = &log;
    n.name = std::move(name);
    n.door = door;
    n.job.run = run_named;
    n.job.context = &n;
}

// The array of pointers lasts only for this call, the jobs behind it longer. Their order in the
// list is the order of the push.
void push(WorkQueue& queue, WorkOrder order, std::vector<Named*> jobs) {
    std::vector<WorkJob*> raw;
    for (Named* n : jobs)
        raw.push_back(&n->job);
    work_push(queue, order, raw.data(), raw.size());
}

// Finishing a job that no worker has begun runs it on the calling thread, so this also works with
// no workers at all.
void finish_all(WorkQueue& queue, std::vector<Named*> jobs) {
    for (Named* n : jobs)
        work_finish(queue, n->job);
}
} // namespace

TEST(WorkQueue, ListingsComeOutLastPushedFirstAndBeforeFilesThatComeOutInOrder) {
    WorkQueue queue;
    ASSERT_EQ(work_start(queue, 1), 1u);
    Log log;
    Door door, last;
    Named gate, f1, f2, f3, l1, l2, l3;
    // The gate occupies the only worker, so all six jobs below are queued before the next one is
    // chosen.
    make(gate, log, "gate", &door);
    make(f1, log, "f1");
    make(f2, log, "f2");
    make(f3, log, "f3", &last);
    make(l1, log, "l1");
    make(l2, log, "l2");
    make(l3, log, "l3");
    push(queue, WorkOrder::file, {&gate});
    door.wait_reached();
    // Files first, then listings pushed in reverse of walk order.
    push(queue, WorkOrder::file, {&f1, &f2, &f3});
    push(queue, WorkOrder::listing, {&l3, &l2, &l1});
    door.let_through();
    // Stopping begins no further jobs. Waiting until f3, the last in order, has been reached
    // ensures that everything before it has run.
    last.wait_reached();
    last.let_through();
    work_stop(queue);
    EXPECT_EQ(log.names, (std::vector<std::string>{"gate", "l1", "l2", "l3", "f1", "f2", "f3"}));
}

TEST(WorkQueue, AJobHeldButNotBegunIsTakenBackAndNeverRuns) {
    WorkQueue queue;
    ASSERT_EQ(work_start(queue, 1), 1u);
    Log log;
    Door first_door, second_door;
    Named gate, a, b, c, d;
    make(gate, log, "gate", &first_door);
    make(a, log, "a", &second_door);
    make(b, log, "b");
    make(c, log, "c");
    make(d, log, "d");
    push(queue, WorkOrder::file, {&gate});
    first_door.wait_reached();
    push(queue, WorkOrder::file, {&a, &b, &c, &d});
    first_door.let_through();
    // The worker took a, b, c and d in one lock, and began a alone.
    second_door.wait_reached();
    EXPECT_EQ(b.job.state, JobState::held);
    // `a` is already running and can no longer be taken back. `b` is held by the same worker but
    // not begun, so it can, though only once.
    EXPECT_FALSE(work_take_back(queue, a.job));
    EXPECT_TRUE(work_take_back(queue, b.job));
    EXPECT_FALSE(work_take_back(queue, b.job));
    second_door.let_through();
    // `b` is left out because it was taken back and is not in the queue.
    finish_all(queue, {&a, &c, &d});
    EXPECT_EQ(log.names, (std::vector<std::string>{"gate", "a", "c", "d"}));
    // Taken back, it is its owner's again: pushed once more, it runs once.
    push(queue, WorkOrder::file, {&b});
    finish_all(queue, {&b});
    EXPECT_EQ(log.names.back(), "b");
    // Five runs in all: gate, a, c, d and then b, which ran only after its second push.
    EXPECT_EQ(log.names.size(), 5u);
}

TEST(WorkQueue, AJobTakenAloneIsNeitherHeldBehindAnotherNorHoldsOneBehindItself) {
    WorkQueue queue;
    ASSERT_EQ(work_start(queue, 1), 1u);
    Log log;
    Door gate_door, a_door, long_door;
    Named gate, a, lib, b, c;
    make(gate, log, "gate", &gate_door);
    make(a, log, "a", &a_door);
    make(lib, log, "lib", &long_door);
    make(b, log, "b");
    make(c, log, "c");
    // Set before the push, since a worker may take the job as soon as it is queued.
    lib.job.take = JobTake::alone;
    push(queue, WorkOrder::file, {&gate});
    gate_door.wait_reached();
    push(queue, WorkOrder::file, {&a, &lib, &b, &c});
    gate_door.let_through();
    // The take ends before the library: another worker could begin it meanwhile.
    a_door.wait_reached();
    // Still queued and not held: the worker took `a` and stopped short of this job.
    EXPECT_EQ(lib.job.state, JobState::queued);
    a_door.let_through();
    // Taken alone, it holds nothing behind it.
    long_door.wait_reached();
    // While `lib` runs, the jobs after it remain queued, free for another worker to take.
    EXPECT_EQ(b.job.state, JobState::queued);
    EXPECT_EQ(c.job.state, JobState::queued);
    long_door.let_through();
    finish_all(queue, {&a, &lib, &b, &c});
    EXPECT_EQ(log.names, (std::vector<std::string>{"gate", "a", "lib", "b", "c"}));
}

namespace {
// A job that pushes two more below it, to a depth.
struct Spread {
    WorkQueue* queue;
    WorkGroup* group;
    std::atomic<int>* runs;
    int depth;
    WorkJob job;
    std::vector<Spread> below;
};

void run_spread(void* context, WorkerSpace& space) {
    Spread& s = *static_cast<Spread*>(context);
    ++*s.runs;
    // The worker's space starts out empty. The first job to find it so creates the counter and
    // leaves the function that releases it.
    if (space.data == nullptr) {
        space.data = new int(0);
        space.free = [](void* data) { delete static_cast<int*>(data); };
    }
    ++*static_cast<int*>(space.data);
    if (s.depth == 0) return;
    // Sized once, before any address is taken. Growing the vector later would move the children
    // and leave the queue with dangling pointers.
    s.below.resize(2);
    std::vector<WorkJob*> jobs;
    for (Spread& b : s.below) {
        b = Spread{s.queue, s.group, s.runs, s.depth - 1, WorkJob{}, {}};
        b.job.run = run_spread;
        b.job.context = &b;
        // Each child joins the parent's group, so waiting for the group covers jobs that did not
        // exist when the wait began.
        b.job.group = s.group;
        jobs.push_back(&b.job);
    }
    work_push(*s.queue, WorkOrder::listing, jobs.data(), jobs.size());
}
} // namespace

// With zero workers the waiting thread has to run the whole tree itself, including the jobs pushed
// along the way.
TEST(WorkQueue, JobsPushJobsAndTheGroupIsWaitedForWithAnyNumberOfWorkers) {
    for (std::size_t workers : {0u, 1u, 4u}) {
        for (int round = 0; round < 20; ++round) {
            WorkQueue queue;
            ASSERT_EQ(work_start(queue, workers), workers);
            WorkGroup group;
            std::atomic<int> runs{0};
            Spread root{&queue, &group, &runs, 7, WorkJob{}, {}};
            root.job.run = run_spread;
            root.job.context = &root;
            root.job.group = &group;
            WorkJob* job = &root.job;
            work_push(queue, WorkOrder::listing, &job, 1);
            work_finish_group(queue, group);
            // Depth 7 gives eight levels of 1, 2, 4 up to 128 jobs, together 255. A lost job would
            // lower the count and one run twice would raise it.
            EXPECT_EQ(runs.load(), 255) << workers << " workers";
            EXPECT_EQ(group.pending, 0u);
        }
    }
}

TEST(WorkQueue, WithNoWorkersNothingRunsUntilItsOwnerTakesItBack) {
    WorkQueue queue;
    ASSERT_EQ(work_start(queue, 0), 0u);
    Log log;
    Named a, b;
    make(a, log, "a");
    make(b, log, "b");
    push(queue, WorkOrder::file, {&a, &b});
    EXPECT_EQ(a.job.state, JobState::queued);
    EXPECT_TRUE(log.names.empty());
    EXPECT_TRUE(work_take_back(queue, b.job));
    // `b` was taken back and never runs; `a` runs inside this call, which the thread id below
    // confirms.
    finish_all(queue, {&a});
    EXPECT_EQ(log.names, std::vector<std::string>{"a"});
    EXPECT_EQ(log.threads, std::vector<std::thread::id>{std::this_thread::get_id()});
}

TEST(WorkQueue, StopWaitsForTheRunningJobAndBeginsNoOther) {
    WorkQueue queue;
    ASSERT_EQ(work_start(queue, 1), 1u);
    Log log;
    Door door;
    Named running, a, b;
    make(running, log, "running", &door);
    make(a, log, "a");
    make(b, log, "b");
    push(queue, WorkOrder::file, {&running});
    door.wait_reached();
    push(queue, WorkOrder::file, {&a, &b});
    // Stopping blocks until the running job ends, and that job waits for a door this thread opens.
    // Called here directly, it would never return.
    std::thread stopper([&] { work_stop(queue); });
    // The door may open only once the stop has begun. Otherwise the worker could finish `running`
    // and go on to `a` first. The flag is read under the queue's mutex because the other thread
    // sets it.
    for (;;) {
        {
            std::lock_guard<std::mutex> held(queue.mutex);
            if (queue.stopping) break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    door.let_through();
    stopper.join();
    EXPECT_EQ(running.job.state, JobState::done);
    EXPECT_EQ(log.names, std::vector<std::string>{"running"});
    // Never begun, they are still their owner's to take back.
    EXPECT_TRUE(work_take_back(queue, a.job));
    EXPECT_TRUE(work_take_back(queue, b.job));
}
