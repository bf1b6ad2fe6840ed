#pragma once

#include "bvmesh/Vector3.h"
#include "bvrepair/RepairMesh.h"

namespace bvrepair {

// How the clean-up at binding judges a face of near-zero area. The hole
// filling asks the same question of the faces it creates, so that nothing it
// adds is taken away when the mesh is bound again.
struct DegenerateShape {
    enum Kind { KEEP, VANISHED_SIDE, ON_LINE, POINT };
    enum Side { NONE, AB, BC, CA };
    Kind kind = KEEP;
    Side shortest = NONE;  // the side strictly shorter than both others
    double cosine = 0.0;   // of the angle opposite the shortest side
    float s = 0.0f;        // length of the shortest side, mm
    float ab = 0.0f, bc = 0.0f, ca = 0.0f;
    // Faces on a line: the corner (0..2) that lies between the two others,
    // which the clean-up moves onto their line; -1 for other kinds.
    int middle = -1;
};

using DegenerateLimits = RepairMesh::DegenerateLimits;

// The limits for a model whose bounding box has this longest side (mm).
DegenerateLimits degenerateLimitsFor(double size);

// Only faces below the limits' area are examined by the degenerate-face rules.
DegenerateShape classifyDegenerate(const bvmesh::Vector3& a, const bvmesh::Vector3& b, const bvmesh::Vector3& c,
                                   const DegenerateLimits& limits);

// True when the clean-up at binding would remove or collapse this face.
bool isRemovedOnBinding(const bvmesh::Vector3& a, const bvmesh::Vector3& b, const bvmesh::Vector3& c, float area,
                        const DegenerateLimits& limits);

}  // namespace bvrepair
