#include "bvmesh/HeapPages.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

namespace bvmesh {

std::string largeHeapPagesTunables(const char* current, const std::string& thpEnabled)
{
    // "[never]" marks the kernel's choice; "always" or "madvise" both give
    // large pages to a heap that asks for them.
    if (thpEnabled.find('[') == std::string::npos || thpEnabled.find("[never]") != std::string::npos)
        return {};
    const std::string have = current ? current : "";
    if (have.find("glibc.malloc.hugetlb") != std::string::npos)
        return {};
    // Large pages for the heaps; each heap grows 32 MiB ahead (whole large
    // pages) and keeps up to 128 MiB it freed; blocks up to 32 MiB come
    // from the heap, so the arrays a run makes and drops again reuse pages
    // already given.
    const std::string ours = "glibc.malloc.hugetlb=1:glibc.malloc.top_pad=33554432:"
                             "glibc.malloc.mmap_threshold=33554432:glibc.malloc.trim_threshold=134217728";
    return have.empty() ? ours : have + ":" + ours;
}

void restartWithLargeHeapPages(char** argv)
{
    if (!argv || !argv[0])
        return;
    std::ifstream file("/sys/kernel/mm/transparent_hugepage/enabled");
    const std::string thp((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const std::string tunables = largeHeapPagesTunables(std::getenv("GLIBC_TUNABLES"), thp);
    if (tunables.empty())
        return;
    // The value names the heap's page choice from here on: a program that
    // cannot be started again does not try twice, and the programs it starts
    // inherit the choice.
    if (setenv("GLIBC_TUNABLES", tunables.c_str(), 1) != 0)
        return;
    execv("/proc/self/exe", argv);
}

} // namespace bvmesh
