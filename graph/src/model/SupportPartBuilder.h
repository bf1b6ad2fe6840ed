#pragma once

// Bridge to the support library's part meshes. The scene model keeps its own
// copies of the support records (graph/SupportTypes.h) whose names clash with
// the library's, so the library is only ever included in the bridge's source
// and the two sides meet in these neutral records.

#include <memory>
#include <vector>

#include "bvmesh/Matrix4.h"
#include "bvmesh/Mesh.h"
#include "bvmesh/Vector3.h"

namespace graph {
namespace detail {

struct PartShape {
    int tipType = 2;
    float postDiameter = 2.0f;
    float tipDiameter = 0.6f;
    float tipAngle = 20.0f;
    float tipBallDiameter = 0.8f;
    float baseDiameter = 3.6f;
    float baseHeight = 0.4f;
};

struct PartPath {
    bool error = false;
    bool topTip = false;
    bool bottomPiece = false;
    bool bottomOnModel = false;
    std::vector<bvmesh::Vector3> path;
    bvmesh::Vector3 contact;
    bvmesh::Matrix4 matrix = bvmesh::Matrix4::identity;
};

struct PlacedPart {
    int kind = 0;
    std::shared_ptr<bvmesh::Mesh> mesh;
    bvmesh::Matrix4 matrix = bvmesh::Matrix4::identity;
};

// The parts of one support of the given kind along its path; empty when the
// library cannot build them (it prints why).
// A face normal carried through a placement: the inverse-transpose of the
// matrix's linear block, normalised (a zero vector stays zero).
bvmesh::Vector3 transformNormal(const bvmesh::Matrix4& matrix, const bvmesh::Vector3& normal);

std::vector<PlacedPart> buildSupportParts(int supportType, const PartPath& path, const PartShape& shape,
                                          float raftHeight);

}  // namespace detail
}  // namespace graph
