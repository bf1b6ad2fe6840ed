#pragma once

// Cutting one triangle of an integer mesh with a horizontal plane, and
// chaining the cuts of neighbouring faces into contours. All arithmetic is
// integer, so two faces sharing an edge produce bit-identical crossing points
// on it and the chaining can compare points exactly.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace bvgeom {

// The vertex of a face alone on its side of the plane z (a vertex on the
// plane counts as above) and the two others, in the order that makes the cut
// run with the face's winding: for a lone vertex above, b follows it in face
// order and c precedes it; for a lone vertex below, b precedes and c follows.
// The segment of the cut runs from edge a-b to edge a-c, so a mesh whose faces
// are counter-clockwise seen from outside gives counter-clockwise outer
// contours and clockwise holes seen from above. False when all three vertices
// lie on one side.
inline bool faceCutOrder(int32_t z0, int32_t z1, int32_t z2, int32_t z, int& a, int& b, int& c)
{
    const int above = (z0 >= z ? 1 : 0) | (z1 >= z ? 2 : 0) | (z2 >= z ? 4 : 0);
    if (above == 0 || above == 7)
        return false;
    if (above == 1 || above == 2 || above == 4) {
        a = above == 1 ? 0 : (above == 2 ? 1 : 2);
        b = (a + 1) % 3;
        c = (a + 2) % 3;
    } else {
        a = above == 6 ? 0 : (above == 5 ? 1 : 2);
        b = (a + 2) % 3;
        c = (a + 1) % 3;
    }
    return true;
}

// Where the plane at height z cuts the edge p-q (on opposite sides of it),
// interpolated from the lower end toward the upper one so that both faces of
// the edge get the same point: products in 64 bits, the division truncating
// toward zero. P has integer members x, y, z.
template <typename P, typename I>
inline void cutEdgeFromLower(const P& p, const P& q, int32_t z, I& x, I& y)
{
    const P& lo = p.z < q.z ? p : q;
    const P& hi = p.z < q.z ? q : p;
    const int64_t num = static_cast<int64_t>(z) - lo.z;
    const int64_t den = static_cast<int64_t>(hi.z) - lo.z;
    x = static_cast<I>(lo.x + (static_cast<int64_t>(hi.x) - lo.x) * num / den);
    y = static_cast<I>(lo.y + (static_cast<int64_t>(hi.y) - lo.y) * num / den);
}

// Chains the cut segments of one mesh and plane by walking from face to
// neighbouring face. Segments are numbered 0..count-1 in the order they were
// cut. From the last segment of a chain, the neighbour slots of its face are
// examined in order 0, 1, 2; a slot counts when its face has a segment m that
// starts exactly where the chain ends (continues(last, m)):
// - m not yet visited: the chain grows by m and the walk goes on from there;
// - m is the chain's first segment: close(chain) is asked to output the
//   closed chain; true finishes the chain, false goes on with the next slot;
// - otherwise the next slot is examined.
// A chain that neither grows nor closes is handed to open(chain). Seeds are
// the unvisited segments in increasing order.
//   neighbours(s): the three neighbour slots of segment s's face;
//   segmentOfFace(face): the face's segment or -1 (also for a free slot).
// The chain holds segment numbers of the caller's index type.
template <typename Neighbours, typename SegmentOfFace, typename Continues, typename Close, typename Open,
          typename Index>
void chainFaceSegments(size_t count, Neighbours neighbours, SegmentOfFace segmentOfFace, Continues continues,
                       Close close, Open open, std::vector<char>& visited, std::vector<Index>& chain)
{
    visited.assign(count, 0);
    for (size_t seed = 0; seed < count; ++seed) {
        if (visited[seed])
            continue;
        chain.clear();
        chain.push_back(static_cast<Index>(seed));
        visited[seed] = 1;
        bool closed = false;
        for (;;) {
            const size_t last = static_cast<size_t>(chain.back());
            const int32_t* slots = neighbours(last);
            bool grew = false;
            for (int slot = 0; slot < 3 && !grew && !closed; ++slot) {
                const int64_t m = segmentOfFace(slots[slot]);
                if (m < 0 || !continues(last, static_cast<size_t>(m)))
                    continue;
                if (!visited[static_cast<size_t>(m)]) {
                    chain.push_back(static_cast<Index>(m));
                    visited[static_cast<size_t>(m)] = 1;
                    grew = true;
                } else if (static_cast<size_t>(m) == static_cast<size_t>(chain.front())) {
                    closed = close(chain);
                }
            }
            if (!grew)
                break;
        }
        if (!closed && !chain.empty())
            open(chain);
    }
}

} // namespace bvgeom
