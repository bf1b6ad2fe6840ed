#pragma once

// One face-normal rule for every reader and for Mesh itself, so a model gets
// the same normals whichever file it came from.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "bvmesh/Vector3.h"

namespace bvmesh {

// Unit normal of triangle a, b, c by the right-hand rule; zero for a
// triangle without area.
inline Vector3 faceNormal(const Vector3& a, const Vector3& b, const Vector3& c) {
    Vector3 n = (b - a).crossProduct(c - a);
    n.normalise();
    return n;
}

// One normal per whole triangle of indices; a trailing partial triangle gets none.
inline void computeFaceNormals(std::vector<Vector3>& normals, const std::vector<Vector3>& vertices,
                               const std::vector<uint32_t>& indices) {
    const size_t faces = indices.size() / 3;
    normals.assign(faces, Vector3());
    for (size_t t = 0; t < faces; ++t) {
        normals[t] = faceNormal(vertices[indices[3 * t]], vertices[indices[3 * t + 1]], vertices[indices[3 * t + 2]]);
    }
}

}  // namespace bvmesh
