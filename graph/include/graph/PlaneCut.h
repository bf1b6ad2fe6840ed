#pragma once

#include "bvmesh/Mesh.h"
#include "bvmesh/MeshUtils.h"
#include "graph/CutTypes.h"

namespace graph {

// Cuts a triangle mesh by a plane into two closed meshes: the upper piece on
// the side the normal points to (the plane included) and the lower piece.
// Keeps only its progress settings between calls.
class PlaneCut {
public:
    PlaneCut() = default;

    void setCallBack(bvmesh::ProgressCallback callback, void* user, int start, int end);
    void callBack(float fraction);

    // point lies on the plane; normal needs no unit length. upper and lower
    // must be empty. Returns true when every section ring closed and every
    // cap was triangulated; false means a piece may be open where the
    // section could not be capped, and must not be passed on as sound.
    // A mesh, point or normal with a coordinate that is not a finite number
    // is not cut at all: false, with both pieces left empty. A mesh turned
    // wholly inside out gives two pieces turned inside out like it, each
    // closed with a cap facing into it.
    bool cutMesh(const bvmesh::Mesh& mesh, const bvmesh::Vector3& point, const bvmesh::Vector3& normal,
                 bvmesh::Mesh& upper, bvmesh::Mesh& lower);

    // Whether every coordinate of the point, or of every vertex of the mesh,
    // is a finite number.
    static bool finite(const bvmesh::Vector3& v);
    static bool finiteMesh(const bvmesh::Mesh& mesh);

    static void clearInfo(cut_info_t& info);
    static void genNormels(bvmesh::Mesh& mesh);

private:
    bvmesh::ProgressCallback m_callback = nullptr;
    void* m_user = nullptr;
    int m_start = 0;
    int m_end = 0;
};

}  // namespace graph
