#pragma once

// Face neighbours of an indexed triangle mesh through shared edges.
//
// The edges are paired by the mesh core (bvmesh::forEachEdge), as every other
// part of the program pairs them: two faces are linked when they are the only
// two on their edge and run it in opposite directions. A boundary edge, an
// edge between faces of inconsistent orientation, an edge of three faces or
// more and an edge from a vertex to itself link nothing.
//
// Each face has three neighbour slots filled in the order the links are
// found when the directed edges are fed one by one, in face order and within
// a face from a chosen first edge on, each link made by the later of its two
// edges (a slot does not belong to a particular edge): the first free one of
// slots 0 and 1, else slot 2 is overwritten.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <limits>
#include <vector>

#include "bvmesh/MeshTopology.h"

namespace bvgeom {

// Marks a free neighbour slot.
constexpr int32_t kNoAdjacentFace = std::numeric_limits<int32_t>::max();

// Enters `other` into the neighbour slots of a face (slots as above).
inline void linkFace(int32_t (&adjacent)[3], int32_t other)
{
    for (int32_t& slot : adjacent) {
        if (slot == kNoAdjacentFace) {
            slot = other;
            return;
        }
    }
    adjacent[2] = other;
}

// Fills faces[f].adjacent for every face. vertexOf(f, k) gives vertex k
// (0..2) of face f as an index below vertexCount (a face naming another links
// nothing). Edge k of a face runs from its vertex k to vertex (k + 1) mod 3;
// the edges of a face are fed from edge firstEdge on (0: v0→v1, v1→v2, v2→v0;
// 2: v2→v0, v0→v1, v1→v2).
template <typename Face, typename VertexOf>
void linkAdjacentFaces(std::vector<Face>& faces, size_t vertexCount, int firstEdge, VertexOf vertexOf)
{
    const size_t faceCount = faces.size();
    for (Face& face : faces)
        std::fill(std::begin(face.adjacent), std::end(face.adjacent), kNoAdjacentFace);
    if (faceCount == 0)
        return;
    std::vector<uint32_t> indices(3 * faceCount);
    for (size_t f = 0; f < faceCount; ++f)
        for (int k = 0; k < 3; ++k)
            indices[3 * f + static_cast<size_t>(k)] = static_cast<uint32_t>(vertexOf(f, k));
    // Feed position of half-edge h = 3f + k.
    const auto feed = [firstEdge](uint32_t h) {
        return h / 3 * 3 + (h % 3 + 3 - static_cast<uint32_t>(firstEdge) % 3) % 3;
    };
    // partner[t]: the face whose edge the edge at feed position t closes, or
    // -1.
    std::vector<int32_t> partner(3 * faceCount, -1);
    bvmesh::forEachEdge(indices, vertexCount, [&](const uint32_t* begin, const uint32_t* end) {
        if (end - begin != 2 || indices[begin[0]] == indices[begin[1]])
            return;
        const uint32_t a = feed(begin[0]), b = feed(begin[1]);
        partner[std::max(a, b)] = static_cast<int32_t>(std::min(a, b) / 3);
    });
    std::vector<uint32_t>().swap(indices);
    for (size_t t = 0; t < partner.size(); ++t) {
        const int32_t other = partner[t];
        if (other < 0)
            continue;
        const int32_t self = static_cast<int32_t>(t / 3);
        linkFace(faces[t / 3].adjacent, other);
        linkFace(faces[static_cast<size_t>(other)].adjacent, self);
    }
}

} // namespace bvgeom
