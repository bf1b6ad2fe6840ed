#pragma once

#include <cstdint>
#include <utility>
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
    // A piece's vertices by position: the positions in order of first use
    // (a new one gets the count so far as its index) and an open-addressed
    // table of their indices. One flat array and no node per vertex: a
    // look-up touches one slot and one position, where a node-based map
    // missed the cache two or three times on a large mesh.
    class VertexMap {
    public:
        void reserve(size_t count);
        // The index of p, added when new.
        int lookup(const bvmesh::Vector3& p);
        // The index of p, or -1.
        int find(const bvmesh::Vector3& p) const;
        size_t size() const { return m_points.size(); }
        // Hands the positions over (the map is empty afterwards).
        void release(std::vector<bvmesh::Vector3>& points);
        void clear();

    private:
        void grow();
        size_t home(const bvmesh::Vector3& p) const { return vec3_hash_t()(p) & (m_slots.size() - 1); }

        std::vector<bvmesh::Vector3> m_points;
        std::vector<int> m_slots;  // -1 where free; a power of two, at most half full
    };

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
    static void getVertexs(VertexMap& map, bvmesh::Mesh& mesh);
    void clear();

private:
    void addCached(std::vector<uint32_t>& faces, VertexMap& map, std::vector<int>& pieceOf,
                   const std::vector<bvmesh::Vector3>& vs, const uint32_t* v);

    void markInPlane();
    // intersectFace for the input vertices l, x, y, their piece vertices
    // taken from the per-vertex caches.
    void splitFace(const std::vector<bvmesh::Vector3>& vs, uint32_t l, uint32_t x, uint32_t y, double dL, double dX,
                   double dY, int face);
    static int cached(VertexMap& map, std::vector<int>& pieceOf, const std::vector<bvmesh::Vector3>& vs, uint32_t v);
    void emitSplit(const bvmesh::Vector3* corners, const uint32_t* v, const std::vector<bvmesh::Vector3>* vs, double dL,
                   double dX, double dY, int face);

    // Signed distances; a vertex a rounding error from the plane has 0.
    std::vector<double> m_dists;
    std::vector<bvmesh::Vector3> m_inPlane;  // input positions on the plane, repeats allowed
    // Upper and lower index of every crossing point, repeats allowed.
    std::vector<std::pair<int, int>> m_crossings;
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
