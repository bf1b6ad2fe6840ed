#pragma once

#include <array>
#include <deque>
#include <unordered_map>
#include <vector>

#include "bvmesh/Mesh.h"
#include "graph/CutTypes.h"

namespace graph {

// Chains the cut segments of a split into closed section rings and lays the
// rings into a 2D frame in the cut plane.
class Seg2Poly {
public:
    using Paths = std::vector<std::vector<int>>;

    void genPolys(const bvmesh::Mesh& mesh, const bvmesh::Mesh& upper, const bvmesh::Vector3& normal,
                  const cut_info_t& info, cut_poly_data_t& data);

    // The chaining only follows crossed triangles, so the cut pairs only
    // those (crossedOnly); without it every triangle is paired.
    void findAdjacents(const bvmesh::Mesh& mesh, const cut_info_t* crossedOnly = nullptr);
    void markAdjacent(int first, int second);
    void linkPolys(const std::unordered_map<int, int>& faceToSeg, const std::vector<cut_seg_t>& segs,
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

    // Open paths that no pass could join into a ring: their part of the
    // section has no cap and the pieces stay open there.
    int unclosedPaths() const { return m_unclosed; }
    const std::vector<std::array<int, 3>>& adjacents() const { return m_adj; }

private:
    std::vector<std::array<int, 3>> m_adj;
    int m_unclosed = 0;
};

}  // namespace graph
