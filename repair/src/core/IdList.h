#pragma once

#include <algorithm>
#include <vector>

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

}  // namespace bvrepair
