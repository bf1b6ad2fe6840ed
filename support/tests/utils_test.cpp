#include <gtest/gtest.h>

#include <sched.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "bvmesh/Cpus.h"

#include "support/SupportData.h"
#include "support/SupportUtils.h"

using support::SupportUtils;

TEST(SupportUtils, LayerCountsAndTipLength)
{
    EXPECT_EQ(SupportUtils::mmToLayerCount(0.25f, 0.1f), 3);
    EXPECT_EQ(SupportUtils::mmToLayerCount(0.2f, 0.1f), 2);

    support::SupportStructureParam p;
    EXPECT_NEAR(SupportUtils::calcTipLength(p), 0.7 / std::tan(20.0 * M_PI / 180.0), 1e-4);
    EXPECT_NEAR(SupportUtils::calcTipLength(p), 1.923, 5e-4);
    p.tipAngle = 0.0f;
    EXPECT_EQ(SupportUtils::calcTipLength(p), 0.0f);
}

TEST(SupportUtils, InterPointAndProgress)
{
    const ClipperLib::IntPoint a(0, 0), b(1000, -2000);
    // Equal layers give a even when z is the other end.
    EXPECT_EQ(SupportUtils::calcInterPoint(a, 5, b, 5, 5), a);
    EXPECT_EQ(SupportUtils::calcInterPoint(a, 0, b, 10, 10), b);
    EXPECT_EQ(SupportUtils::calcInterPoint(a, 0, b, 10, 3), ClipperLib::IntPoint(300, -600));

    EXPECT_EQ(SupportUtils::calcEndProcess(10, 20, 0.55f), 15);
    std::vector<int> seen;
    auto cb = [](int percent, void* user) { static_cast<std::vector<int>*>(user)->push_back(percent); };
    SupportUtils::updateProgress(cb, &seen, 88, 99, 0.5f);
    SupportUtils::updateProgress(nullptr, &seen, 0, 100, 1.0f);
    EXPECT_EQ(seen, std::vector<int>{93});
}

TEST(SupportUtils, ParallelForCoversEveryIndexAndPassesOnAFailure)
{
    std::vector<std::atomic<int>> calls(1000);
    SupportUtils::parallelFor(calls.size(), [&](size_t i) { ++calls[i]; });
    for (const std::atomic<int>& c : calls)
        EXPECT_EQ(c.load(), 1);

    // A failure on any thread reaches the caller rather than ending the
    // program, and the loop still returns only after every running call.
    std::atomic<int> running{0};
    EXPECT_THROW(SupportUtils::parallelFor(1000,
                                           [&](size_t i) {
                                               ++running;
                                               if (i % 97 == 13) {
                                                   --running;
                                                   throw std::runtime_error("layer failed");
                                               }
                                               --running;
                                           }),
                 std::runtime_error);
    EXPECT_EQ(running.load(), 0);
}

// A loop whose calls each hold much memory runs on no more helpers than it
// allows, and no more of its calls at once.
TEST(SupportUtils, ParallelForRunsOnNoMoreHelpersThanAllowed)
{
    for (size_t allowed : {size_t{1}, size_t{2}, size_t{3}}) {
        std::mutex lock;
        std::set<std::thread::id> threads;
        std::atomic<int> running{0};
        std::atomic<int> most{0};
        SupportUtils::parallelFor(
            64,
            [&](size_t) {
                const int now = ++running;
                int seen = most.load();
                while (now > seen && !most.compare_exchange_weak(seen, now)) {
                }
                std::this_thread::sleep_for(std::chrono::microseconds(200));
                {
                    std::lock_guard<std::mutex> hold(lock);
                    threads.insert(std::this_thread::get_id());
                }
                --running;
            },
            {}, allowed);
        EXPECT_LE(threads.size(), allowed) << allowed;
        EXPECT_LE(most.load(), static_cast<int>(allowed)) << allowed;
    }
}

// A stage tells its progress as its layers end: on the caller's thread (the
// one that owns the callback), in layer order, and while later layers still
// run rather than in one burst at the end.
TEST(SupportUtils, ParallelForTellsTheFinishedLayersInOrderWhileTheRestRun)
{
    const size_t n = 64;
    const std::thread::id caller = std::this_thread::get_id();
    std::atomic<size_t> ended{0};
    std::atomic<bool> firstTold{false};
    std::atomic<bool> lastSawFirstTold{false};
    struct Report {
        std::thread::id thread;
        size_t index;
        size_t endedBefore; // calls that had ended when it was told
    };
    std::vector<Report> told;
    SupportUtils::parallelFor(
        n,
        [&](size_t i) {
            if (i == n - 1) {
                // The last layer ends only once the first has been told (or
                // after two seconds, so that a fault cannot hang the test).
                const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(2);
                while (!firstTold && std::chrono::steady_clock::now() < limit)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                lastSawFirstTold = firstTold.load();
            }
            ++ended;
        },
        [&](size_t i) {
            told.push_back({std::this_thread::get_id(), i, ended.load()});
            firstTold = true;
        });
    ASSERT_EQ(told.size(), n);
    for (size_t k = 0; k < n; ++k) {
        EXPECT_EQ(told[k].index, k);
        EXPECT_EQ(told[k].thread, caller) << k;
        EXPECT_GE(told[k].endedBefore, k + 1) << "told before its layer ended: " << k;
    }
    EXPECT_LT(told.front().endedBefore, n);
    EXPECT_TRUE(lastSawFirstTold.load());

    // A failed layer: the layers before it are still told, none at or
    // after it, and the failure reaches the caller.
    std::vector<size_t> before;
    EXPECT_THROW(SupportUtils::parallelFor(
                     200,
                     [](size_t i) {
                         if (i == 150)
                             throw std::runtime_error("layer failed");
                     },
                     [&](size_t i) { before.push_back(i); }),
                 std::runtime_error);
    ASSERT_LE(before.size(), 150u);
    for (size_t k = 0; k < before.size(); ++k)
        EXPECT_EQ(before[k], k);

    // A report that throws stops the loop and reaches the caller too.
    std::atomic<size_t> calls{0};
    EXPECT_THROW(SupportUtils::parallelFor(
                     100000, [&](size_t) { ++calls; },
                     [](size_t i) {
                         if (i == 3)
                             throw std::logic_error("callback failed");
                     }),
                 std::logic_error);
    EXPECT_GE(calls.load(), 4u);
}

TEST(SupportUtils, Text)
{
    char buf[] = "xx\t  a b \t ";
    char* text = buf + 2;
    EXPECT_STREQ(SupportUtils::trim(text), "a b");
    EXPECT_STREQ(buf, "xxa b"); // nothing before the text is touched
    char empty[] = "z";
    EXPECT_STREQ(SupportUtils::rightTrim(empty + 1), "");
    EXPECT_STREQ(empty, "z");

    std::string s = "  a b  ";
    SupportUtils::trim(s);
    EXPECT_EQ(s, "a b");
    s = "   ";
    SupportUtils::trim(s);
    EXPECT_EQ(s, "");

    EXPECT_EQ(SupportUtils::split("a,b;;c,", ",;"), (std::vector<std::string>{"a", "b", "", "c", ""}));
    EXPECT_EQ(SupportUtils::split("", ","), std::vector<std::string>{""});
    EXPECT_EQ(SupportUtils::split("a,b", ""), std::vector<std::string>{"a,b"});
    EXPECT_EQ(SupportUtils::getFileExt("Model.STL"), "stl");
    EXPECT_EQ(SupportUtils::getFileExt("Model"), "");
    EXPECT_EQ(SupportUtils::getFilePath("/A/b.stl"), "/a");
    EXPECT_EQ(SupportUtils::getFilePath("B.stl"), "b.stl");
}

TEST(SupportData, Defaults)
{
    const support::SupportPath path;
    EXPECT_TRUE(path.topTip);
    EXPECT_FALSE(path.bottomPart);
    EXPECT_FALSE(path.onModel);
    EXPECT_EQ(path.id, -1);
    EXPECT_TRUE(path.transform == bvmesh::Matrix4::identity);

    const support::ModelInfo info;
    EXPECT_FALSE(info.aabb.isValid());

    const bvmesh::AABB box =
        SupportUtils::calcAABB({{0, 0, 0}, {1, 2, 3}}, bvmesh::Matrix4::makeTranslation({10, 0, 0}));
    EXPECT_EQ(box.min.x, 10.0f);
    EXPECT_EQ(box.max.z, 3.0f);
    EXPECT_FALSE(SupportUtils::calcAABB({}, bvmesh::Matrix4::identity).isValid());
}

// The pool takes no more threads than the processors it may run on: eight
// threads on two processors only take turns and cost every stage switches.
TEST(SupportUtils, ParallelForKeepsToTheProcessorsItMayUse)
{
    const std::vector<int> cpus = bvmesh::allowedCpus();
    ASSERT_FALSE(cpus.empty());
    for (size_t take : {size_t(1), size_t(2)}) {
        if (take > cpus.size())
            continue;
        SCOPED_TRACE(take);
        std::set<std::thread::id> workers;
        std::thread pinned([&] {
            cpu_set_t set;
            CPU_ZERO(&set);
            for (size_t i = 0; i < take; ++i)
                CPU_SET(cpus[i], &set);
            ASSERT_EQ(sched_setaffinity(0, sizeof set, &set), 0);
            std::mutex lock;
            // Calls long enough that every thread started gets some.
            SupportUtils::parallelFor(64, [&](size_t) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                std::lock_guard<std::mutex> hold(lock);
                workers.insert(std::this_thread::get_id());
            });
        });
        pinned.join();
        EXPECT_GE(workers.size(), 1u);
        EXPECT_LE(workers.size(), take);
    }
}
