#pragma once

#include "bvmesh/Vector3.h"
#include "bvrepair/RepairMesh.h"

namespace bvrepair {

// How the clean-up at binding judges a face without area. The hole filling
// asks the same question of the faces it creates, so that nothing it adds
// is taken away when the mesh is bound again.
struct DegenerateShape {
    enum Kind { KEEP, VANISHED_SIDE, ON_LINE, POINT };
    enum Side { NONE, AB, BC, CA };
    Kind kind = KEEP;
    Side shortest = NONE;  // the shortest side (the first of equals)
    double cosine = 0.0;   // of the angle opposite the shortest side
    float s = 0.0f;        // length of the shortest side, mm
    float ab = 0.0f, bc = 0.0f, ca = 0.0f;
    // Faces on a line: the corner (0..2) that lies between the two others
    // (opposite the longest side), which the clean-up moves onto their
    // line; -1 for other kinds.
    int middle = -1;
};

using DegenerateLimits = RepairMesh::DegenerateLimits;

// A face all of whose corners lie within the noise of their coordinates is
// a POINT; a face whose middle corner lies on the longest side (see
// DegenerateLimits) has a VANISHED_SIDE when its shortest side is within
// the noise, else it lies ON_LINE; any other face is kept, however thin or
// small.
DegenerateShape classifyDegenerate(const bvmesh::Vector3& a, const bvmesh::Vector3& b, const bvmesh::Vector3& c,
                                   const DegenerateLimits& limits);

// True when the clean-up at binding would remove or collapse this face.
bool isRemovedOnBinding(const bvmesh::Vector3& a, const bvmesh::Vector3& b, const bvmesh::Vector3& c,
                        const DegenerateLimits& limits);

}  // namespace bvrepair
