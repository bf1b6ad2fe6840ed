// The heap of our programs: mimalloc, linked into each program (never into
// a library), replaces the C library's malloc for the whole process.
//
// A support run or a slicing job makes and drops tens of megabytes of
// short-lived arrays on several threads. With the heap in 4 KiB pages each
// fresh page costs a fault, and on a virtual machine a third of such a run
// went to faults. Programs built with large heap pages take their heap in
// transparent 2 MiB pages where the kernel offers them, commit it whole, and
// keep what they free for the next array instead of handing it back. The
// desktop program holds models for hours beside many threads of its own and
// of the graphics driver; there large pages cost more memory than the faults
// cost time, so it keeps the allocator's own defaults.
//
// The settings are the process's own: nothing is put into the environment,
// so the programs it starts run as they would without it.

#include <mimalloc.h>

#include <cstdlib>

namespace {

// A choice the user made for mimalloc in its own variables stands.
void setUnlessGiven(mi_option_t option, const char* variable, long value)
{
    if (!std::getenv(variable))
        mi_option_set(option, value);
}

// Before the program's own static objects are made (priority 101 runs
// first), so that nearly all of its heap is taken with these settings.
__attribute__((constructor(101))) void configureHeap()
{
#ifdef SOLVANDREL_LARGE_HEAP_PAGES
    setUnlessGiven(mi_option_large_os_pages, "MIMALLOC_LARGE_OS_PAGES", 1);
    setUnlessGiven(mi_option_eager_commit_delay, "MIMALLOC_EAGER_COMMIT_DELAY", 0);
    setUnlessGiven(mi_option_allow_decommit, "MIMALLOC_ALLOW_DECOMMIT", 0);
#endif
}

} // namespace
