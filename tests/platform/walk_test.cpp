/*
 * Compares walks done by worker threads with the same walk done by one thread, which serves as the
 * reference for both the results and the widest path. The trees come from a seeded generator, so a
 * failure can be repeated. A search uses workers only after it has been given a queue, and that
 * queue has to outlive it. Two further tests cover a search dropped before its end and a directory
 * replaced while the walk is deep below it.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "platform/dir_search.h"
#include "platform/work_queue.h"
#include "support/sandbox.h"

namespace {
// What a search gives out, in its order.
std::vector<std::string> searched(DirSearch& search, const SearchRequest& request,
                                  SearchOrder order = SearchOrder::by_list) {
    // Each result is flattened into one string, so a difference in kind, spec, path, problem or
    // twin mark is enough to make two runs unequal.
    std::vector<std::string> got;
    FoundFile f;
    for (bool more = find_first_file(search, request, f, EntryJudged::at_open, order); more;
         more = find_next_file(search, f))
        got.push_back(std::to_string(static_cast<int>(f.kind)) + " " +
                      std::to_string(f.spec_index) + " " + f.below + " " + f.name + " " + f.native +
                      " " + f.problem.shown +
                      (f.problem.reason.empty() ? "" : ": " + f.problem.reason) +
                      (f.twin == CaseTwin::twinned ? " twin" : ""));
    return got;
}

// A tree of `dirs` directories in random places, a few files in each.
void write_tree(const Sandbox& box, unsigned seed, int dirs) {
    // The generator's sequence is fixed by the C++ standard, so a seed stands for the same tree on
    // every run.
    std::mt19937 random(seed);
    std::vector<std::string> made = {"t"};
    box.mkdir("t");
    for (int i = 0; i < dirs; ++i) {
        // Any directory made so far can be the parent, which gives both wide and deep places. The
        // reference points into `made` and must not be used after the push_back below, which can
        // move the strings.
        const std::string& parent = made[random() % made.size()];
        // About one in five is named `sub`, which gives the `SUB*` exclusion something to leave
        // out. The running number keeps all names distinct.
        const std::string dir =
            parent + "/" + (random() % 5 == 0 ? "sub" : "D") + std::to_string(i);
        box.mkdir(dir);
        made.push_back(dir);
        // Writes zero to three files, odd numbers as .OBJ and even ones as .lib: for 3 they are
        // F3.OBJ, F2.lib and F1.OBJ.
        for (unsigned k = random() % 4; k > 0; --k)
            box.write(dir + "/F" + std::to_string(k) + (k % 2 ? ".OBJ" : ".lib"), {});
    }
}
} // namespace

TEST(Walk, WorkersGiveTheOrderOfOneThread) {
    Sandbox box;
    write_tree(box, 7, 400);
    // Adds a known pair of case twins four levels below the spec's directory parent, so that twin
    // marks are part of what the runs must agree on.
    box.mkdir("t/D3/x/y");
    box.write("t/D3/x/y/MAIN.OBJ", {});
    box.write("t/D3/x/y/main.obj", {});
    std::vector<SearchRequest> requests(3);
    requests[0].specs = {box.dir + "/t/*.OBJ", box.dir + "/t/*.LIB"};
    requests[1].specs = {box.dir + "/t/*.*"};
    requests[1].exclude = {"SUB*"};
    requests[2].specs = {box.dir + "/t/D1*.OBJ", box.dir + "/t/*.LIB"};
    requests[2].max_depth = 2;
    for (SearchRequest& r : requests)
        r.walk = Walk::below_too;
    for (const SearchRequest& r : requests) {
        DirSearch alone;
        const std::vector<std::string> one = searched(alone, r);
        // Guards against an empty comparison, where two searches that found nothing would agree.
        ASSERT_GE(one.size(), 10u);
        for (std::size_t workers : {1, 3, 8}) {
            WorkQueue queue;
            ASSERT_GT(work_start(queue, workers), 0u);
            // Declared after the queue, the search is destroyed before it and never holds a
            // pointer to a queue that is gone.
            DirSearch search;
            search_use_queue(search, &queue);
            // Twice: a search begun again gives the same.
            for (int round = 0; round < 2; ++round)
                EXPECT_EQ(searched(search, r), one) << workers << " " << r.specs[0];
            work_stop(queue);
        }
    }
}

TEST(Walk, SearchLeftHalfWayLetsGoOfItsWorkers) {
    Sandbox box;
    write_tree(box, 11, 200);
    SearchRequest r;
    r.specs = {box.dir + "/t/*.*"};
    r.walk = Walk::below_too;
    WorkQueue queue;
    work_start(queue, 4);
    for (int stop_at : {0, 1, 5, 50}) {
        // The search lives for one turn of the loop. Its destructor therefore runs with the walk
        // unfinished while the workers go on, after the first result alone when `stop_at` is 0.
        DirSearch search;
        search_use_queue(search, &queue);
        FoundFile f;
        bool more = find_first_file(search, r, f);
        for (int i = 0; more && i < stop_at; ++i)
            more = find_next_file(search, f);
    }
    // Every slot given back: the queue holds nothing for searches that are gone.
    std::lock_guard<std::mutex> held(queue.mutex);
    // The workers are still running, hence the lock. The guard is declared after the queue and so
    // releases the mutex before the queue is destroyed.
    EXPECT_TRUE(queue.listings.empty());
}

TEST(Walk, WidestPathMeasuredOnWorkersIsOneThreadsWidest) {
    Sandbox box;
    for (unsigned seed : {1u, 2u, 3u, 4u}) {
        Sandbox tree;
        write_tree(tree, seed, 300);
        // This long path lies four directories down. Only the first request may count it: the
        // second excludes D5 and the third stops at depth 2.
        tree.mkdir("t/D5/a/bb/ccc");
        tree.write("t/D5/a/bb/ccc/LONGEST_NAME_OF_ALL.OBJ", {});
        std::vector<SearchRequest> requests(3);
        requests[0].specs = {tree.dir + "/t/*.OBJ", tree.dir + "/t/*.LIB"};
        requests[1].specs = {tree.dir + "/t/*.OBJ", tree.dir + "/t/D1/*.*"};
        requests[1].exclude = {"D5"};
        requests[2].specs = {tree.dir + "/t/*.*"};
        requests[2].max_depth = 2;
        // The prefix depends on the spec's length, so the widest path depends on which spec found
        // it. The second request's specs differ by one in length and get different prefixes.
        auto prefix = [](std::string_view spec) { return spec.size() % 7; };
        for (SearchRequest& r : requests) {
            r.walk = Walk::below_too;
            DirSearch alone;
            const std::size_t one = measure_widest_path(alone, r, prefix);
            ASSERT_GT(one, 0u);
            for (std::size_t workers : {1, 4, 8}) {
                WorkQueue queue;
                ASSERT_GT(work_start(queue, workers), 0u);
                DirSearch search;
                search_use_queue(search, &queue);
                EXPECT_EQ(measure_widest_path(search, r, prefix), one) << seed << " " << workers;
            }
        }
    }
}

// Deeper than the descriptors a walk keeps: it lets go of the shallowest
// levels and comes back to them by `..`. A level let go and then moved aside,
// another directory made in its place, is still the one the walk lists.
TEST(Walk, LevelLetGoAndReplacedIsStillTheOneListed) {
    // The chain runs from A0 to A11. Z sits beside A2 inside A1 and sorts after it, so the walk
    // reaches the bottom first and must return to A1 for Z.
    Sandbox box;
    std::string deep = "t/A0/A1";
    for (int i = 2; i < 12; ++i)
        deep += "/A" + std::to_string(i);
    box.mkdir(deep);
    box.write(deep + "/F.OBJ", {});
    box.mkdir("t/A0/A1/Z");
    box.write("t/A0/A1/Z/G.OBJ", {});
    SearchRequest request;
    request.specs = {box.dir + "/t/*.OBJ"};
    request.walk = Walk::below_too;
    DirSearch search;
    FoundFile f;
    ASSERT_TRUE(find_first_file(search, request, f));
    EXPECT_EQ(f.name, "F.OBJ");
    // At this point the walk has given out F.OBJ at the bottom. A1 is moved away and a new A1 with
    // its own Z takes its name, so going back by path would find NEW.OBJ.
    ASSERT_EQ(std::rename(box.path("t/A0/A1").c_str(), box.path("t/OLD").c_str()), 0);
    box.mkdir("t/A0/A1/Z");
    box.write("t/A0/A1/Z/NEW.OBJ", {});
    std::vector<std::string> rest;
    while (find_next_file(search, f))
        rest.push_back(f.below + " " + f.name);
    // G.OBJ comes from the directory that was moved, still under its former path. Neither NEW.OBJ
    // nor anything under OLD is given out.
    EXPECT_EQ(rest, std::vector<std::string>{"A0/A1/Z G.OBJ"});
}
