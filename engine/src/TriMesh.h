#pragma once

// The engine's integer triangle mesh (µm) lives in the shared geometry
// library.

#include "bvgeom/TriMesh.h"

namespace bvslicer {

using bvgeom::AABB3i;
using bvgeom::kNoAdjacentFace;
using bvgeom::Point3i32;
using bvgeom::tri_face_t;
using bvgeom::TriMesh;

} // namespace bvslicer
