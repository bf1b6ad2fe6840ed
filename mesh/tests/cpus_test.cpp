// The processors a thread pool may use: the affinity mask and the control
// group's CPU quota, whichever is tighter.

#include <gtest/gtest.h>

#include <sched.h>

#include <map>
#include <thread>
#include <vector>

#include "bvmesh/Cpus.h"

using bvmesh::cgroupCpuLimit;
using bvmesh::cpusFromCfsQuota;
using bvmesh::cpusFromCpuMax;
using bvmesh::usableCpus;

// 0 is the answer for no limit and equally for a quota or period that is zero, negative or not a
// number. A fraction rounds up: 150000 / 100000 is 1.5 and gives 2, so a small quota still leaves
// one processor.
TEST(UsableCpus, QuotaTexts)
{
    struct Case {
        const char* text;
        unsigned cpus;
    };
    for (const Case& c : std::vector<Case>{{"max 100000\n", 0},
                                           {"200000 100000\n", 2},
                                           {"150000 100000", 2}, // a part of a processor counts whole
                                           {"50000 100000", 1},
                                           {"400000", 4}, // the default period
                                           {"100000 0", 0},
                                           {"0 100000", 0},
                                           {"", 0},
                                           {"-1 100000", 0},
                                           {"lots 100000", 0},
                                           {"200000 x", 0}}) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(cpusFromCpuMax(c.text), c.cpus);
    }
    // Version 1 control groups keep quota and period in two files, with -1 for no quota. The same
    // rounding applies, 2.5 to 3.
    EXPECT_EQ(cpusFromCfsQuota("-1\n", "100000\n"), 0u);
    EXPECT_EQ(cpusFromCfsQuota("300000\n", "100000\n"), 3u);
    EXPECT_EQ(cpusFromCfsQuota("250000", "100000"), 3u);
    EXPECT_EQ(cpusFromCfsQuota("", "100000"), 0u);
    EXPECT_EQ(cpusFromCfsQuota("100000", "0"), 0u);
}

// Each case pairs the text of a process's group list with the files that exist, and expects the
// smallest limit found between its group and the root. In the v2 parent case the group itself has
// no limit, and its parent's 100000 / 100000 gives 1.
TEST(UsableCpus, TheTightestGroupAlongTheWayUp)
{
    struct Case {
        const char* name;
        const char* self;
        std::map<std::string, std::string> files;
        unsigned cpus;
    };
    // A v1 folder is named by the whole controller list of its line, here cpu,cpuacct, and a line
    // without cpu in that list is ignored. The garbage lines name no group, so the root's limit of
    // 1 goes unused.
    const std::vector<Case> cases = {
        {"v2 own group", "0::/box/job\n", {{"/sys/fs/cgroup/box/job/cpu.max", "200000 100000\n"}}, 2},
        {"v2 parent tighter", "0::/box/job\n",
         {{"/sys/fs/cgroup/box/job/cpu.max", "max 100000\n"}, {"/sys/fs/cgroup/box/cpu.max", "100000 100000\n"}}, 1},
        {"v2 inside a container: only the root folder", "0::/\n", {{"/sys/fs/cgroup/cpu.max", "300000 100000"}}, 3},
        {"v2 group folder not visible: the root's", "0::/elsewhere\n", {{"/sys/fs/cgroup/cpu.max", "200000 100000"}},
         2},
        {"v2 no limit", "0::/box\n", {{"/sys/fs/cgroup/box/cpu.max", "max 100000\n"}}, 0},
        {"v1 cpu,cpuacct",
         "12:memory:/x\n4:cpu,cpuacct:/docker/abc\n",
         {{"/sys/fs/cgroup/cpu,cpuacct/docker/abc/cpu.cfs_quota_us", "150000\n"},
          {"/sys/fs/cgroup/cpu,cpuacct/docker/abc/cpu.cfs_period_us", "100000\n"}},
         2},
        {"v1 no quota", "1:cpu:/\n",
         {{"/sys/fs/cgroup/cpu/cpu.cfs_quota_us", "-1\n"}, {"/sys/fs/cgroup/cpu/cpu.cfs_period_us", "100000\n"}}, 0},
        {"v1 memory only", "4:memory:/a\n", {{"/sys/fs/cgroup/memory/a/cpu.cfs_quota_us", "100000"}}, 0},
        {"hybrid: the tighter of v1 and v2",
         "1:cpu:/\n0::/\n",
         {{"/sys/fs/cgroup/cpu/cpu.cfs_quota_us", "400000\n"},
          {"/sys/fs/cgroup/cpu/cpu.cfs_period_us", "100000\n"},
          {"/sys/fs/cgroup/cpu.max", "200000 100000"}},
         2},
        {"nothing readable", "0::/a\n", {}, 0},
        {"garbage lines", "nonsense\n::\n0:\n", {{"/sys/fs/cgroup/cpu.max", "100000 100000"}}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A map stands in for the file system, so the result does not depend on the machine. A
        // path missing from it behaves like a file that cannot be read.
        const auto read = [&c](const std::string& path, std::string& text) {
            const auto found = c.files.find(path);
            if (found == c.files.end())
                return false;
            text = found->second;
            return true;
        };
        EXPECT_EQ(cgroupCpuLimit(c.self, read), c.cpus);
    }
}

// A thread pinned to some of the processors sees only those.
TEST(UsableCpus, FollowsTheAffinityMask)
{
    // These are processor numbers, which need not start at 0 or be consecutive, so the set below
    // is filled from the list and not from a count.
    const std::vector<int> cpus = bvmesh::allowedCpus();
    ASSERT_FALSE(cpus.empty());
    const unsigned everything = usableCpus();
    EXPECT_GE(everything, 1u);
    EXPECT_LE(everything, cpus.size());
    for (size_t take : {size_t(1), size_t(2), cpus.size()}) {
        if (take > cpus.size())
            continue;
        SCOPED_TRACE(take);
        // Stays 0 if the mask cannot be set, which fails the lower bound after the join.
        unsigned seen = 0;
        // sched_setaffinity with 0 changes the calling thread only, so a separate thread keeps the
        // test's own mask intact for the next round.
        std::thread pinned([&] {
            cpu_set_t set;
            CPU_ZERO(&set);
            for (size_t i = 0; i < take; ++i)
                CPU_SET(cpus[i], &set);
            if (sched_setaffinity(0, sizeof set, &set) == 0)
                seen = usableCpus();
        });
        pinned.join();
        // The quota may bound it further, never the other way.
        EXPECT_GE(seen, 1u);
        EXPECT_LE(seen, take);
        // With a quota of 3, taking 2 gives 2 and taking 8 gives 3.
        EXPECT_EQ(seen, std::min<unsigned>(static_cast<unsigned>(take), everything));
    }
}
