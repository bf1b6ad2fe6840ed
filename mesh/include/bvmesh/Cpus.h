#pragma once

// How many processors this process may keep busy: every thread pool of the
// program sizes itself by this, never by the machine's processor count,
// which ignores the affinity mask (taskset, a scheduler's pinning) and a
// container's CPU quota.

#include <functional>
#include <string>
#include <vector>

namespace bvmesh {

// The processors the calling thread may run on (its affinity mask), bounded
// by the CPU quota of the process's control group (cgroup v2 cpu.max or v1
// cfs quota, the tightest along the group's ancestors, rounded up to whole
// processors); at least 1.
unsigned usableCpus();

// The numbers of the processors the calling thread may run on (its affinity
// mask); empty when the mask cannot be read.
std::vector<int> allowedCpus();

// The quota part, with every file read through readFile (which answers
// false for a file it cannot read): procSelfCgroup is the text of
// /proc/self/cgroup. Whole processors the quota allows, rounded up, or 0
// when no quota applies.
unsigned cgroupCpuLimit(const std::string& procSelfCgroup,
                        const std::function<bool(const std::string& path, std::string& text)>& readFile);

// A cgroup v2 cpu.max text ("max 100000", "150000 100000"): whole processors,
// rounded up, or 0 for no limit or text that is not a limit.
unsigned cpusFromCpuMax(const std::string& text);

// A cgroup v1 quota and period (cpu.cfs_quota_us, cpu.cfs_period_us; a
// quota of -1 means none): whole processors, rounded up, or 0.
unsigned cpusFromCfsQuota(const std::string& quota, const std::string& period);

} // namespace bvmesh
