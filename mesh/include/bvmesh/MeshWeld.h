#pragma once

// Welding the corners of faces that were meant to meet: an exporter that
// writes every face with its own corners (an STL file) and rounds them, or a
// program that moved them by a rounding error, leaves faces that no longer
// share exact coordinates. Such faces are joined again within a tolerance
// drawn from the model itself, as a careful reader of such files does, so
// that what is judged afterwards is the surface that was meant.

#include <cstdint>
#include <vector>

#include "bvmesh/MeshTopology.h"
#include "bvmesh/Vector3.h"

namespace bvmesh {

struct OpenCornerWeld {
    // Per vertex the vertex it is to be taken as (itself when not welded).
    std::vector<uint32_t> vertexId;
    double tolerance = 0;       // mm, the distance within which corners met
    std::size_t openBefore = 0; // edges of one use with exact coordinates
    std::size_t openAfter = 0;  // and once welded
    // The faces' edges as paired with vertexId (empty without faces): a
    // caller that pairs the welded faces again can take these instead.
    MeshEdges edges;
};

// Vertices at one position are one vertex. Where that leaves edges open, the
// vertices of those edges are also welded to each other when closer than the
// tolerance: a ten-thousandth of the model's diagonal, never more than
// half of its shortest open edge, so that no face loses a corner to its own
// neighbour. Vertices of edges that are already shared never move: a sound
// model keeps every vertex. The weld is taken only when it leaves fewer
// edges open than the exact one.
OpenCornerWeld weldOpenCorners(const std::vector<Vector3>& vertices, const std::vector<uint32_t>& indices);
// The same into `out`, whose pairing's lists keep their storage (see
// pairEdges); `scratch` is the pairing's own list, held by the caller.
void weldOpenCorners(const std::vector<Vector3>& vertices, const std::vector<uint32_t>& indices, OpenCornerWeld& out,
                     std::vector<uint32_t>& scratch);

// The share of the diagonal above.
constexpr double kOpenWeldShare = 1e-4;

} // namespace bvmesh
