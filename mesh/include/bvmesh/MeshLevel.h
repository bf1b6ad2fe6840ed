#pragma once

#include <vector>

#include "bvmesh/Plane.h"
#include "bvmesh/Vector3.h"

namespace bvmesh {

class HalfEdgeMesh;

// Finds the plane on which a model can lie flat: the largest flat region of
// its surface with every vertex on or behind it. Stateless; all static.
class MeshLevel {
public:
    static constexpr unsigned noPlane = 0xFFFFFFFFu;

    struct PlaneInfo {
        Plane plane;        // n·p + d = 0 on the region; n is not renormalised
        float area = 0.0f;  // mm²; 0 marks a candidate absorbed by another
    };

    MeshLevel() = delete;

    // triangleNormals: one unit normal per triangle of the half-edge mesh,
    // indexed like its triangles. On success copies the chosen plane into out
    // and returns true; otherwise (no triangles, no large enough region, no
    // region with all vertices behind it, too few normals) returns false and
    // leaves out unchanged.
    static bool getLevelPlane(const HalfEdgeMesh& mesh, const std::vector<Vector3>& triangleNormals,
                              Plane& out);

    // Appends one candidate per flat region: triangles joined across shared
    // edges while their normal stays within 0.99999 (dot) of the seed's.
    static void getPlanes(const HalfEdgeMesh& mesh, const std::vector<Vector3>& triangleNormals,
                          std::vector<PlaneInfo>& planes);

    // Drops candidates smaller than max(0.2 %, min(25 mm², 1 %)) of the total
    // area; the others keep their order.
    static void selLargePlanes(std::vector<PlaneInfo>& planes);

    // Joins candidates lying in one plane, sorts by area (largest first) and
    // drops the absorbed ones.
    static void mergePlanes(std::vector<PlaneInfo>& planes);

    // Gives straight-down candidates a 1.5 area bonus, orders the candidates
    // (by area; those within 5 % of each other by how far their normal points
    // down) and returns the index of the first one with no vertex more than
    // 0.005 mm in front of it, or noPlane.
    static unsigned findLevelPlane(const HalfEdgeMesh& mesh, std::vector<PlaneInfo>& planes);
};

} // namespace bvmesh
