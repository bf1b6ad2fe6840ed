#pragma once

// Work run on a given number of processors, for tests that compare results
// on one, two and all the processors the process may use.

#include <sched.h>

#include <cstddef>
#include <thread>
#include <vector>

#include "Workers.h"

namespace repairtest {

// One, two and all of the processors `cpus` names, as many as there are.
inline std::vector<std::size_t> processorCounts(const std::vector<int>& cpus)
{
    std::vector<std::size_t> counts;
    for (std::size_t take : {std::size_t(1), std::size_t(2), cpus.size()}) {
        if (take <= cpus.size() && (counts.empty() || counts.back() < take)) {
            counts.push_back(take);
        }
    }
    return counts;
}

// Runs work on a thread of its own pinned to the first `take` processors,
// and waits for it.
template <typename Work>
void onProcessors(const std::vector<int>& cpus, std::size_t take, Work work)
{
    // The repair's thread budget is sized by the first thread that asks;
    // asked here, unpinned, it holds every processor the process may use,
    // so that a later run on many processors is not held to the first
    // run's one.
    bvrepair::spareThreads();
    std::thread pinned([&] {
        cpu_set_t set;
        CPU_ZERO(&set);
        for (std::size_t i = 0; i < take; ++i) {
            CPU_SET(cpus[i], &set);
        }
        sched_setaffinity(0, sizeof set, &set);
        work();
    });
    pinned.join();
}

}  // namespace repairtest
