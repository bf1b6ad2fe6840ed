/*
 * Generates meshes in which one vertex, one edge or a small set of vertices is shared by a great
 * many triangles. Each function fills a vertex list and an index list, three indices a face, and
 * hands both to makeMesh. Index space is reserved up front because the face count may be large.
 */
#include "support/CrowdedMeshes.h"

#include <cmath>
#include <cstddef>
#include <vector>

namespace repairtest {

namespace {
constexpr double kPi = 3.14159265358979323846;
}

// Each face takes the first half of its angular slot and leaves the second half empty. With 4
// faces, face 0 spans 0 to 45 degrees and face 1 starts at 90, so neighbours meet only at vertex
// 0.
MeshPtr fanOnOneVertex(long faces)
{
    std::vector<Vector3> v = {Vector3(0, 0, 0)};
    std::vector<uint32_t> idx;
    idx.reserve(3 * static_cast<std::size_t>(faces));
    for (long i = 0; i < faces; ++i) {
        const double a = 2.0 * kPi * double(i) / double(faces);
        const double b = 2.0 * kPi * (double(i) + 0.5) / double(faces);
        v.emplace_back(float(10 * std::cos(a)), float(10 * std::sin(a)), 0.0f);
        v.emplace_back(float(10 * std::cos(b)), float(10 * std::sin(b)), 0.0f);
        idx.insert(idx.end(), {0u, uint32_t(v.size() - 2), uint32_t(v.size() - 1)});
    }
    return makeMesh(v, idx);
}

MeshPtr facesOnOneEdge(long faces)
{
    std::vector<Vector3> v = {Vector3(0, 0, 0), Vector3(0, 0, 10)};
    std::vector<uint32_t> idx;
    idx.reserve(3 * static_cast<std::size_t>(faces));
    for (long i = 0; i < faces; ++i) {
        const double a = 2.0 * kPi * double(i) / double(faces);
        v.emplace_back(float(10 * std::cos(a)), float(10 * std::sin(a)), 5.0f);
        // Every face walks the shared edge from 0 to 1, so the windings along it all agree instead
        // of alternating.
        idx.insert(idx.end(), {0u, 1u, uint32_t(v.size() - 1)});
    }
    return makeMesh(v, idx);
}

// Needs at least 3 vertices: with 2, the search for a third corner would never end. The fixed,
// nonzero seed makes the sequence repeatable; from a zero state these shifts would yield zeros
// forever.
MeshPtr randomOnFewVertices(long faces, uint32_t vertices)
{
    uint64_t state = 0x9E3779B97F4A7C15ull;
    auto next = [&state]() {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    std::vector<Vector3> v;
    for (uint32_t i = 0; i < vertices; ++i) {
        v.emplace_back(float(next() % 20000) * 1e-3f, float(next() % 20000) * 1e-3f, float(next() % 20000) * 1e-3f);
    }
    std::vector<uint32_t> idx;
    idx.reserve(3 * static_cast<std::size_t>(faces));
    for (long i = 0; i < faces; ++i) {
        const uint32_t a = uint32_t(next() % vertices);
        uint32_t b = uint32_t(next() % (vertices - 1));
        // Drawing from one value fewer and stepping over a gives a distinct b without a retry.
        // With 5 vertices and a = 2, a draw of 1 stays 1 and a draw of 2 becomes 3.
        b += b >= a ? 1 : 0;
        uint32_t c = uint32_t(next() % vertices);
        // At most two steps are needed, one past a and one past b.
        while (c == a || c == b) {
            c = (c + 1) % vertices;
        }
        idx.insert(idx.end(), {a, b, c});
    }
    return makeMesh(v, idx);
}

MeshPtr fanWithTripleRim(long rim)
{
    std::vector<Vector3> v = {Vector3(0, 0, 0)};
    for (long i = 0; i < rim; ++i) {
        const double a = 2.0 * kPi * double(i) / double(rim);
        v.emplace_back(float(20 * std::cos(a)), float(20 * std::sin(a)), 0.0f);
    }
    std::vector<uint32_t> idx;
    idx.reserve(9 * static_cast<std::size_t>(rim));
    for (long i = 0; i < rim; ++i) {
        const uint32_t r0 = uint32_t(1 + i);
        // The modulo closes the fan: with rim = 4 and i = 3, the edge runs from vertex 4 back to
        // vertex 1.
        const uint32_t r1 = uint32_t(1 + (i + 1) % rim);
        const double a = 2.0 * kPi * (double(i) + 0.5) / double(rim);
        const Vector3 out(float(21 * std::cos(a)), float(21 * std::sin(a)), 0.0f);
        v.push_back(out + Vector3(0, 0, 1));
        v.push_back(out - Vector3(0, 0, 1));
        const uint32_t up = uint32_t(v.size() - 2);
        // The flat and the hanging face walk the rim edge from r0 to r1, the standing one from r1
        // to r0.
        idx.insert(idx.end(), {0u, r0, r1, r1, r0, up, r0, r1, up + 1});
    }
    return makeMesh(v, idx);
}

} // namespace repairtest
