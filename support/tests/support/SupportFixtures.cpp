/*
 * Supplies the support tests with simple rings and meshes, default settings, and reference
 * measures worked out in double straight from vertices and triangles. The box mesh and its model
 * wrapper feed the library, while the shoelace, section and distance functions give values to hold
 * its results against. Both area measures are signed by orientation, so winding matters
 * throughout.
 */
#include "support/SupportFixtures.h"

#include <algorithm>
#include <cmath>

namespace support_test {

ClipperLib::Path square(long long x, long long y, long long s, bool cw)
{
    ClipperLib::Path p{{x, y}, {x + s, y}, {x + s, y + s}, {x, y + s}};
    if (cw)
        std::reverse(p.begin(), p.end());
    return p;
}

double shoelace(const ClipperLib::Path& path)
{
    double sum = 0.0;
    for (size_t i = 0; i < path.size(); ++i) {
        const ClipperLib::IntPoint& a = path[i];
        const ClipperLib::IntPoint& b = path[(i + 1) % path.size()];
        // Coordinates are widened before multiplying, so large ones cannot overflow 64-bit
        // integers. A counter-clockwise square of side 2 at the origin sums to 8 and yields 4;
        // reversed it yields -4.
        sum += static_cast<double>(a.X) * static_cast<double>(b.Y) - static_cast<double>(b.X) * static_cast<double>(a.Y);
    }
    return sum / 2.0;
}

// Signed areas add up, so a clockwise hole is subtracted from its counter-clockwise outline.
double shoelace(const ClipperLib::Paths& paths)
{
    double sum = 0.0;
    for (const ClipperLib::Path& p : paths)
        sum += shoelace(p);
    return sum;
}

std::shared_ptr<bvmesh::Mesh> makeBox(float sx, float sy, float sz, float crack)
{
    auto mesh = std::make_shared<bvmesh::Mesh>("box");
    auto& v = mesh->vertices();
    v = {{0, 0, 0}, {sx, 0, 0}, {sx, sy, 0}, {0, sy, 0}, {0, 0, sz}, {sx, 0, sz}, {sx, sy, sz}, {0, sy, sz}};
    uint32_t c1 = 1, c5 = 5;
    // Only the two triangles on x = sx switch to the copies 8 and 9; the bottom, top and y = 0
    // faces keep 1 and 5. The copies stay in the plane x = sx, so that face remains flat and
    // merely reaches past the corner by the crack.
    if (crack > 0.0f) {
        v.push_back({sx, -crack, 0});
        v.push_back({sx, -crack, sz});
        c1 = 8;
        c5 = 9;
    }
    mesh->indices() = {0, 2, 1, 0, 3, 2,          // bottom
                       4, 5, 6, 4, 6, 7,          // top
                       0, 1, 5, 0, 5, 4,          // y = 0
                       c1, 2, 6, c1, 6, c5,       // x = sx
                       2, 3, 7, 2, 7, 6,          // y = sy
                       3, 0, 4, 3, 4, 7};         // x = 0
    mesh->normals().assign(12, bvmesh::Vector3());
    mesh->updateBoundingBox();
    return mesh;
}

double sectionArea(const bvmesh::Mesh& mesh, const bvmesh::Matrix4& matrix, double z)
{
    std::vector<bvmesh::Vector3> p;
    for (const bvmesh::Vector3& v : mesh.vertices())
        p.push_back(matrix * v);
    const auto& idx = mesh.indices();
    double sum = 0.0;
    for (size_t f = 0; f + 2 < idx.size(); f += 3) {
        const bvmesh::Vector3 t[3] = {p[idx[f]], p[idx[f + 1]], p[idx[f + 2]]};
        double pts[2][2];
        int n = 0;
        for (int e = 0; e < 3 && n < 2; ++e) {
            const bvmesh::Vector3& a = t[e];
            const bvmesh::Vector3& b = t[(e + 1) % 3];
            // A vertex exactly at z counts as above. A triangle therefore crosses on two edges or
            // none, a face lying in the plane adds nothing, and the division below never meets
            // edges of equal height.
            if ((a.z < z) == (b.z < z))
                continue;
            const double s = (z - a.z) / (static_cast<double>(b.z) - a.z);
            pts[n][0] = a.x + s * (static_cast<double>(b.x) - a.x);
            pts[n][1] = a.y + s * (static_cast<double>(b.y) - a.y);
            ++n;
        }
        if (n < 2)
            continue;
        // Outward normal of the triangle; the boundary of the section runs
        // with the outside on its right.
        const double ux = t[1].x - t[0].x, uy = t[1].y - t[0].y, uz = t[1].z - t[0].z;
        const double vx = t[2].x - t[0].x, vy = t[2].y - t[0].y, vz = t[2].z - t[0].z;
        const double nx = uy * vz - uz * vy;
        const double ny = uz * vx - ux * vz;
        const double dx = pts[1][0] - pts[0][0], dy = pts[1][1] - pts[0][1];
        double cross = pts[0][0] * pts[1][1] - pts[1][0] * pts[0][1];
        // Edge order gives the segment an arbitrary direction. (-ny, nx) is the outward normal
        // turned a quarter counter-clockwise, so a segment running against it has its term
        // negated. For a 2 × 3 box at the origin the sides x = 2 and y = 3 give 3 each and the
        // other two 0, in total 6.
        if (dx * -ny + dy * nx < 0.0)
            cross = -cross;
        sum += cross / 2.0;
    }
    return sum;
}

// Closest point by the regions of the standard construction, in double.
double pointTriangleDistance(const bvmesh::Vector3& pf, const bvmesh::Vector3& af, const bvmesh::Vector3& bf,
                             const bvmesh::Vector3& cf)
{
    struct D {
        double x, y, z;
        D operator-(const D& o) const { return {x - o.x, y - o.y, z - o.z}; }
        D operator+(const D& o) const { return {x + o.x, y + o.y, z + o.z}; }
        D operator*(double s) const { return {x * s, y * s, z * s}; }
        double dot(const D& o) const { return x * o.x + y * o.y + z * o.z; }
    };
    const D p{pf.x, pf.y, pf.z}, a{af.x, af.y, af.z}, b{bf.x, bf.y, bf.z}, c{cf.x, cf.y, cf.z};
    auto len = [](const D& d) { return std::sqrt(d.dot(d)); };
    const D ab = b - a, ac = c - a, ap = p - a;
    const double d1 = ab.dot(ap), d2 = ac.dot(ap);
    // The corner regions are tested before the side next to them, and each return leaves the later
    // tests fewer cases. Here p lies behind a along both sides, so a is nearest.
    if (d1 <= 0 && d2 <= 0)
        return len(ap);
    const D bp = p - b;
    const double d3 = ab.dot(bp), d4 = ac.dot(bp);
    if (d3 >= 0 && d4 <= d3)
        return len(bp);
    // vc, vb and va are the unscaled barycentric weights of c, b and a; one that is not positive
    // puts the foot of p on or beyond the opposite side. d1 - d3 equals the squared length of ab,
    // so d1 = 1 and d3 = -3 place the nearest point a quarter of the way along.
    const double vc = d1 * d4 - d3 * d2;
    if (vc <= 0 && d1 >= 0 && d3 <= 0)
        return len(p - (a + ab * (d1 / (d1 - d3))));
    const D cp = p - c;
    const double d5 = ab.dot(cp), d6 = ac.dot(cp);
    if (d6 >= 0 && d5 <= d6)
        return len(cp);
    const double vb = d5 * d2 - d1 * d6;
    if (vb <= 0 && d2 >= 0 && d6 <= 0)
        return len(p - (a + ac * (d2 / (d2 - d6))));
    const double va = d3 * d6 - d5 * d4;
    if (va <= 0 && (d4 - d3) >= 0 && (d5 - d6) >= 0)
        return len(p - (b + (c - b) * ((d4 - d3) / ((d4 - d3) + (d5 - d6)))));
    // Only a foot inside the face gets here, so the weights are divided by their sum to give the
    // point in the plane.
    const double denom = 1.0 / (va + vb + vc);
    return len(p - (a + ab * (vb * denom) + ac * (vc * denom)));
}

support::ModelInfo modelInfoOf(const std::shared_ptr<bvmesh::Mesh>& mesh)
{
    support::ModelInfo info;
    support::MeshInfoAABB m;
    m.mesh = mesh;
    // The box is taken at the time of this call, so finish moving vertices and update the mesh's
    // box first.
    m.aabb = mesh->getAABB();
    info.meshes.push_back(m);
    return info;
}

support::SupportParam desktopSupportParam()
{
    // Fields not assigned below keep the defaults of SupportParam. Lengths are in millimetres, so
    // the 0.5 raft spans five 0.1 layers.
    support::SupportParam p;
    p.layerHeight = 0.1f;
    p.overhangAngle = 40.0f;
    p.spacing = 2.5f;
    p.reservedFlag = false;
    p.exteriorSupport = true;
    p.linkPosts = true;
    p.yConnection = true;
    p.mergeFactor = 1.5f;
    p.raftHeight = 0.5f;
    p.raiseHeight = 2.0f;
    auto& s = p.structureParam;
    s.tipType = 1;
    s.tipDiameter = 0.6f;
    s.tipAngle = 45.0f;
    s.tipBallDiameter = 0.7f;
    s.postDiameter = 1.0f;
    s.baseDiameter = 1.5f;
    s.baseHeight = 1.0f;
    return p;
}

} // namespace support_test
