#pragma once

// Face neighbours of an indexed triangle mesh through shared edges.
//
// Faces are linked as if their directed edges were fed one by one, in face
// order and within a face from a chosen first edge on, to a multimap of open
// edges: an edge that finds an open reverse edge links the two faces and
// closes it, otherwise it stays open; several open edges of one direction are
// taken first come first served. Only faces that run their shared edge in
// opposite directions are linked; boundary edges and edges between faces of
// inconsistent orientation stay unlinked, and a non-manifold edge links its
// faces pairwise in order of discovery.
//
// Each face has three neighbour slots filled in discovery order (a slot does
// not belong to a particular edge): the first free one of slots 0 and 1, else
// slot 2 is overwritten.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <limits>
#include <vector>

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
// (0..2) of face f as an index below vertexCount. Edge k of a face runs from
// its vertex k to vertex (k + 1) mod 3; the edges of a face are fed from edge
// firstEdge on (0: v0→v1, v1→v2, v2→v0; 2: v2→v0, v0→v1, v1→v2).
//
// Only edges on the same pair of vertices ever meet, so instead of a hash
// probe per edge each pair is replayed on its own after a counting sort by
// the lower vertex (sequential memory traffic); the links are then written in
// the order the sequential feed would make them, which fixes the slot order.
template <typename Face, typename VertexOf>
void linkAdjacentFaces(std::vector<Face>& faces, size_t vertexCount, int firstEdge, VertexOf vertexOf)
{
    const size_t faceCount = faces.size();
    const size_t edgeCount = faceCount * 3;
    for (Face& face : faces)
        std::fill(std::begin(face.adjacent), std::end(face.adjacent), kNoAdjacentFace);
    if (faceCount == 0)
        return;

    // Feed position t: face t / 3, edge (t % 3 + firstEdge) % 3.
    auto edgeEnds = [&](size_t t, uint32_t& from, uint32_t& to) {
        const size_t f = t / 3;
        const int k = static_cast<int>((t % 3 + static_cast<size_t>(firstEdge)) % 3);
        from = static_cast<uint32_t>(vertexOf(f, k));
        to = static_cast<uint32_t>(vertexOf(f, (k + 1) % 3));
    };

    // Occurrences of edges bucketed by their lower vertex, each as
    // (higher vertex << 32) | (feed position << 1) | (runs downwards), so
    // sorting a bucket groups its pairs and keeps each group in feed order.
    std::vector<uint32_t> bucketStart(vertexCount + 1, 0);
    for (size_t t = 0; t < edgeCount; ++t) {
        uint32_t from, to;
        edgeEnds(t, from, to);
        ++bucketStart[std::min(from, to) + 1];
    }
    for (size_t v = 1; v < bucketStart.size(); ++v)
        bucketStart[v] += bucketStart[v - 1];

    std::vector<uint64_t> occurrences(edgeCount);
    {
        std::vector<uint32_t> cursor(bucketStart.begin(), bucketStart.end() - 1);
        for (size_t t = 0; t < edgeCount; ++t) {
            uint32_t from, to;
            edgeEnds(t, from, to);
            const uint64_t high = std::max(from, to);
            const uint64_t down = from > to ? 1 : 0;
            occurrences[cursor[std::min(from, to)]++] = (high << 32) | (static_cast<uint64_t>(t) << 1) | down;
        }
    }

    // partner[t]: the face whose open edge the edge at feed position t
    // closes, or -1.
    std::vector<int32_t> partner(edgeCount, -1);
    std::vector<int32_t> open[2];
    size_t openHead[2];
    for (size_t v = 0; v + 1 < bucketStart.size(); ++v) {
        const auto first = occurrences.begin() + bucketStart[v];
        const auto last = occurrences.begin() + bucketStart[v + 1];
        if (last - first < 2)
            continue;
        std::sort(first, last);
        for (auto group = first; group != last;) {
            const uint64_t high = *group >> 32;
            auto end = group;
            while (end != last && (*end >> 32) == high)
                ++end;
            if (end - group >= 2) {
                // An edge from a vertex to itself is its own reverse.
                const bool loop = high == v;
                open[0].clear();
                open[1].clear();
                openHead[0] = openHead[1] = 0;
                for (auto it = group; it != end; ++it) {
                    const size_t t = static_cast<size_t>((*it & 0xffffffffULL) >> 1);
                    const int dir = static_cast<int>(*it & 1);
                    const int reverse = loop ? dir : 1 - dir;
                    if (openHead[reverse] < open[reverse].size())
                        partner[t] = open[reverse][openHead[reverse]++];
                    else
                        open[dir].push_back(static_cast<int32_t>(t / 3));
                }
            }
            group = end;
        }
    }

    for (size_t t = 0; t < edgeCount; ++t) {
        const int32_t other = partner[t];
        if (other < 0)
            continue;
        const int32_t self = static_cast<int32_t>(t / 3);
        linkFace(faces[t / 3].adjacent, other);
        linkFace(faces[static_cast<size_t>(other)].adjacent, self);
    }
}

} // namespace bvgeom
