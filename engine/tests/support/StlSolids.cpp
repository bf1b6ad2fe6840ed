/*
 * Collects triangles as a flat list of corners and writes them out as binary STL. Boxes, cylinders
 * and quads all reduce to triangle(), which keeps the list a multiple of three, as the count and
 * the writing loop need. Corner order carries the outward direction, since the stored normals are
 * zero.
 */
#include "support/StlSolids.h"

#include <cmath>
#include <cstdint>
#include <fstream>

namespace stlfix {

void Mesh::triangle(const Vec3& a, const Vec3& b, const Vec3& c)
{
    m_corners.push_back(a);
    m_corners.push_back(b);
    m_corners.push_back(c);
}

void Mesh::quad(const Vec3& a, const Vec3& b, const Vec3& c, const Vec3& d)
{
    triangle(a, b, c);
    triangle(a, c, d);
}

void Mesh::box(float x0, float y0, float z0, float x1, float y1, float z1)
{
    const Vec3 c[8] = {{x0, y0, z0}, {x1, y0, z0}, {x1, y1, z0}, {x0, y1, z0},
                       {x0, y0, z1}, {x1, y0, z1}, {x1, y1, z1}, {x0, y1, z1}};
    // Two triangles per side, in the order bottom, top, front (y0), right (x1), back (y1), left
    // (x0). The bottom runs 0-2-1 so that it faces down, while the top runs 4-5-6 and faces up.
    // This holds while each first coordinate is less than its second.
    const int faces[12][3] = {{0, 2, 1}, {0, 3, 2}, {4, 5, 6}, {4, 6, 7}, {0, 1, 5}, {0, 5, 4},
                              {1, 2, 6}, {1, 6, 5}, {2, 3, 7}, {2, 7, 6}, {3, 0, 4}, {3, 4, 7}};
    for (const auto& f : faces)
        triangle(c[f[0]], c[f[1]], c[f[2]]);
}

void Mesh::cylinder(float cx, float cy, float r, float z0, float z1, int segments)
{
    for (int k = 0; k < segments; ++k) {
        const float a0 = 6.2831853f * float(k) / float(segments);
        const float a1 = 6.2831853f * float(k + 1) / float(segments);
        const float x0 = cx + r * std::cos(a0), y0 = cy + r * std::sin(a0);
        const float x1 = cx + r * std::cos(a1), y1 = cy + r * std::sin(a1);
        // Each segment adds a bottom and a top wedge and two wall triangles, so 64 segments give
        // 256 triangles. The bottom wedge takes its rim points in reverse to face down.
        triangle({cx, cy, z0}, {x1, y1, z0}, {x0, y0, z0});
        triangle({cx, cy, z1}, {x0, y0, z1}, {x1, y1, z1});
        triangle({x0, y0, z0}, {x1, y1, z0}, {x1, y1, z1});
        triangle({x0, y0, z0}, {x1, y1, z1}, {x0, y0, z1});
    }
}

void Mesh::write(const std::string& path) const
{
    std::ofstream out(path, std::ios::binary);
    const std::string header(80, ' ');
    out.write(header.data(), 80);
    const uint32_t count = uint32_t(triangleCount());
    out.write(reinterpret_cast<const char*>(&count), 4);
    // Fields are written one by one, so no struct padding gets in: 12 + 36 + 2 = 50 bytes per
    // triangle. A box of 12 triangles makes a file of 84 + 600 = 684 bytes.
    for (size_t t = 0; t < m_corners.size(); t += 3) {
        const float normal[3] = {0, 0, 0};
        out.write(reinterpret_cast<const char*>(normal), sizeof normal);
        for (size_t k = t; k < t + 3; ++k) {
            const float xyz[3] = {m_corners[k].x, m_corners[k].y, m_corners[k].z};
            out.write(reinterpret_cast<const char*>(xyz), sizeof xyz);
        }
        const uint16_t attribute = 0;
        out.write(reinterpret_cast<const char*>(&attribute), 2);
    }
}

void writeBox(const std::string& path, float x0, float y0, float z0, float x1, float y1, float z1)
{
    Mesh mesh;
    mesh.box(x0, y0, z0, x1, y1, z1);
    mesh.write(path);
}

void writeStandingBox(const std::string& path, float sx, float sy, float sz)
{
    writeBox(path, -sx / 2, -sy / 2, 0, sx / 2, sy / 2, sz);
}

} // namespace stlfix
