// The repair's passes share out the processors the process may use.

#include <gtest/gtest.h>

#include <sched.h>

#include <thread>
#include <vector>

#include "Workers.h"

// Pinned to one or two processors, a pass over many faces is cut into no
// more runs than that.
TEST(Workers, KeepToTheProcessorsTheProcessMayUse)
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
    std::vector<int> cpus;
    for (int c = 0; c < CPU_SETSIZE; ++c)
        if (CPU_ISSET(c, &allowed))
            cpus.push_back(c);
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
