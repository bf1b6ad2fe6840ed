/*
 * Builds indexed triangle meshes with awkward connectivity, and measures how much of a mesh lies
 * on one side of a plane. Each builder lays down vertices in a fixed order, writes faces as index
 * triples worked out from that order, then passes the mesh to one shared last step for face
 * normals and the bounding box. Winding carries the orientation: counter-clockwise seen from
 * outside gives outward normals and a positive volume.
 */
#include "support/CrowdedSolids.h"

#include <cmath>
#include <random>
#include <vector>

namespace graphtest {

namespace {

// Must run once, after the last face is in: normals are appended in face order, one per triple, so
// a second call would double them.
std::shared_ptr<bvmesh::Mesh> finish(std::shared_ptr<bvmesh::Mesh> mesh)
{
    auto& vs = mesh->vertices();
    const auto& idx = mesh->indices();
    for (size_t t = 0; t + 2 < idx.size(); t += 3) {
        bvmesh::Vector3 n = (vs[idx[t + 1]] - vs[idx[t]]).crossProduct(vs[idx[t + 2]] - vs[idx[t]]);
        n.normalise();
        mesh->normals().push_back(n);
    }
    mesh->updateBoundingBox();
    return mesh;
}

void tri(std::vector<uint32_t>& idx, uint32_t a, uint32_t b, uint32_t c) { idx.insert(idx.end(), {a, b, c}); }

}  // namespace

std::shared_ptr<bvmesh::Mesh> ringedCone(float radius, float height, int slices, int stacks)
{
    auto mesh = std::make_shared<bvmesh::Mesh>("cone");
    auto& vs = mesh->vertices();
    auto& idx = mesh->indices();
    vs.emplace_back(0.0f, 0.0f, height);  // apex
    for (int s = 1; s <= stacks; ++s) {
        const double r = double(radius) * s / stacks, z = double(height) * (stacks - s) / stacks;
        for (int m = 0; m < slices; ++m) {
            const double a = 2.0 * M_PI * m / slices;
            vs.emplace_back(float(r * std::cos(a)), float(r * std::sin(a)), float(z));
        }
    }
    const uint32_t centre = uint32_t(vs.size());
    vs.emplace_back(0.0f, 0.0f, 0.0f);
    // Ring s starts after the apex and the s - 1 rings before it, and m % slices joins the last
    // slice to the first: with 4 slices, at(2, 4) is 1 + 4 + 0 = 5, the same vertex as at(2, 0).
    auto at = [&](int s, int m) { return uint32_t(1 + (s - 1) * slices + (m % slices)); };
    for (int m = 0; m < slices; ++m) {
        tri(idx, 0, at(1, m), at(1, m + 1));
        for (int s = 1; s < stacks; ++s) {
            tri(idx, at(s, m), at(s + 1, m), at(s + 1, m + 1));
            tri(idx, at(s, m), at(s + 1, m + 1), at(s, m + 1));
        }
        // m + 1 comes before m so that the base faces down and runs each rim edge opposite to the
        // side face sharing it.
        tri(idx, centre, at(stacks, m + 1), at(stacks, m));
    }
    return finish(mesh);
}

std::shared_ptr<bvmesh::Mesh> fanCylinder(float radius, float height, int slices, int stacks)
{
    auto mesh = std::make_shared<bvmesh::Mesh>("cylinder");
    auto& vs = mesh->vertices();
    auto& idx = mesh->indices();
    for (int s = 0; s <= stacks; ++s)
        for (int m = 0; m < slices; ++m) {
            const double a = 2.0 * M_PI * m / slices;
            vs.emplace_back(float(radius * std::cos(a)), float(radius * std::sin(a)), float(double(height) * s / stacks));
        }
    const uint32_t bottom = uint32_t(vs.size()), top = bottom + 1;
    vs.emplace_back(0.0f, 0.0f, 0.0f);
    vs.emplace_back(0.0f, 0.0f, height);
    // No apex comes first here, so ring 0 starts at index 0. The rings climb with s where the
    // cone's descend, hence the different corner order in the side faces.
    auto at = [&](int s, int m) { return uint32_t(s * slices + (m % slices)); };
    for (int m = 0; m < slices; ++m) {
        for (int s = 0; s < stacks; ++s) {
            tri(idx, at(s, m), at(s, m + 1), at(s + 1, m + 1));
            tri(idx, at(s, m), at(s + 1, m + 1), at(s + 1, m));
        }
        tri(idx, bottom, at(0, m + 1), at(0, m));
        tri(idx, top, at(stacks, m), at(stacks, m + 1));
    }
    return finish(mesh);
}

std::shared_ptr<bvmesh::Mesh> pagesOnOneEdge(int pages, float radius, float height)
{
    auto mesh = std::make_shared<bvmesh::Mesh>("pages");
    auto& vs = mesh->vertices();
    auto& idx = mesh->indices();
    vs.emplace_back(0.0f, 0.0f, 0.0f);
    vs.emplace_back(0.0f, 0.0f, height);
    for (int p = 0; p < pages; ++p) {
        // With 4 pages each share is 90 degrees: the wedge fills 45 and leaves 45 empty, so
        // neighbours touch only along the spine.
        const double a = 2.0 * M_PI * p / pages, b = a + M_PI / pages;
        const uint32_t k = uint32_t(vs.size());
        vs.emplace_back(float(radius * std::cos(a)), float(radius * std::sin(a)), 0.0f);      // k: A0
        vs.emplace_back(float(radius * std::cos(b)), float(radius * std::sin(b)), 0.0f);      // k+1: B0
        vs.emplace_back(float(radius * std::cos(a)), float(radius * std::sin(a)), height);    // k+2: A1
        vs.emplace_back(float(radius * std::cos(b)), float(radius * std::sin(b)), height);    // k+3: B1
        tri(idx, 0, k + 1, k);          // bottom
        tri(idx, 1, k + 2, k + 3);      // top
        tri(idx, 0, k, k + 2);          // spine to A
        tri(idx, 0, k + 2, 1);
        tri(idx, k, k + 1, k + 3);      // outer
        tri(idx, k, k + 3, k + 2);
        // This face runs the spine from 0 to 1 and the one on the A side from 1 to 0, so 4 pages
        // put 8 faces on that edge, 4 each way.
        tri(idx, 0, 1, k + 3);          // B back to the spine
        tri(idx, 0, k + 3, k + 1);
    }
    return finish(mesh);
}

std::shared_ptr<bvmesh::Mesh> triangleSoup(int faces, unsigned seed)
{
    auto mesh = std::make_shared<bvmesh::Mesh>("soup");
    auto& vs = mesh->vertices();
    auto& idx = mesh->indices();
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> where(0.0f, 100.0f), step(-2.0f, 2.0f);
    for (int f = 0; f < faces; ++f) {
        const bvmesh::Vector3 c(where(rng), where(rng), where(rng));
        for (int k = 0; k < 3; ++k) {
            // Taken before the vertex is added, so it is that vertex's own index; no two faces
            // share one.
            idx.push_back(uint32_t(vs.size()));
            vs.emplace_back(c.x + step(rng), c.y + step(rng), c.z + step(rng));
        }
    }
    return finish(mesh);
}

double volumeBelow(const bvmesh::Mesh& mesh, const bvmesh::Vector3& point, const bvmesh::Vector3& n)
{
    struct P {
        double x, y, z;
    };
    const auto& vs = mesh.vertices();
    const auto& idx = mesh.indices();
    // n may have any length but zero.
    const double len = std::sqrt(double(n.x) * n.x + double(n.y) * n.y + double(n.z) * n.z);
    const double nx = n.x / len, ny = n.y / len, nz = n.z / len;
    double sum = 0.0;
    for (size_t t = 0; t + 2 < idx.size(); t += 3) {
        std::vector<P> in, out;
        for (int k = 0; k < 3; ++k) {
            const bvmesh::Vector3& v = vs[idx[t + k]];
            in.push_back({double(v.x) - point.x, double(v.y) - point.y, double(v.z) - point.z});
        }
        // Sutherland-Hodgman against the half-space below the plane.
        for (size_t i = 0; i < in.size(); ++i) {
            const P& a = in[i];
            const P& b = in[(i + 1) % in.size()];
            const double da = a.x * nx + a.y * ny + a.z * nz, db = b.x * nx + b.y * ny + b.z * nz;
            if (da <= 0.0)
                out.push_back(a);
            // The new point lies at fraction s from a to b: da = -1 and db = 3 give s = 0.25. With
            // one end on the plane and the other below, it repeats the end on the plane, which
            // adds no volume.
            if ((da < 0.0) != (db < 0.0) && da != db) {
                const double s = da / (da - db);
                out.push_back({a.x + (b.x - a.x) * s, a.y + (b.y - a.y) * s, a.z + (b.z - a.z) * s});
            }
        }
        for (size_t i = 1; i + 1 < out.size(); ++i) {
            const P &a = out[0], &b = out[i], &c = out[i + 1];
            // Six times the signed volume of the tetrahedron from the plane's point to this
            // triangle; outward faces turned towards that point subtract.
            sum += a.x * (b.y * c.z - b.z * c.y) + a.y * (b.z * c.x - b.x * c.z) + a.z * (b.x * c.y - b.y * c.x);
        }
    }
    return sum / 6.0;
}

}  // namespace graphtest
