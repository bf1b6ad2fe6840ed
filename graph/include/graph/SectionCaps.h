#pragma once

#include <vector>

#include "bvmesh/Mesh.h"
#include "graph/CutTypes.h"

namespace graph {

// Nests section rings by containment into parts: an outer ring followed by
// the rings directly inside it (its holes). A ring inside a hole starts a
// part of its own, listed before the part that encloses it.
class PartPolys {
public:
    struct idx_area_t {
        int index = 0;
        double area = 0.0;
    };

    void genParts(const std::vector<cut_poly_t>& rings, std::vector<std::vector<int>>& parts);

    void sortByArea(const std::vector<cut_poly_t>& rings);
    void getAabbs(const std::vector<cut_poly_t>& rings);
    void genPolyTree(const std::vector<cut_poly_t>& rings);
    bool isParent(const std::vector<cut_poly_t>& rings, int parent, int child);
    void tree2parts(int root, std::vector<std::vector<int>>& parts);
    void tree2parts(std::vector<std::vector<int>>& parts);
    void clear();

    // Absolute area of a ring over its 2D points (0 for fewer than four).
    static double ringArea(const cut_poly_t& ring);
    // Its area counted positive when it turns counter-clockwise in the
    // section frame (about the cut normal).
    static double signedArea(const cut_poly_t& ring);

private:
    std::vector<idx_area_t> m_order;
    std::vector<cut_aabb_t> m_boxes;
    std::vector<int> m_parents;
    std::vector<std::vector<int>> m_children;
};

// Triangulates the section and appends the caps to both pieces: the lower
// piece's cap faces along the cut normal, the upper piece's against it, so
// both face out of their piece.
class Poly2Tri {
public:
    Poly2Tri();
    ~Poly2Tri();
    Poly2Tri(const Poly2Tri&) = delete;
    Poly2Tri& operator=(const Poly2Tri&) = delete;

    // Caps the rings of all parts in one go (see triangulate). False when
    // the rings do not bound a region (the cap may be incomplete) or the
    // cap folds.
    bool genTris(const cut_poly_data_t& data, const std::vector<std::vector<int>>& parts, bvmesh::Mesh& upper,
                 bvmesh::Mesh& lower);
    // Caps the area the given rings wind about counter-clockwise seen
    // along the cut normal (any number of times: the union of overlapping
    // shells' sections); rings turning the other way cut holes into it.
    // A constrained Delaunay triangulation of the rings, its triangles
    // kept by their winding number: O(n log n) in the section's points.
    // Where rings cross, the crossing becomes a point of both pieces.
    // False when the windings do not add up (rings that do not close),
    // the holes outweigh the outlines, or a triangle folds the cap.
    bool triangulate(const cut_poly_data_t& data, const std::vector<int>& rings, bvmesh::Mesh& upper,
                     bvmesh::Mesh& lower);
    void procNewVexs(bvmesh::Mesh& upper, bvmesh::Mesh& lower, const std::vector<double>& created);
    void insertIndexs(bvmesh::Mesh& upper, bvmesh::Mesh& lower);
    // Nearly collinear section points leave triangles of no area, or turned
    // a rounding error against the cap (the section points' 2D frame is
    // rounded), and triangles of almost no area. Each one is flipped against a neighbour, which
    // keeps the cap's outline and points; triangles with a repeated point
    // are dropped. Returns how many triangles remain facing against the cap
    // (folding it); where a ring runs back on itself, triangles of no area
    // may remain.
    int removeSlivers(const bvmesh::Mesh& upper);
    // Sign of the turn a → b → c in the plane (1 counter-clockwise, -1
    // clockwise, 0 collinear), exact for coordinates that are floats.
    static int orientation(double ax, double ay, double bx, double by, double cx, double cy);

    // Cap triangles below this area (mm^2) are flipped away.
    static constexpr double kSliverArea = 1e-5;

private:
    std::vector<int> m_upperIdx;
    std::vector<int> m_lowerIdx;
    std::vector<int> m_tris;
    std::vector<int> m_contours;
    std::vector<double> m_coords;
};

}  // namespace graph
