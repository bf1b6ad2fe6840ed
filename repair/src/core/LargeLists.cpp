#include "LargeLists.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace bvrepair {

namespace {

constexpr std::size_t kLargePage = std::size_t(2) << 20;
// Smaller lists come from the heap: a large page for them would waste more
// than it saves.
constexpr std::size_t kLargeListBytes = std::size_t(1) << 20;

std::size_t roundUpToLargePage(std::size_t bytes)
{
    return (bytes + kLargePage - 1) & ~(kLargePage - 1);
}

// Large lists given back while a LargeListReuse lives, by size.
struct KeptLists {
    std::mutex mutex;
    int users = 0;
    std::multimap<std::size_t, void*> kept;
};

KeptLists& keptLists()
{
    static KeptLists* lists = new KeptLists;  // never destroyed: used up to the end of the process
    return *lists;
}

}  // namespace

LargeListReuse::LargeListReuse()
{
    KeptLists& lists = keptLists();
    std::lock_guard<std::mutex> lock(lists.mutex);
    ++lists.users;
}

LargeListReuse::~LargeListReuse()
{
    KeptLists& lists = keptLists();
    std::multimap<std::size_t, void*> release;
    {
        std::lock_guard<std::mutex> lock(lists.mutex);
        if (--lists.users == 0) {
            release.swap(lists.kept);
        }
    }
#if defined(MADV_HUGEPAGE)
    for (const auto& entry : release) {
        munmap(entry.second, entry.first);
    }
#endif
}

void* allocateLarge(std::size_t bytes)
{
#if defined(MADV_HUGEPAGE)
    if (bytes >= kLargeListBytes && bytes <= static_cast<std::size_t>(-1) - 2 * kLargePage) {
        // One large page more than needed, so that an aligned run of the
        // size fits; the ends beyond it are given back at once.
        const std::size_t size = roundUpToLargePage(bytes);
        {
            KeptLists& lists = keptLists();
            std::lock_guard<std::mutex> lock(lists.mutex);
            const auto found = lists.kept.find(size);
            if (found != lists.kept.end()) {
                void* data = found->second;
                lists.kept.erase(found);
                return data;
            }
        }
        void* mapped = mmap(nullptr, size + kLargePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED) {
            throw std::bad_alloc();
        }
        const uintptr_t begin = reinterpret_cast<uintptr_t>(mapped);
        const uintptr_t aligned = (begin + kLargePage - 1) & ~(uintptr_t(kLargePage) - 1);
        if (aligned > begin) {
            munmap(mapped, aligned - begin);
        }
        const uintptr_t end = begin + size + kLargePage;
        if (end > aligned + size) {
            munmap(reinterpret_cast<void*>(aligned + size), end - (aligned + size));
        }
        (void)madvise(reinterpret_cast<void*>(aligned), size, MADV_HUGEPAGE);
        return reinterpret_cast<void*>(aligned);
    }
#endif
    return ::operator new(bytes);
}

void releaseLarge(void* data, std::size_t bytes) noexcept
{
#if defined(MADV_HUGEPAGE)
    if (bytes >= kLargeListBytes && bytes <= static_cast<std::size_t>(-1) - 2 * kLargePage) {
        const std::size_t size = roundUpToLargePage(bytes);
        {
            KeptLists& lists = keptLists();
            std::lock_guard<std::mutex> lock(lists.mutex);
            if (lists.users > 0) {
                try {
                    lists.kept.emplace(size, data);
                    return;
                } catch (...) {
                    // Not kept: given back below.
                }
            }
        }
        munmap(data, size);
        return;
    }
#endif
    ::operator delete(data);
}

void adviseLargePages(const void* data, std::size_t bytes)
{
#if defined(MADV_HUGEPAGE)
    // Below two large pages no aligned large page need lie inside.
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
