#pragma once

#include "bvmesh/AABB.h"
#include "bvmesh/Matrix4.h"
#include "bvmesh/Ray.h"
#include "bvmesh/Triangle.h"
#include "bvmesh/Vector2.h"
#include "bvmesh/Vector3.h"

#include <utility>
#include <vector>

namespace bvmesh {

// Geometric tests shared by picking, placement and the primitive solids.
// Ray tests answer (hit, t) with the hit at origin + t * direction (t = 0 on
// a miss); circle tests answer (hit, point).
class Math {
public:
    Math() = delete;

    static constexpr float pi = 3.14159265358979323846f;
    static constexpr float twoPi = 2.0f * pi;
    static constexpr float halfPi = 0.5f * pi;
    static constexpr float deg2Rad = pi / 180.0f;
    // Computed in single precision on purpose: stored angles were converted
    // with exactly this factor.
    static constexpr float rad2Deg = 180.0f / pi;

    // (b - a) x (c - b), not normalised: twice the area, towards a viewer who
    // sees a, b, c counter-clockwise.
    static Vector3 calculateFaceNormal(const Vector3& a, const Vector3& b, const Vector3& c);

    // Arc sine / cosine clamped to their range ends outside [-1, 1] (NaN goes
    // to the lower end).
    static float ASin(float x);
    static float ACos(float x);

    // Closed box; an origin strictly inside hits at t = 0.
    static std::pair<bool, float> intersects(const Ray& ray, const AABB& box);
    // Unit-length direction. t is the parameter of the point of the ray's line
    // nearest the centre, not of the entry point, and may be negative.
    static std::pair<bool, float> intersects(const Ray& ray, const Vector3& centre, float radius);
    // Two-sided; edges and corners hit; t is not checked against 0.
    static std::pair<bool, float> intersects(const Ray& ray, const Vector3& a, const Vector3& b, const Vector3& c);
    static std::pair<bool, float> intersects(const Ray& ray, const Triangle& triangle);

    // Circle in the XY plane against a triangle seen from above; the hit
    // point's z lies on the triangle's slope.
    static std::pair<bool, Vector3> intersects(const Vector2& centre, float radius, const Vector3& a,
                                               const Vector3& b, const Vector3& c);
    // Circle against a 2D triangle (the centre test needs counter-clockwise
    // corners) and against a segment.
    static std::pair<bool, Vector2> intersects(const Vector2& centre, float radius, const Vector2& a,
                                               const Vector2& b, const Vector2& c);
    static std::pair<bool, Vector2> intersects(const Vector2& centre, float radius, const Vector2& a,
                                               const Vector2& b);

    // The rim counts as inside.
    static bool isPointInCircle(const Vector2& centre, float radius, const Vector2& point);

    // Non-zero winding over the consecutive pairs of points: the ring is not
    // closed implicitly, so a closed ring repeats its first point at the end.
    // Points on an edge do not change the winding.
    static bool isPointInPolygon(const Vector2& point, const std::vector<Vector2>& polygon);

    // Position and scale as Matrix4::decomposition gives them; rotation is the
    // rotation axis scaled by the angle in degrees.
    static void decomposeMatrix(const Matrix4& matrix, Vector3& position, Vector3& scale, Vector3& rotation);

    // Points a + step, a + 2 step, ... along a -> b while within the segment;
    // a itself is never included. step must be positive.
    static void split(std::vector<Vector2>& points, const Vector2& a, const Vector2& b, float sep);

    // Scan-line crossings for placement. Crossing of segment c-d with the line
    // at height y, unless a-b runs (nearly) through c or d or a and b lie on
    // one side of c-d.
    static bool intersect(const Vector2& a, const Vector2& b, const Vector2& c, const Vector2& d, int y,
                          Vector2& out);
    // Crossing of polygon edge p0 -> p1 (p2 follows p1) with the line at y,
    // counting a vertex on the line once. first and second are not used.
    static bool intersect(const Vector2& first, const Vector2& second, const Vector2& p0, const Vector2& p1,
                          const Vector2& p2, float y, Vector2& out);
    // Appends the crossings of a closed ring (first point repeated at the end)
    // with the line at y. False when the line or a-b misses the ring's box.
    static bool intersect(const Vector2& a, const Vector2& b, const std::vector<Vector2>& polygon,
                          const Vector2& polygonMin, const Vector2& polygonMax, float y,
                          std::vector<Vector2>& out);
};

} // namespace bvmesh
