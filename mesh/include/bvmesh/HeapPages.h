#pragma once

// The heap in large pages. Memory is given to a process a 4 KiB page at a
// time, with a page fault the first time each page is touched; on a virtual
// machine a fault costs microseconds, and a support run or a slicing job
// touches tens of megabytes of fresh memory (short-lived arrays, each
// worker thread's own heap): a third of such a run went to faults. The C
// library can ask the kernel for 2 MiB pages for its heaps and keep what it
// frees for reuse, but it reads those choices only from the environment
// (GLIBC_TUNABLES) as the program starts, so a program that wants them
// starts itself again, once, with them set.

#include <string>

namespace bvmesh {

// The GLIBC_TUNABLES value to restart with, or an empty text when there is
// nothing to do: `current` is the value the process has (null when unset),
// `thpEnabled` the text of /sys/kernel/mm/transparent_hugepage/enabled
// (empty when unreadable). Nothing to do when the kernel gives no large
// pages ("[never]", or no such file), or when the heap's page choice is set
// already (by an earlier start, or by the user, whose choice stands). Other
// tunables the user set are kept.
std::string largeHeapPagesTunables(const char* current, const std::string& thpEnabled);

// Starts this program again (same process, arguments and environment) with
// the heap in large pages, when largeHeapPagesTunables says so; returns when
// there is nothing to do or the restart cannot be made, and the program goes
// on as it is. Call it first in main, before any thread or file is opened.
void restartWithLargeHeapPages(char** argv);

} // namespace bvmesh
