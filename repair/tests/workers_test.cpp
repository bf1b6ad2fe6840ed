// The repair's passes share out the processors the process may use.

#include <gtest/gtest.h>

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Workers.h"
#include "bvmesh/Cpus.h"

// Pinned to one or two processors, a pass over many faces is cut into no
// more runs than that.
TEST(Workers, KeepToTheProcessorsTheProcessMayUse)
{
    const std::vector<int> cpus = bvmesh::allowedCpus();
    ASSERT_FALSE(cpus.empty());
    for (size_t take : {size_t(1), size_t(2)}) {
        if (take > cpus.size())
            continue;
        SCOPED_TRACE(take);
        size_t runs = 0;
        std::thread pinned([&] {
            cpu_set_t set;
            CPU_ZERO(&set);
            for (size_t i = 0; i < take; ++i)
                CPU_SET(cpus[i], &set);
            ASSERT_EQ(sched_setaffinity(0, sizeof set, &set), 0);
            runs = bvrepair::workersFor(100 * bvrepair::kItemsPerWorker);
        });
        pinned.join();
        EXPECT_GE(runs, 1u);
        EXPECT_LE(runs, take);
    }
}

// A pass in chunks covers every item once, whoever takes the chunks: a
// place lent to it midway (as a check lends its own while it waits for the
// table) is taken up by a helper at the next chunk, and what chunks threw
// reaches the caller, the lowest chunk's first.
TEST(Workers, ChunksAreTakenOnceEachAndALentPlaceIsTakenUp)
{
    int drained = 0;
    while (bvrepair::takeSpareThread()) {
        ++drained;
    }
    constexpr std::size_t kItems = 1000;
    std::vector<std::atomic<int>> seen(kItems);
    std::mutex idsMutex;
    std::set<std::thread::id> ids;
    bvrepair::forEachChunk(kItems, 10, [&](std::size_t first, std::size_t last) {
        if (first == 50) {
            bvrepair::returnSpareThread();  // lent
        }
        for (std::size_t i = first; i < last; ++i) {
            ++seen[i];
        }
        {
            std::lock_guard<std::mutex> lock(idsMutex);
            ids.insert(std::this_thread::get_id());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    EXPECT_EQ(bvrepair::spareThreads().load(), 1);  // the helper gave it back
    bvrepair::spareThreads().fetch_sub(1);           // taken back
    for (std::size_t i = 0; i < kItems; ++i) {
        EXPECT_EQ(seen[i].load(), 1) << i;
    }
    // Taken up where the process may use a second processor.
    EXPECT_EQ(ids.size(), std::min<std::size_t>(2, bvmesh::usableCpus()));

    try {
        bvrepair::forEachChunk(100, 10, [](std::size_t first, std::size_t) {
            if (first == 70 || first == 30) {
                throw std::runtime_error(std::to_string(first));
            }
        });
        ADD_FAILURE() << "nothing thrown";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "30");
    }
    for (int i = 0; i < drained; ++i) {
        bvrepair::returnSpareThread();
    }
}
