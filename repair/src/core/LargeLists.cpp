#include "LargeLists.h"

#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace bvrepair {

void adviseLargePages(const void* data, std::size_t bytes)
{
#if defined(MADV_HUGEPAGE)
    // Below two large pages no aligned large page need lie inside.
    constexpr std::size_t kLargePage = std::size_t(2) << 20;
    constexpr uintptr_t kPage = 4096;
    if (data == nullptr || bytes < 2 * kLargePage) {
        return;
    }
    const uintptr_t first = (reinterpret_cast<uintptr_t>(data) + kPage - 1) & ~(kPage - 1);
    const uintptr_t last = (reinterpret_cast<uintptr_t>(data) + bytes) & ~(kPage - 1);
    if (last > first) {
        // Advice only: a refusal leaves the usual pages.
        (void)madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
    }
#else
    (void)data;
    (void)bytes;
#endif
}

}  // namespace bvrepair
