#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "bvmesh/Vector3.h"

namespace graph {

// One cut segment per triangle the plane crosses. Start and end are the
// crossing points in the order the upper piece's triangle beside the cut runs
// along them, so segments of neighbouring triangles chain head to tail.
struct cut_seg_t {
    int face = 0;        // crossed triangle of the input mesh
    int upperStart = 0;  // vertex indices in the upper piece
    int upperEnd = 0;
    int lowerStart = 0;  // the same points in the lower piece
    int lowerEnd = 0;
};

// Everything the split leaves for the ring step.
struct cut_info_t {
    // Ascending input triangle index, so a triangle's segment is found by a
    // search on `face`.
    std::vector<cut_seg_t> segs;
    // Per upper-piece vertex: whether it lies on the plane (a crossing point
    // or an input vertex on it), and its index in the lower piece (-1 when
    // the lower piece has no vertex there).
    std::vector<char> upperInPlane;
    std::vector<int> upperToLower;
};

// Vertex sharing keys positions by exact float equality; the hash agrees
// with that equality (+0.0 and -0.0 are one vertex). The three bit patterns
// are mixed by multiplication, a few cycles against a byte hash each, and
// spread well enough for points laid on a circle or a grid.
struct vec3_hash_t {
    std::size_t operator()(const bvmesh::Vector3& v) const
    {
        auto bits = [](float f) {
            uint32_t u = 0;
            f = f == 0.0f ? 0.0f : f;
            std::memcpy(&u, &f, sizeof u);
            return uint64_t(u);
        };
        uint64_t h = bits(v.x) * 0x9e3779b97f4a7c15ull;
        h = (h ^ (h >> 29) ^ bits(v.y)) * 0xbf58476d1ce4e5b9ull;
        h = (h ^ (h >> 32) ^ bits(v.z)) * 0x94d049bb133111ebull;
        return std::size_t(h ^ (h >> 31));
    }
};

struct cut_pt2_t {
    double x = 0.0;
    double y = 0.0;
};

// One closed section ring; the three lists have equal length and the last
// entry repeats the first.
struct cut_poly_t {
    std::vector<int> upper;
    std::vector<int> lower;
    std::vector<cut_pt2_t> points;  // in the section frame
};

// The section: a 2D frame in the cut plane and its rings.
struct cut_poly_data_t {
    bvmesh::Vector3 origin;
    bvmesh::Vector3 axisX;
    bvmesh::Vector3 axisY;
    std::vector<cut_poly_t> rings;
};

struct cut_aabb_t {
    double minX = 0.0;
    double minY = 0.0;
    double maxX = 0.0;
    double maxY = 0.0;
};

}  // namespace graph
