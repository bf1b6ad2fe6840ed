#pragma once

// An indexed triangle mesh in integer coordinates (the caller's unit), with its
// bounding box and face adjacency. Built once by a model reader and read-only
// afterwards.

#include <cstdint>
#include <limits>
#include <vector>

#include "bvgeom/FaceAdjacency.h"

namespace bvgeom {

struct Point3i32 {
    int32_t x = 0;
    int32_t y = 0;
    int32_t z = 0;

    bool operator==(const Point3i32& o) const { return x == o.x && y == o.y && z == o.z; }
    bool operator!=(const Point3i32& o) const { return !(*this == o); }
};


struct tri_face_t {
    int32_t index[3] = {0, 0, 0}; // vertex indices in the winding of the source
    // Neighbours through shared edges, filled in discovery order; a slot does
    // not belong to a particular edge. kNoAdjacentFace marks a free slot.
    int32_t adjacent[3] = {kNoAdjacentFace, kNoAdjacentFace, kNoAdjacentFace};
};

// Integer box in coordinate units; the empty box has min above max on every axis.
struct AABB3i {
    int32_t minX = std::numeric_limits<int32_t>::max();
    int32_t minY = std::numeric_limits<int32_t>::max();
    int32_t minZ = std::numeric_limits<int32_t>::max();
    int32_t maxX = std::numeric_limits<int32_t>::min();
    int32_t maxY = std::numeric_limits<int32_t>::min();
    int32_t maxZ = std::numeric_limits<int32_t>::min();

    bool isEmpty() const { return minX > maxX || minY > maxY || minZ > maxZ; }
    void merge(const Point3i32& p);
    void merge(const AABB3i& other);
};

class TriMesh {
public:
    // A triangle soup, three points per triangle: identical positions are
    // merged into shared vertices. The soup is consumed.
    explicit TriMesh(std::vector<Point3i32>&& soup);
    // An indexed mesh; the vertex indices are taken as given.
    TriMesh(std::vector<Point3i32>&& vertices, std::vector<tri_face_t>&& faces);
    TriMesh(TriMesh&& other) noexcept;
    TriMesh& operator=(TriMesh&& other) noexcept;
    TriMesh(const TriMesh&) = delete;
    TriMesh& operator=(const TriMesh&) = delete;

    AABB3i aabb;
    std::vector<Point3i32> vertices;
    std::vector<tri_face_t> faces;

private:
    void calcAabb();
    void buildAdjacency();
};

} // namespace bvgeom
