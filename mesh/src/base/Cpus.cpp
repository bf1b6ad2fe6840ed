/*
 * Works out how many processors this process may use: the smaller of the calling thread's affinity
 * and the CPU quota of its control groups. usableCpus reads /proc/self/cgroup once and hands the
 * text to cgroupCpuLimit, which walks each group path up to its mount and has the two parsers turn
 * quota files into whole processor counts. In these limits 0 means that none was found, so it is
 * kept out of each minimum. File reading enters cgroupCpuLimit as a function argument, so the walk
 * itself does not touch the disk.
 */
#include "bvmesh/Cpus.h"

#include <sched.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>
#include <vector>

namespace bvmesh {

namespace {

// A whole non-negative number filling the text (spaces around allowed).
bool wholeNumber(const std::string& text, long long& out)
{
    std::istringstream in(text);
    in >> out;
    // A number too large for long long fails the extraction, so it is refused just like a negative
    // one.
    if (!in || out < 0)
        return false;
    in >> std::ws;
    // Text left after the number keeps the stream short of its end, so "12 x" is refused.
    return in.eof();
}

// Part of a processor counts as a whole one: 150000 over 100000 gives 2. The cap of 1 << 20 keeps
// the result within unsigned.
unsigned roundedUp(long long quota, long long period)
{
    if (quota <= 0 || period <= 0)
        return 0;
    return static_cast<unsigned>(std::min<long long>((quota + period - 1) / period, 1 << 20));
}

// The tightest limit of a group and its ancestors below root, as read by
// limitIn for each folder; 0 when none sets one.
template <typename LimitIn>
unsigned tightestUp(const std::string& root, std::string path, LimitIn limitIn)
{
    unsigned best = 0;
    // For "/a/b" the folders asked are root/a/b, root/a and root itself, since a parent's quota
    // also binds its children.
    for (;;) {
        while (path.size() > 1 && path.back() == '/')
            path.pop_back();
        const unsigned limit = limitIn(path == "/" ? root : root + path);
        if (limit > 0)
            best = best == 0 ? limit : std::min(best, limit);
        if (path.empty() || path == "/")
            return best;
        const size_t slash = path.rfind('/');
        path = slash == std::string::npos ? std::string() : path.substr(0, slash);
    }
}

bool readWholeFile(const std::string& path, std::string& text)
{
    std::ifstream in(path);
    if (!in)
        return false;
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

unsigned affinityCpus()
{
    const std::vector<int> cpus = allowedCpus();
    // hardware_concurrency may return 0 when it cannot tell, hence the lower bound of 1.
    return cpus.empty() ? std::max(1u, std::thread::hardware_concurrency()) : static_cast<unsigned>(cpus.size());
}

} // namespace

unsigned cpusFromCpuMax(const std::string& text)
{
    std::istringstream in(text);
    std::string quota, period;
    in >> quota >> period;
    long long q = 0;
    long long p = 100000; // the kernel's default period
    // "200000 100000" gives 2 and "max 100000" gives 0; a quota without a period uses the default
    // above.
    if (quota.empty() || quota == "max" || !wholeNumber(quota, q))
        return 0;
    if (!period.empty() && !wholeNumber(period, p))
        return 0;
    return roundedUp(q, p);
}

unsigned cpusFromCfsQuota(const std::string& quota, const std::string& period)
{
    long long q = 0, p = 0;
    if (!wholeNumber(quota, q) || !wholeNumber(period, p)) // "-1": no quota
        return 0;
    return roundedUp(q, p);
}

unsigned cgroupCpuLimit(const std::string& procSelfCgroup,
                        const std::function<bool(const std::string& path, std::string& text)>& readFile)
{
    unsigned best = 0;
    const auto tighten = [&best](unsigned limit) {
        if (limit > 0)
            best = best == 0 ? limit : std::min(best, limit);
    };
    std::istringstream lines(procSelfCgroup);
    std::string line;
    while (std::getline(lines, line)) {
        // hierarchy:controllers:path
        const size_t first = line.find(':');
        const size_t second = first == std::string::npos ? first : line.find(':', first + 1);
        if (second == std::string::npos)
            continue;
        const std::string controllers = line.substr(first + 1, second - first - 1);
        // Everything after the second colon belongs to the path, so a path with colons of its own
        // stays whole.
        const std::string path = line.substr(second + 1);
        if (path.empty() || path[0] != '/')
            continue;
        // The unified hierarchy (version 2) is listed as "0::/path"; other lines are version 1 and
        // name their controllers.
        if (line.compare(0, first, "0") == 0 && controllers.empty()) {
            tighten(tightestUp("/sys/fs/cgroup", path, [&](const std::string& dir) {
                std::string text;
                return readFile(dir + "/cpu.max", text) ? cpusFromCpuMax(text) : 0u;
            }));
            continue;
        }
        bool cpu = false;
        std::istringstream names(controllers);
        std::string name;
        // Whole names are compared, so "cpuacct" or "cpuset" alone does not count as "cpu".
        while (std::getline(names, name, ','))
            cpu = cpu || name == "cpu";
        if (!cpu)
            continue;
        // The version 1 controller may be mounted under different names. A folder that cannot be
        // read yields 0 and leaves the result as it was.
        for (const char* mount : {"/sys/fs/cgroup/cpu,cpuacct", "/sys/fs/cgroup/cpuacct,cpu", "/sys/fs/cgroup/cpu"}) {
            tighten(tightestUp(mount, path, [&](const std::string& dir) {
                std::string quota, period;
                if (!readFile(dir + "/cpu.cfs_quota_us", quota) || !readFile(dir + "/cpu.cfs_period_us", period))
                    return 0u;
                return cpusFromCfsQuota(quota, period);
            }));
        }
    }
    return best;
}

std::vector<int> allowedCpus()
{
    // Masks for machines of more than CPU_SETSIZE processors are sized at
    // run time.
    std::vector<int> cpus;
    // The kernel refuses a mask smaller than its own, so a failed read is tried again with four
    // times the size. The list stays empty if no size works.
    for (int size = CPU_SETSIZE; size <= (1 << 16); size *= 4) {
        cpu_set_t* set = CPU_ALLOC(static_cast<size_t>(size));
        if (!set)
            break;
        const size_t bytes = CPU_ALLOC_SIZE(static_cast<size_t>(size));
        CPU_ZERO_S(bytes, set);
        const bool read = sched_getaffinity(0, bytes, set) == 0;
        if (read)
            for (int c = 0; c < size; ++c)
                if (CPU_ISSET_S(static_cast<size_t>(c), bytes, set))
                    cpus.push_back(c);
        CPU_FREE(set);
        if (read)
            break;
    }
    return cpus;
}

unsigned usableCpus()
{
    // A process's group and its quota do not change while it runs (not in
    // any way a pool could follow): read once. The affinity may be changed
    // at any time, per thread, and is cheap to ask.
    static const unsigned quota = [] {
        std::string self;
        return readWholeFile("/proc/self/cgroup", self) ? cgroupCpuLimit(self, readWholeFile) : 0u;
    }();
    const unsigned cpus = affinityCpus();
    // A quota of 2 on a thread allowed 8 processors gives 2; without a quota the affinity alone
    // decides.
    return quota > 0 ? std::max(1u, std::min(cpus, quota)) : cpus;
}

} // namespace bvmesh
