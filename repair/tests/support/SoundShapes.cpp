/*
 * Builds closed test meshes from formulas, breaks a mesh into separate and slightly displaced
 * triangles, and runs a whole check, repair and write-back sequence on a copy. Each closed shape
 * first fills a vertex list in a fixed layout, then an index list computed from that layout, so
 * the order of the vertices and the index arithmetic must change together. The round shapes share
 * one helper for their rings.
 */
#include "support/SoundShapes.h"

#include <cmath>
#include <random>

#include "bvmesh/MeshLoader.h"
#include "bvrepair/RepairModel.h"

namespace repairtest {

namespace {

constexpr float kTwoPi = 6.28318530718f;

// Point k of a ring, counter-clockwise from +x seen from above. Callers stop at segments - 1,
// since k = segments would repeat point 0 and leave a seam.
Vector3 onCircle(float radius, int k, int segments, float z)
{
    const float a = kTwoPi * static_cast<float>(k) / static_cast<float>(segments);
    return Vector3(radius * std::cos(a), radius * std::sin(a), z);
}

}  // namespace

MeshPtr makeFanCone(int segments, float radius, float height)
{
    std::vector<Vector3> v;
    std::vector<uint32_t> idx;
    const uint32_t apex = 0, centre = 1;
    v.push_back(Vector3(0, 0, height));
    v.push_back(Vector3(0, 0, 0));
    for (int k = 0; k < segments; ++k) {
        v.push_back(onCircle(radius, k, segments, 0.0f));
    }
    for (int k = 0; k < segments; ++k) {
        // The modulo closes the ring: with 12 segments, k = 11 gives a = 13 and b = 2, the first
        // rim vertex.
        const uint32_t a = 2 + static_cast<uint32_t>(k), b = 2 + static_cast<uint32_t>((k + 1) % segments);
        // The side face runs the rim edge from a to b and the base face from b to a; opposite
        // directions keep both facing outward.
        idx.insert(idx.end(), {a, b, apex, b, a, centre});
    }
    return makeMesh(v, idx);
}

MeshPtr makeFanCylinder(int segments, float radius, float height)
{
    std::vector<Vector3> v;
    std::vector<uint32_t> idx;
    const uint32_t bottom = 0, top = 1;
    const uint32_t n = static_cast<uint32_t>(segments);
    v.push_back(Vector3(0, 0, 0));
    v.push_back(Vector3(0, 0, height));
    for (int k = 0; k < segments; ++k) {
        v.push_back(onCircle(radius, k, segments, 0.0f));
    }
    for (int k = 0; k < segments; ++k) {
        v.push_back(onCircle(radius, k, segments, height));
    }
    for (uint32_t k = 0; k < n; ++k) {
        // The upper ring follows the lower one, so adding n climbs straight up. With n = 4 and k =
        // 3: a = 5, b = 2, c = 9, d = 6.
        const uint32_t a = 2 + k, b = 2 + (k + 1) % n, c = a + n, d = b + n;
        idx.insert(idx.end(), {a, b, d, a, d, c, b, a, bottom, c, d, top});
    }
    return makeMesh(v, idx);
}

MeshPtr makeSlottedPart(int slots)
{
    // The profile in x and z is a grid of columns: every third column of the
    // upper half is cut away (a slot). The block runs 20 mm along y, and
    // each square of the profile's surface is two triangles of that length.
    const int nx = 3 * slots + 1, nz = 4;
    const float cx = 0.4f, cz = 1.0f, depth = 20.0f;
    // Cells outside the grid count as empty, which gives the block its outer walls. With two slots
    // nx is 7, and columns 1 and 4 lose their cells at k = 2 and 3.
    auto solid = [&](int i, int k) {
        if (i < 0 || i >= nx || k < 0 || k >= nz) {
            return false;
        }
        return !(k >= nz / 2 && i % 3 == 1);
    };
    std::vector<Vector3> v;
    // Must match the nesting of the loops below, k fastest and i slowest: vertex(1, 0, 0) is 10,
    // after the two runs of five for i = 0.
    auto vertex = [&](int i, int j, int k) {
        return static_cast<uint32_t>((static_cast<std::size_t>(i) * 2 + static_cast<std::size_t>(j)) * (nz + 1) +
                                     static_cast<std::size_t>(k));
    };
    for (int i = 0; i <= nx; ++i) {
        for (int j = 0; j <= 1; ++j) {
            for (int k = 0; k <= nz; ++k) {
                v.push_back(Vector3(cx * float(i), depth * float(j), cz * float(k)));
            }
        }
    }
    std::vector<uint32_t> idx;
    // A quad a, b, c, d wound counter-clockwise seen from outside.
    auto quad = [&](uint32_t a, uint32_t b, uint32_t c, uint32_t d) { idx.insert(idx.end(), {a, b, c, a, c, d}); };
    for (int i = 0; i < nx; ++i) {
        for (int k = 0; k < nz; ++k) {
            if (!solid(i, k)) {
                continue;
            }
            // Front (y = 0, looking along -y) and back.
            quad(vertex(i, 0, k), vertex(i + 1, 0, k), vertex(i + 1, 0, k + 1), vertex(i, 0, k + 1));
            quad(vertex(i, 1, k), vertex(i, 1, k + 1), vertex(i + 1, 1, k + 1), vertex(i + 1, 1, k));
            // A wall is made only towards an empty cell. One between two solid cells would put
            // inner faces on edges that already have their two.
            if (!solid(i - 1, k)) {
                quad(vertex(i, 0, k), vertex(i, 0, k + 1), vertex(i, 1, k + 1), vertex(i, 1, k));
            }
            if (!solid(i + 1, k)) {
                quad(vertex(i + 1, 0, k), vertex(i + 1, 1, k), vertex(i + 1, 1, k + 1), vertex(i + 1, 0, k + 1));
            }
            if (!solid(i, k - 1)) {
                quad(vertex(i, 0, k), vertex(i, 1, k), vertex(i + 1, 1, k), vertex(i + 1, 0, k));
            }
            if (!solid(i, k + 1)) {
                quad(vertex(i, 0, k + 1), vertex(i + 1, 0, k + 1), vertex(i + 1, 1, k + 1), vertex(i, 1, k + 1));
            }
        }
    }
    return makeMesh(v, idx);
}

MeshPtr makeNeedleWithSliver(float scale, int segments, float offset, float thinness, float at)
{
    // Only the size of `thinness` sets the radius; its sign picks the edge that carries the
    // sliver, below.
    const float radius = 5.0f * std::abs(thinness) * scale, up = 5.0f * scale, down = 5.0f * scale;
    std::vector<Vector3> v;
    std::vector<uint32_t> idx;
    const uint32_t top = 0, bottom = 1;
    const uint32_t n = static_cast<uint32_t>(segments);
    v.push_back(Vector3(0, 0, up));
    v.push_back(Vector3(0, 0, -down));
    for (int k = 0; k < segments; ++k) {
        v.push_back(onCircle(radius, k, segments, 0.0f));
    }
    // The sliver's vertex beside the middle of edge u-v, off by `offset` of
    // the edge, outward from the needle's axis when positive. The upper
    // face u, v, w on the edge is split there; the sliver u, v, m closes the
    // edge against the face on its other side.
    const uint32_t p0 = 2, p1 = 3;
    const bool alongTheNeedle = thinness < 0.0f;
    // Both choices name the same face (p0, p1, top), merely turned to start elsewhere, so the
    // winding of the split holds for either.
    const uint32_t u = alongTheNeedle ? top : p0, vv = alongTheNeedle ? p0 : p1, w = alongTheNeedle ? p1 : top;
    const Vector3 a = v[u], b = v[vv];
    Vector3 mid = a + (b - a) * at;
    // With scale 1, thinness 0.05 and 12 segments the radius is 0.25 and a rim edge about 0.129,
    // so an offset of 1e-5 moves the vertex about 1.3e-6. The division below needs `mid` off the
    // axis, so on the edge from the top `at` must not be 0.
    const float off = offset * (b - a).length();
    const Vector3 radial(mid.x, mid.y, 0.0f);
    mid = mid + radial * (off / radial.length());
    const uint32_t m = static_cast<uint32_t>(v.size());
    v.push_back(mid);
    for (uint32_t k = 0; k < n; ++k) {
        const uint32_t p = 2 + k, q = 2 + (k + 1) % n;
        // This side takes four triangles instead of two, so 12 segments give 26 faces.
        if (k == 0) {
            // (p, q, top) is the face u, v, w turned to start at u.
            idx.insert(idx.end(), {u, m, w, m, vv, w, u, vv, m, q, p, bottom});
        } else {
            idx.insert(idx.end(), {p, q, top, q, p, bottom});
        }
    }
    return makeMesh(v, idx);
}

MeshPtr jitteredSoup(const bvmesh::Mesh& mesh, double share, double distance, uint32_t seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::normal_distribution<double> normal(0.0, 1.0);
    // The box starts from the first vertex, so the mesh must have at least one.
    Vector3 lo = mesh.vertices().front(), hi = lo;
    for (const Vector3& p : mesh.vertices()) {
        lo = Vector3(std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z));
        hi = Vector3(std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z));
    }
    const double step = distance * static_cast<double>((hi - lo).length());
    std::vector<Vector3> v;
    std::vector<uint32_t> idx;
    for (uint32_t c : mesh.indices()) {
        Vector3 p = mesh.vertices()[c];
        // Drawn per corner, not per vertex, so corners that shared a vertex drift apart.
        // Directions are drawn only for moved corners, so another `share` also changes the later
        // draws.
        if (unit(random) < share) {
            double d[3] = {normal(random), normal(random), normal(random)};
            // Three normal draws scaled to unit length favour no direction; the tiny term keeps
            // the division defined if all are zero.
            const double len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]) + 1e-30;
            p = Vector3(static_cast<float>(p.x + step * d[0] / len), static_cast<float>(p.y + step * d[1] / len),
                        static_cast<float>(p.z + step * d[2] / len));
        }
        idx.push_back(static_cast<uint32_t>(v.size()));
        v.push_back(p);
    }
    return makeMesh(v, idx);
}

ManagedRepair repairLikeTheManager(const MeshPtr& source)
{
    ManagedRepair out;
    auto copy = std::make_shared<bvmesh::Mesh>(*source);
    bvrepair::RepairModel repair;
    repair.clear();
    repair.setMeshPtr(copy, true);
    bvmesh::meshCheck_t check;
    bool errors = false;
    bool clean = false;
    for (int pass = 0; pass < 3; ++pass) {
        if (!repair.checkModel(check, 0, nullptr, nullptr)) {
            clean = true;
            break;
        }
        repair.repairAuto(bvmesh::HOLEFIX_SMALL, 0.0025f, 1, nullptr, nullptr);
    }
    // After a clean pass `errors` stays false; otherwise the last repair has not been checked yet,
    // and this check decides.
    if (!clean) {
        errors = repair.checkModel(check, 0, nullptr, nullptr);
    }
    // A failed write-back of a source that had faces returns the source itself, not the
    // half-repaired copy, along with the reason. A source without faces goes on with the copy.
    if (!repair.updateRepairMeshData() && source->faceCount() > 0) {
        out.kept = true;
        out.error = true;
        out.mesh = source;
        out.reason = static_cast<int>(repair.nothingKept());
        return out;
    }
    // A second opinion, asked only when no errors are left and after the write-back, so that it
    // judges the copy as written. It can still turn the result into an error.
    if (!errors) {
        errors = repair.confirmCleanAfresh(copy);
    }
    out.mesh = copy;
    out.error = errors;
    return out;
}

MeshPtr loadScan(const std::string& name)
{
    // Folder and name are joined as they stand, so the separator must already be in one of them.
    const std::string folder = scansFolder();
    if (folder.empty()) {
        return nullptr;
    }
    return bvmesh::MeshLoader::loadMesh(folder + name, nullptr, nullptr);
}

}  // namespace repairtest
