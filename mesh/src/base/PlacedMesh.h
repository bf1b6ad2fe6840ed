#pragma once

// What every mesh writer does to a model before its bytes go out: the
// placement is baked into the positions, and a mirroring placement keeps the
// triangles facing outward.

#include <cstddef>
#include <vector>

#include "bvmesh/Matrix4.h"
#include "bvmesh/Vector3.h"

namespace bvmesh {

// The model's vertices with the placement applied, in out (resized to fit).
inline void placeVertices(std::vector<Vector3>& out, const std::vector<Vector3>& vertices, const Matrix4& placement) {
    out.resize(vertices.size());
    for (size_t i = 0; i < vertices.size(); ++i) {
        out[i] = placement * vertices[i];
    }
}

// A mirroring placement (negative determinant) would turn the faces inside
// out; the writers then swap a triangle's second and third corner.
inline bool isMirroring(const Matrix4& placement) { return placement.determinant() < 0.0f; }

// Offset within its triangle of the index written as corner k (0..2).
inline size_t writtenCorner(int k, bool mirrored) { return mirrored && k != 0 ? size_t(3 - k) : size_t(k); }

}  // namespace bvmesh
