#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "bvmesh/Vector3.h"
#include "bvrepair/Box3.h"
#include "bvrepair/Face.h"

namespace bvrepair {

// A cell of the uniform grid.
struct Point3i {
    int x = 0;
    int y = 0;
    int z = 0;
    constexpr bool operator==(const Point3i& o) const { return x == o.x && y == o.y && z == o.z; }
};

// Coordinates sign-extended to 64 bits and multiplied with unsigned
// wrap-around, which C++ defines (a signed overflow would not be).
struct HashFunctor {
    constexpr std::size_t operator()(const Point3i& p) const
    {
        const uint64_t x = static_cast<uint64_t>(static_cast<int64_t>(p.x));
        const uint64_t y = static_cast<uint64_t>(static_cast<int64_t>(p.y));
        const uint64_t z = static_cast<uint64_t>(static_cast<int64_t>(p.z));
        return static_cast<std::size_t>((x * 73856093u) ^ (y * 19349663u) ^ (z * 83492791u));
    }
};

// A uniform grid over a box with about one cell per face. Only the cells that
// hold faces take memory: they live in a hash multimap from cell to face.
// The table does not own the faces; the face list must neither grow nor
// shrink while the table is in use.
class SpatialHashTable {
public:
    // Sizes the grid and enters all live faces. An empty box makes the grid
    // box the faces' box, enlarged by a hundredth of its diagonal on every
    // side. An empty face list leaves the table empty.
    void Set(std::vector<Face>& faces, const Box3& box);
    // The live faces entered under the cells the query box touches whose own
    // box overlaps it, each once. Faces with the visit mark or the query mark
    // are skipped; every returned face gets the visit mark, which the caller
    // clears before the next query.
    int getInBox(std::vector<Face>& faces, const Box3& query, std::vector<Face*>& result);
    // About one cell per element, the cells as close to cubes as the size allows.
    static void BestDim(long long elems, const bvmesh::Vector3& size, Point3i& cells);
    void add(Face& face);
    void InsertObject(Face* face, const Point3i& cell);

    const Box3& box() const { return m_box; }
    const Point3i& size() const { return m_size; }
    const bvmesh::Vector3& cellSize() const { return m_cellSize; }
    std::size_t entryCount() const { return m_cells.size(); }

private:
    // Cell along one axis, truncated toward zero and kept inside the int range.
    int cellOf(float c, int axis) const;
    Point3i cellOf(const bvmesh::Vector3& p) const;

    Box3 m_box;
    bvmesh::Vector3 m_dimension;
    Point3i m_size;
    bvmesh::Vector3 m_cellSize;
    std::unordered_multimap<Point3i, Face*, HashFunctor> m_cells;
};

}  // namespace bvrepair
