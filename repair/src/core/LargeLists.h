#pragma once

#include <cstddef>
#include <new>
#include <vector>

namespace bvrepair {

// The working lists of a check hold one entry per face, edge or vertex: tens
// of megabytes for a large mesh, filled once and dropped after the check.
// Where the first touch of every 4 KiB page traps into the host (a virtual
// machine), filling such a list costs more than the work it serves; 2 MiB
// pages take 512 times fewer traps. LargeList takes lists of a megabyte or
// more straight from the system, aligned to such pages, so that every page
// of the list can be one; the calls after it ask for them on the part of an
// ordinary list that has not been touched yet. The system may decline
// either way, and nothing else changes.
void* allocateLarge(std::size_t bytes);
void releaseLarge(void* data, std::size_t bytes) noexcept;
void adviseLargePages(const void* data, std::size_t bytes);

// While one of these lives, the large lists given back are kept for the next
// list of the same size: the checks of a repair make the same lists again
// and again, and a kept list is neither trapped on nor cleared by the system
// a second time. The last one to end gives everything kept back.
class LargeListReuse {
public:
    LargeListReuse();
    ~LargeListReuse();
    LargeListReuse(const LargeListReuse&) = delete;
    LargeListReuse& operator=(const LargeListReuse&) = delete;
};

template <typename T>
class LargePageAllocator {
public:
    using value_type = T;
    LargePageAllocator() = default;
    template <typename U>
    LargePageAllocator(const LargePageAllocator<U>&) noexcept
    {
    }
    T* allocate(std::size_t count)
    {
        if (count > static_cast<std::size_t>(-1) / sizeof(T)) {
            throw std::bad_alloc();
        }
        return static_cast<T*>(allocateLarge(count * sizeof(T)));
    }
    void deallocate(T* data, std::size_t count) noexcept { releaseLarge(data, count * sizeof(T)); }
    template <typename U>
    bool operator==(const LargePageAllocator<U>&) const noexcept
    {
        return true;
    }
    template <typename U>
    bool operator!=(const LargePageAllocator<U>&) const noexcept
    {
        return false;
    }
};

// A working list of one entry per face, edge or vertex.
template <typename T>
using LargeList = std::vector<T, LargePageAllocator<T>>;

// Room for `count` entries in an ordinary list; room newly made is advised.
template <typename T>
void reserveLarge(std::vector<T>& list, std::size_t count)
{
    if (count <= list.capacity()) {
        return;
    }
    list.reserve(count);
    adviseLargePages(list.data() + list.size(), (list.capacity() - list.size()) * sizeof(T));
}

// list.assign(count, value) and list.resize(count) on advised room; what the
// list held before is dropped first, so that a larger buffer is not filled
// with a copy of it.
template <typename T>
void assignLarge(std::vector<T>& list, std::size_t count, const T& value)
{
    if (count > list.capacity()) {
        list.clear();
        reserveLarge(list, count);
    }
    list.assign(count, value);
}

template <typename T>
void resizeLarge(std::vector<T>& list, std::size_t count)
{
    reserveLarge(list, count);
    list.resize(count);
}

}  // namespace bvrepair
