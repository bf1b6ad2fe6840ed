#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "bvmesh/Mesh.h"
#include "graph/CutTypes.h"

namespace graph {

// First step of a plane cut: every triangle goes whole to one side or is
// split, and each crossed triangle leaves one cut segment. The upper piece is
// on the side the normal points to, the plane itself included; a triangle in
// the plane goes to the piece whose material it bounds (facing along the
// normal: the lower piece's top).
class PlaneSplit {
public:
    using VertexMap = std::unordered_map<bvmesh::Vector3, int, vec3_hash_t>;

    void splitMesh(const bvmesh::Mesh& mesh, const bvmesh::Vector3& point, const bvmesh::Vector3& normal,
                   bvmesh::Mesh& upper, bvmesh::Mesh& lower, cut_info_t& info);

    void getProjections(const bvmesh::Mesh& mesh, const bvmesh::Vector3& point, const bvmesh::Vector3& normal);
    void intersectFaces(const bvmesh::Mesh& mesh);
    void intersectFace(const bvmesh::Vector3& L, const bvmesh::Vector3& X, const bvmesh::Vector3& Y, double dL,
                       double dX, double dY, int face);
    static void addFace(std::vector<uint32_t>& faces, VertexMap& map, const bvmesh::Vector3& A,
                        const bvmesh::Vector3& B, const bvmesh::Vector3& C);
    static void addFace(std::vector<uint32_t>& faces, VertexMap& map, const bvmesh::Vector3& A,
                        const bvmesh::Vector3& B, const bvmesh::Vector3& C, int& indexB, int& indexC);
    static void getVertexs(const VertexMap& map, bvmesh::Mesh& mesh);
    void clear();

private:
    void addCached(std::vector<uint32_t>& faces, VertexMap& map, std::vector<int>& pieceOf,
                   const std::vector<bvmesh::Vector3>& vs, const uint32_t* v);

    void markInPlane(const bvmesh::Mesh& upper);
    // intersectFace for the input vertices l, x, y, their piece vertices
    // taken from the per-vertex caches.
    void splitFace(const std::vector<bvmesh::Vector3>& vs, uint32_t l, uint32_t x, uint32_t y, double dL, double dX,
                   double dY, int face);
    static int cached(VertexMap& map, std::vector<int>& pieceOf, const std::vector<bvmesh::Vector3>& vs, uint32_t v);
    void emitSplit(const bvmesh::Vector3* corners, const uint32_t* v, const std::vector<bvmesh::Vector3>* vs, double dL,
                   double dX, double dY, int face);

    // Signed distances; a vertex a rounding error from the plane has 0.
    std::vector<double> m_dists;
    std::vector<bvmesh::Vector3> m_inPlane;  // positions on the plane, repeats allowed
    std::vector<int> m_upperOf;  // piece vertex of each input vertex, -1 until used
    std::vector<int> m_lowerOf;
    std::vector<uint32_t> m_upperFaces;
    std::vector<uint32_t> m_lowerFaces;
    VertexMap m_upperMap;
    VertexMap m_lowerMap;
    bvmesh::Vector3 m_normal;
    cut_info_t* m_info = nullptr;
};

}  // namespace graph
