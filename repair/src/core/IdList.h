#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Workers.h"

namespace bvrepair {

// Adjacency lists stay short (a few faces or edges per element), so a linear
// search keeps them duplicate-free cheaper than a set would.
template <typename List, typename T>
void addOnce(List& list, T id)
{
    if (std::find(list.begin(), list.end(), id) == list.end()) {
        list.push_back(id);
    }
}

// Lists packed one after another (list i is items[first[i]] ..
// items[first[i + 1]]): copies the lists of the items not marked from one
// such set into another already laid out for it, in runs of unmarked items,
// on the workers. The marked items' lists are the caller's to write.
template <typename Marks>
void copyUnmarkedLists(std::size_t count, const Marks& marked, const std::vector<uint32_t>& oldFirst,
                       const std::vector<uint32_t>& oldItems, const std::vector<uint32_t>& newFirst,
                       std::vector<uint32_t>& newItems)
{
    forEachRange(count, [&](std::size_t from, std::size_t to) {
        std::size_t i = from;
        while (i < to) {
            if (marked[i]) {
                ++i;
                continue;
            }
            std::size_t end = i;
            while (end < to && !marked[end]) {
                ++end;
            }
            std::copy(oldItems.begin() + oldFirst[i], oldItems.begin() + oldFirst[end], newItems.begin() + newFirst[i]);
            i = end;
        }
    });
}

}  // namespace bvrepair
