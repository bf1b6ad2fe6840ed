#pragma once

// Closed solids generated in code and written as binary STL: 80-byte blank
// header, triangle count, then per triangle a zero normal, three corners and
// a zero attribute. Coordinates in mm; faces counter-clockwise seen from
// outside.

#include <string>
#include <vector>

namespace stlfix {

struct Vec3 {
    float x, y, z;
};

class Mesh {
public:
    void triangle(const Vec3& a, const Vec3& b, const Vec3& c);
    // Two triangles a-b-c and a-c-d.
    void quad(const Vec3& a, const Vec3& b, const Vec3& c, const Vec3& d);
    // An axis-aligned box between two corners.
    void box(float x0, float y0, float z0, float x1, float y1, float z1);
    // An upright cylinder approximated by a prism of `segments` sides.
    void cylinder(float cx, float cy, float r, float z0, float z1, int segments = 64);

    size_t triangleCount() const { return m_corners.size() / 3; }
    void write(const std::string& path) const;

private:
    std::vector<Vec3> m_corners; // three per triangle
};

// A file holding one box.
void writeBox(const std::string& path, float x0, float y0, float z0, float x1, float y1, float z1);
// A box of sx x sy x sz standing on the platform, centred on it.
void writeStandingBox(const std::string& path, float sx, float sy, float sz);

} // namespace stlfix
