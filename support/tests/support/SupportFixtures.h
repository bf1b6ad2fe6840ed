#pragma once

// Shared helpers of the support library's tests: meshes built in code and
// measures computed independently of the library.

#include <clipper.hpp>

#include <memory>
#include <vector>

#include "bvmesh/Matrix4.h"
#include "bvmesh/Mesh.h"
#include "support/SupportData.h"

namespace support_test {

// Square ring from (x, y) with side s, counter-clockwise unless cw.
ClipperLib::Path square(long long x, long long y, long long s, bool cw = false);

// Shoelace area (double), positive for counter-clockwise rings.
double shoelace(const ClipperLib::Path& path);
double shoelace(const ClipperLib::Paths& paths);

// Axis-aligned box [0, sx] × [0, sy] × [0, sz] in mm, 12 outward triangles.
// With crack > 0 the faces on x = sx no longer share the vertical edge at
// (sx, 0) with the faces on y = 0: they use copies moved by −crack mm in y.
std::shared_ptr<bvmesh::Mesh> makeBox(float sx, float sy, float sz, float crack = 0.0f);

// Cross-section area (mm²) of the placed mesh at height z, summed from the
// cut segments of every triangle by Green's theorem; independent of any
// contour chaining.
double sectionArea(const bvmesh::Mesh& mesh, const bvmesh::Matrix4& matrix, double z);

// Distance from p to the triangle abc (mm), in double.
double pointTriangleDistance(const bvmesh::Vector3& p, const bvmesh::Vector3& a, const bvmesh::Vector3& b,
                             const bvmesh::Vector3& c);

// The settings the desktop program hands the library by default: spacing
// 2.5 mm, 40°, linked posts and Y-merges, supports only on the platform, a
// 0.6 mm tip on a 0.7 mm ball, post 1 mm, foot 1.5 mm by 1 mm, 0.1 mm
// layers, a 0.5 mm raft under models lifted 2 mm (raiseHeight).
support::SupportParam desktopSupportParam();

// The mesh as the generator's one model, unplaced, boxed as it stands.
support::ModelInfo modelInfoOf(const std::shared_ptr<bvmesh::Mesh>& mesh);

} // namespace support_test
