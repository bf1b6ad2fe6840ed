// The repair's passes share out the processors the process may use.

#include <gtest/gtest.h>

#include <sched.h>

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
