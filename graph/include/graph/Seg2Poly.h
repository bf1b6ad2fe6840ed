#pragma once

#include <deque>
#include <unordered_map>
#include <vector>

#include "bvmesh/Mesh.h"
#include "graph/CutTypes.h"

namespace graph {

// Chains the edges where the split left the upper piece open on the plane
// into closed section rings, and lays the rings into a 2D frame in the cut
// plane. Each ring runs the way the upper piece's faces run along it:
// counter-clockwise about the normal for an outline, clockwise for a hole.
class Seg2Poly {
public:
    using Paths = std::vector<std::vector<int>>;

    void genPolys(const bvmesh::Mesh& upper, const bvmesh::Vector3& normal, const cut_info_t& info,
                  cut_poly_data_t& data);

    // The upper piece's open edges with both ends on the plane, as segments
    // (face -1) in ascending order of their ends; an edge used twice one way
    // and once the other is open once.
    void sectionEdges(const bvmesh::Mesh& upper, const cut_info_t& info, std::vector<cut_seg_t>& edges);
    // Chains the edges head to tail into rings; chains that end open go to
    // openPaths. Where rings touch in one point, each ring turns off along
    // its own side, so the rings stay apart.
    void linkEdges(const bvmesh::Mesh& upper, const bvmesh::Vector3& normal, const std::vector<cut_seg_t>& edges,
                   Paths& openPaths, std::vector<cut_poly_t>& rings);
    void linkUnclosedPaths(const bvmesh::Mesh& upper, const std::vector<cut_seg_t>& segs, Paths& openPaths,
                           std::vector<cut_poly_t>& rings);
    static bool makePoly(const std::vector<cut_seg_t>& segs, const std::vector<int>& chain,
                         std::vector<cut_poly_t>& rings);
    static bool makePoly(const std::vector<cut_seg_t>& segs, const std::deque<int>& sequence, Paths& openPaths,
                         std::vector<cut_poly_t>& rings);
    static bool pushPoly(cut_poly_t& ring, std::vector<cut_poly_t>& rings);
    static void genPoint2(const bvmesh::Mesh& upper, const bvmesh::Vector3& normal, cut_poly_data_t& data);
    static bool getAxis(const bvmesh::Mesh& upper, const bvmesh::Vector3& normal, cut_poly_data_t& data);
    static double getCoord(const bvmesh::Vector3& point, const bvmesh::Vector3& origin,
                           const bvmesh::Vector3& axis);

    // Open paths that no pass could join into a ring, and open edges whose
    // ends the lower piece lacks: their part of the section has no cap and
    // the pieces stay open there.
    int unclosedPaths() const { return m_unclosed; }

private:
    int m_unclosed = 0;
};

}  // namespace graph
