#pragma once

#include <cstddef>
#include <vector>

namespace bvrepair {

// The working lists of a check hold one entry per face, edge or vertex: tens
// of megabytes for a large mesh, filled once and dropped after the check.
// Where the first touch of every 4 KiB page traps into the host (a virtual
// machine), filling such a list costs more than the work it serves; 2 MiB
// pages take 512 times fewer traps. These calls ask for them on the part of
// a fresh list that has not been touched yet; the system may decline, and
// nothing else changes.
void adviseLargePages(const void* data, std::size_t bytes);

// Room for `count` entries; room newly made is advised as above.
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
