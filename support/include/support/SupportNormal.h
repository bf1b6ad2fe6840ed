#pragma once

// Contact directions: contacts without one (from slice layers or regenerated
// supports) and contacts on models with detected holes are picked
// vertically on the placed mesh, moved onto its surface and given its
// normal; contacts on hole faces are dropped.

#include <memory>
#include <vector>

#include "bvmesh/Mesh.h"
#include "bvmesh/Vector3.h"
#include "support/SupportData.h"

namespace support {

// Faces of a placed mesh bucketed by XY cell, so a vertical pick tests only
// the faces over its cell.
struct PickIndex {
    float originX = 0.0f;
    float originY = 0.0f;
    float cell = 1.0f;
    int columns = 0;
    int rows = 0;
    std::vector<std::vector<int>> cells;

    void build(const std::vector<uint32_t>& indices, const std::vector<bvmesh::Vector3>& placed);
    const std::vector<int>* facesAt(float x, float y) const;
};

class SupportNormal {
public:
    static int generatePathNormal(std::vector<SupportPath>& paths, const ModelInfo& info, const SupportParam& param);
    // The lowest crossing of the vertical line through point with the faces
    // reaching into [point.z − radius, point.z + radius]; hitNormal is the
    // face's normal in model coordinates. index (optional) limits the faces
    // tested to those over the point; the result is the same.
    static bool pointPick(const bvmesh::Vector3& point, const std::shared_ptr<bvmesh::Mesh>& mesh,
                          const std::vector<bvmesh::Vector3>& placedVertices, float radius,
                          bvmesh::Vector3& hitPoint, bvmesh::Vector3& hitNormal, int& hitFace,
                          const PickIndex* index = nullptr);
};

} // namespace support
