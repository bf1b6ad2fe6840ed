#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace bvslicer {

// A uniform grid of items keyed by the cell their point falls into, so that a
// search for partners near a point looks at the 3 x 3 cells around it only.
// The cell size is the largest distance that is searched for.
template <typename T>
class GridMap
{
public:
    struct cell_t
    {
        int32_t cx = 0;
        int32_t cy = 0;
        bool operator==(const cell_t& o) const { return cx == o.cx && cy == o.cy; }
    };

    struct cell_hash_t
    {
        size_t operator()(const cell_t& c) const
        {
            return static_cast<size_t>(static_cast<int64_t>(c.cx) + c.cy);
        }
    };

    // cellSize in um; a size of 1 or less makes every point its own cell.
    explicit GridMap(int32_t cellSize = 0) : m_cell(cellSize) { m_map.max_load_factor(1.0f); }

    int32_t cellSize() const { return m_cell; }
    size_t size() const { return m_map.size(); }

    cell_t cellOf(int64_t x, int64_t y) const
    {
        // The cell is taken on the low 32 bits; truncation toward zero.
        const int32_t x32 = static_cast<int32_t>(x);
        const int32_t y32 = static_cast<int32_t>(y);
        if (m_cell <= 1)
            return {x32, y32};
        return {x32 / m_cell, y32 / m_cell};
    }

    void insert(int64_t x, int64_t y, const T& item) { m_map.emplace(cellOf(x, y), item); }

    // Removes one stored item equal to `item` from the cell of (x, y).
    bool remove(int64_t x, int64_t y, const T& item)
    {
        auto range = m_map.equal_range(cellOf(x, y));
        for (auto it = range.first; it != range.second; ++it) {
            if (it->second == item) {
                m_map.erase(it);
                return true;
            }
        }
        return false;
    }

    // Every item in the 3 x 3 cells around the point's cell, written to `out`
    // (cleared first): cx - 1 .. cx + 1 outer, cy - 1 .. cy + 1 inner.
    void get_nearby(int64_t x, int64_t y, std::vector<T>& out) const
    {
        out.clear();
        const cell_t c = cellOf(x, y);
        for (int64_t dx = -1; dx <= 1; ++dx) {
            for (int64_t dy = -1; dy <= 1; ++dy) {
                const cell_t n{static_cast<int32_t>(c.cx + dx), static_cast<int32_t>(c.cy + dy)};
                auto range = m_map.equal_range(n);
                for (auto it = range.first; it != range.second; ++it)
                    out.push_back(it->second);
            }
        }
    }

    std::vector<T> get_nearby(int64_t x, int64_t y) const
    {
        std::vector<T> out;
        get_nearby(x, y, out);
        return out;
    }

    void clear() { m_map.clear(); }

private:
    int32_t m_cell;
    std::unordered_multimap<cell_t, T, cell_hash_t> m_map;
};

} // namespace bvslicer
