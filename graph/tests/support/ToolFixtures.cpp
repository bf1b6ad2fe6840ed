/*
 * Generates closed test solids as meshes and measures meshes for the geometry tests. The box and
 * cylinder builders first make a flat list of corners, three per triangle, and weld merges equal
 * positions into shared vertices; the torus computes its indices directly. Meshes built here pass
 * through finish as the last step, because normals and box depend on the final vertices and
 * indices. The checks take a finished mesh and leave it unchanged, and admeshCounts hands it to an
 * external program through a file.
 */
#include "support/ToolFixtures.h"

#include "support/MeshFixtures.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <unordered_map>

namespace graphtest {

using bvmesh::Vector3;

double signedVolume(const bvmesh::Mesh& mesh)
{
    return bvmesh_test::signedVolume(mesh.vertices(), mesh.indices());
}

bool closedAndOriented(const bvmesh::Mesh& mesh)
{
    // A mesh without triangles has no edge that could lack a partner, so it is ruled out first
    // instead of passing as closed.
    return !mesh.indices().empty() && bvmesh_test::closedAndOriented(mesh.indices());
}

double triangleArea(const Vector3& a, const Vector3& b, const Vector3& c)
{
    // The coordinates are widened before subtracting, so float rounding does not enter the
    // differences.
    const double ux = double(b.x) - a.x, uy = double(b.y) - a.y, uz = double(b.z) - a.z;
    const double vx = double(c.x) - a.x, vy = double(c.y) - a.y, vz = double(c.z) - a.z;
    const double cx = uy * vz - uz * vy, cy = uz * vx - ux * vz, cz = ux * vy - uy * vx;
    // Half the length of the cross product. For (0,0,0), (2,0,0), (0,3,0) the cross product is
    // (0,0,6) and the area 3; corners on one line give 0.
    return 0.5 * std::sqrt(cx * cx + cy * cy + cz * cz);
}

namespace {

struct BitKey {
    uint32_t b[3];
    // The order has no numeric meaning, but it is strict and consistent, which is what std::map
    // needs. Comparing the floats themselves would break that for NaN.
    bool operator<(const BitKey& o) const { return std::memcmp(b, o.b, sizeof(b)) < 0; }
};

BitKey bits(const Vector3& p)
{
    BitKey k;
    std::memcpy(&k.b[0], &p.x, 4);
    std::memcpy(&k.b[1], &p.y, 4);
    std::memcpy(&k.b[2], &p.z, 4);
    return k;
}

std::shared_ptr<bvmesh::Mesh> finish(std::shared_ptr<bvmesh::Mesh> mesh)
{
    // Call this after vertices and indices are complete: triangles added later would have neither
    // a normal nor a share in the box.
    mesh->generateNormal();
    mesh->updateBoundingBox();
    return mesh;
}

// The corners go around the quad in order. Both triangles keep that winding and run along the
// diagonal p-r in opposite directions, so the pair stays consistently oriented.
void quad(std::vector<Vector3>& out, const Vector3& p, const Vector3& q, const Vector3& r, const Vector3& s)
{
    out.insert(out.end(), {p, q, r, p, r, s});
}

}  // namespace

std::shared_ptr<bvmesh::Mesh> weld(const std::vector<Vector3>& corners)
{
    auto mesh = std::make_shared<bvmesh::Mesh>();
    std::map<BitKey, uint32_t> index;
    for (const Vector3& p : corners) {
        auto it = index.find(bits(p));
        if (it == index.end()) {
            // The new index is the vertex count before the push, so the map entry has to be made
            // first. The 36 corners of a box with n = 1 end up as 8 vertices and 36 indices.
            it = index.emplace(bits(p), uint32_t(mesh->vertices().size())).first;
            mesh->vertices().push_back(p);
        }
        mesh->indices().push_back(it->second);
    }
    return finish(mesh);
}

std::shared_ptr<bvmesh::Mesh> soup(const std::vector<Vector3>& corners)
{
    auto mesh = std::make_shared<bvmesh::Mesh>();
    mesh->vertices() = corners;
    // Corner i becomes vertex i even where positions repeat, so neighbouring triangles share no
    // index.
    for (uint32_t i = 0; i < corners.size(); ++i)
        mesh->indices().push_back(i);
    return finish(mesh);
}

std::vector<Vector3> gridBoxCorners(const Vector3& lo, const Vector3& hi, int n)
{
    // Grid coordinates come from one formula, so shared edges get the same bits.
    auto at = [&](int axis, int i) {
        const float a = lo[size_t(axis)], b = hi[size_t(axis)];
        // Both ends return the bounds themselves, since the formula could round to a value next to
        // b and the face lying at b would then not weld. Between them, a = 0, b = 20, n = 4, i = 1
        // gives 5.
        return i == 0 ? a : (i == n ? b : a + (b - a) * float(i) / float(n));
    };
    std::vector<Vector3> out;
    // Each face: fixed axis and side, then two in-face axes u, v with u x v outward.
    const int faces[6][4] = {{0, 1, 1, 2}, {0, 0, 2, 1}, {1, 1, 2, 0}, {1, 0, 0, 2}, {2, 1, 0, 1}, {2, 0, 1, 0}};
    for (const auto& f : faces) {
        // The first row fixes x at its high side with u = y and v = z, and y x z points to +x. The
        // second row swaps u and v for the low side, which turns the normal to -x.
        const int w = f[0], side = f[1], u = f[2], v = f[3];
        for (int i = 0; i < n; ++i) {
            for (int j = 0; j < n; ++j) {
                auto point = [&](int di, int dj) {
                    Vector3 p;
                    p[size_t(w)] = side ? hi[size_t(w)] : lo[size_t(w)];
                    p[size_t(u)] = at(u, i + di);
                    p[size_t(v)] = at(v, j + dj);
                    return p;
                };
                // Going along u first and then along v winds the quad around u x v, the outward
                // direction. The whole box comes to 36 * n * n corners.
                quad(out, point(0, 0), point(1, 0), point(1, 1), point(0, 1));
            }
        }
    }
    return out;
}

void reverseCorners(std::vector<Vector3>& corners)
{
    // Swapping two corners of a triangle turns its normal around while its position stays. Applied
    // to a whole closed surface, it changes the sign of the enclosed volume.
    for (size_t t = 0; t + 2 < corners.size(); t += 3)
        std::swap(corners[t + 1], corners[t + 2]);
}

std::shared_ptr<bvmesh::Mesh> box(const Vector3& lo, const Vector3& hi, int n)
{
    // Welding joins the faces along their edges: n = 2 gives 48 triangles on 26 vertices.
    return weld(gridBoxCorners(lo, hi, n));
}

std::shared_ptr<bvmesh::Mesh> cylinder(float radius, float height, int facets)
{
    std::vector<Vector3> out;
    const Vector3 bottom(0, 0, 0), top(0, 0, height);
    auto rim = [&](int i, float z) {
        // The modulo makes rim(facets, z) bit-identical to rim(0, z). Without it sin(2 * pi) comes
        // out as a tiny non-zero number and weld would leave the seam open.
        const double a = 2.0 * M_PI * (i % facets) / facets;
        return Vector3(float(radius * std::cos(a)), float(radius * std::sin(a)), z);
    };
    for (int i = 0; i < facets; ++i) {
        quad(out, rim(i, 0), rim(i + 1, 0), rim(i + 1, height), rim(i, height));
        // The caps are fans around a centre point. They run along each rim edge against the
        // direction of the wall, so the edges pair up.
        out.insert(out.end(), {top, rim(i, height), rim(i + 1, height)});
        out.insert(out.end(), {bottom, rim(i + 1, 0), rim(i, 0)});
    }
    return weld(out);
}

std::shared_ptr<bvmesh::Mesh> torus(float major, float minor, int around, int tube)
{
    auto mesh = std::make_shared<bvmesh::Mesh>();
    for (int i = 0; i < around; ++i) {
        const double u = 2.0 * M_PI * i / around;
        for (int j = 0; j < tube; ++j) {
            const double v = 2.0 * M_PI * j / tube;
            // Distance of the tube point from the z axis: major + minor at v = 0, major - minor at
            // half a turn.
            const double r = major + minor * std::cos(v);
            mesh->vertices().emplace_back(float(r * std::cos(u)), float(r * std::sin(u)), float(minor * std::sin(v)));
        }
    }
    // Matches the order in which the vertices were pushed and wraps both ways, which closes the
    // surface without welding. With around = 4 and tube = 3, id(4, 2) is 2 and id(3, 3) is 9.
    auto id = [&](int i, int j) { return uint32_t((i % around) * tube + (j % tube)); };
    for (int i = 0; i < around; ++i) {
        for (int j = 0; j < tube; ++j) {
            const uint32_t a = id(i, j), b = id(i + 1, j), c = id(i + 1, j + 1), d = id(i, j + 1);
            mesh->indices().insert(mesh->indices().end(), {a, b, c, a, c, d});
        }
    }
    return finish(mesh);
}

std::shared_ptr<bvmesh::Mesh> hollowBoxWithIsland()
{
    auto out = gridBoxCorners(Vector3(0, 0, 0), Vector3(20, 20, 20));
    auto hole = gridBoxCorners(Vector3(4, 4, 4), Vector3(16, 16, 16));
    // The void's faces must point into the void, away from the material. The signed volume is then
    // 8000 - 1728 + 216 = 6488.
    reverseCorners(hole);
    auto island = gridBoxCorners(Vector3(7, 7, 7), Vector3(13, 13, 13));
    out.insert(out.end(), hole.begin(), hole.end());
    out.insert(out.end(), island.begin(), island.end());
    return weld(out);
}

std::vector<std::shared_ptr<bvmesh::Mesh>> components(const bvmesh::Mesh& mesh)
{
    const auto& idx = mesh.indices();
    std::vector<uint32_t> parent(mesh.vertices().size());
    // Union-find over vertex indices: each vertex starts as its own root, and a root is its own
    // parent.
    for (uint32_t i = 0; i < parent.size(); ++i)
        parent[i] = i;
    // Each step links v to its grandparent and moves there, which shortens the path for later
    // lookups without changing the root.
    auto root = [&](uint32_t v) {
        while (parent[v] != v)
            v = parent[v] = parent[parent[v]];
        return v;
    };
    // Joins the second and third corner to the first. Pieces connect through indices, not
    // positions, so a mesh from soup falls apart into single triangles.
    for (size_t t = 0; t + 2 < idx.size(); t += 3)
        for (int k = 1; k < 3; ++k)
            parent[root(idx[t + k])] = root(idx[t]);
    std::map<uint32_t, size_t> which;
    std::vector<std::shared_ptr<bvmesh::Mesh>> out;
    std::vector<std::unordered_map<uint32_t, uint32_t>> renumber;
    // A second pass is needed because roots can still change until the last triangle is joined.
    // Pieces come out in the order of their first triangle, and a vertex no triangle uses lands in
    // none.
    for (size_t t = 0; t + 2 < idx.size(); t += 3) {
        const uint32_t r = root(idx[t]);
        auto it = which.find(r);
        if (it == which.end()) {
            it = which.emplace(r, out.size()).first;
            out.push_back(std::make_shared<bvmesh::Mesh>());
            renumber.emplace_back();
        }
        // Taken after the push above, since growing renumber can move its maps.
        bvmesh::Mesh& m = *out[it->second];
        auto& map = renumber[it->second];
        for (int k = 0; k < 3; ++k) {
            auto v = map.find(idx[t + k]);
            if (v == map.end()) {
                v = map.emplace(idx[t + k], uint32_t(m.vertices().size())).first;
                m.vertices().push_back(mesh.vertices()[idx[t + k]]);
            }
            m.indices().push_back(v->second);
        }
    }
    for (auto& m : out)
        finish(m);
    return out;
}

bool admeshCounts(const bvmesh::Mesh& mesh, const std::string& path, int& fixed, int& backwards)
{
    {
        // The block closes the file, so its bytes are on disk before admesh opens it.
        std::ofstream f(path, std::ios::binary);
        char header[80] = {};
        f.write(header, 80);
        const uint32_t n = uint32_t(mesh.faceCount());
        f.write(reinterpret_cast<const char*>(&n), 4);
        const auto& v = mesh.vertices();
        const auto& idx = mesh.indices();
        for (uint32_t t = 0; t < n; ++t) {
            const Vector3 nrm = t < mesh.normals().size() ? mesh.normals()[t] : Vector3();
            // Written straight from memory, which needs Vector3 to be three packed floats. Each
            // triangle takes 12 + 36 + 2 = 50 bytes after the 84 of header and count, so a box of
            // 12 triangles makes 684 bytes.
            f.write(reinterpret_cast<const char*>(&nrm), 12);
            for (int k = 0; k < 3; ++k)
                f.write(reinterpret_cast<const char*>(&v[idx[3 * t + k]]), 12);
            const uint16_t attr = 0;
            f.write(reinterpret_cast<const char*>(&attr), 2);
        }
        if (!f)
            return false;
    }
    const std::string cmd = "admesh '" + path + "' 2>&1";
    FILE* pipe = popen(cmd.c_str(), "r");
    if (!pipe)
        return false;
    // -1 marks a count that has not been seen, so a report without one of the two lines is told
    // apart from a count of 0.
    fixed = backwards = -1;
    char line[512];
    while (std::fgets(line, sizeof(line), pipe)) {
        const char* colon = std::strchr(line, ':');
        if (!colon)
            continue;
        if (std::strncmp(line, "Edges fixed", 11) == 0)
            fixed = std::atoi(colon + 1);
        else if (std::strncmp(line, "Backwards edges", 15) == 0)
            backwards = std::atoi(colon + 1);
    }
    // The shell exits with a non-zero status when it cannot find admesh, so a missing program also
    // gives false.
    return pclose(pipe) == 0 && fixed >= 0 && backwards >= 0;
}

}  // namespace graphtest
