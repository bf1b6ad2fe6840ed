/*
 * Stateless geometry tests and conversions: rays against boxes, spheres and triangles, circles
 * against segments and triangles in the plane, points in shapes, and crossings with a horizontal
 * line. Ray tests return a hit flag with a parameter along the ray in multiples of its direction,
 * which is a distance only for a unit direction. Circle tests return a flag with a contact point.
 * Overloads build on each other: the circle test for 3D triangles flattens to the 2D one and then
 * adds a height, and the polygon crossing test collects the results of the one for three
 * successive points.
 */
#include "bvmesh/Math.h"

#include <cassert>
#include <cmath>

namespace bvmesh {

// The result is not normalised: its length is twice the triangle's area, and it is zero for a
// triangle without area. Corners (0,0,0), (1,0,0), (0,1,0) give (0,0,1).
Vector3 Math::calculateFaceNormal(const Vector3& a, const Vector3& b, const Vector3& c)
{
    return (b - a).crossProduct(c - b);
}

// Clamps instead of returning NaN, so a sine that rounding pushed just past 1 gives halfPi.
float Math::ASin(float x)
{
    if (x < 1.0f) {
        if (x > -1.0f)
            return std::asin(x);
        return -halfPi;
    }
    if (x >= 1.0f)
        return halfPi;
    return -halfPi; // NaN
}

float Math::ACos(float x)
{
    if (x < 1.0f) {
        if (x > -1.0f)
            return std::acos(x);
        return pi;
    }
    // NaN fails both this comparison and the first one, and so falls through to the last return.
    if (x >= 1.0f)
        return 0.0f;
    return pi; // NaN
}

// An origin strictly inside the box hits at 0. Otherwise only faces on the origin's side that the
// ray heads towards are tried, at most one per axis, and the smallest parameter wins.
std::pair<bool, float> Math::intersects(const Ray& ray, const AABB& box)
{
    const Vector3& o = ray.origin;
    const Vector3& dir = ray.direction;
    const Vector3& lo = box.min;
    const Vector3& hi = box.max;

    if (o.x > lo.x && o.y > lo.y && o.z > lo.z && o.x < hi.x && o.y < hi.y && o.z < hi.z)
        return {true, 0.0f};

    bool hit = false;
    float lowest = 0.0f;
    // Tests the face at `plane` on `axis`; the hit point must lie within the
    // box on the two other axes.
    auto face = [&](int axis, float plane) {
        // The callers below check the sign of dir[axis], so it is never zero here. From -5 towards
        // a plane at -1 with direction 2, t is 2.
        const float t = (plane - o[axis]) / dir[axis];
        if (t < 0.0f)
            return;
        const Vector3 p = ray.getPoint(t);
        const int u = (axis + 1) % 3;
        const int v = (axis + 2) % 3;
        if (p[u] >= lo[u] && p[u] <= hi[u] && p[v] >= lo[v] && p[v] <= hi[v] && (!hit || t < lowest)) {
            hit = true;
            lowest = t;
        }
    };
    for (int axis = 0; axis < 3; ++axis) {
        // An origin lying on the face passes this test and gives t = 0.
        if (o[axis] <= lo[axis] && dir[axis] > 0.0f)
            face(axis, lo[axis]);
        if (o[axis] >= hi[axis] && dir[axis] < 0.0f)
            face(axis, hi[axis]);
    }
    return {hit, lowest};
}

std::pair<bool, float> Math::intersects(const Ray& ray, const Vector3& centre, float radius)
{
    const Vector3 v = centre - ray.origin;
    // For a unit direction the cross product's length is the distance of the centre from the ray's
    // line, compared here in squares with a little slack.
    if (ray.direction.crossProduct(v).squaredLength() - radius * radius > 0.001f)
        return {false, 0.0f};
    // This is the parameter of the point on the line closest to the centre, not of the entry into
    // the sphere.
    return {true, v.dotProduct(ray.direction) / ray.direction.dotProduct(ray.direction)};
}

// Solves for the hit in barycentric coordinates, with all values kept scaled by det so that only a
// hit pays for the division.
std::pair<bool, float> Math::intersects(const Ray& ray, const Vector3& a, const Vector3& b, const Vector3& c)
{
    const Vector3 e1 = b - a;
    const Vector3 e2 = c - a;
    const Vector3 p = ray.direction.crossProduct(e2);
    float det = e1.dotProduct(p);

    // Both faces count: flip the sign instead of culling the back face.
    Vector3 s;
    if (det > 0.0f) {
        s = ray.origin - a;
    } else {
        s = a - ray.origin;
        det = -det;
    }
    // det approaches zero when the ray runs parallel to the triangle or the triangle has no area.
    if (det < 1e-6f)
        return {false, 0.0f};

    // u is the weight of b and w below that of c, both times det; the point is inside when neither
    // is negative and their sum does not exceed det.
    const float u = s.dotProduct(p);
    if (u < 0.0f || u > det)
        return {false, 0.0f};

    const Vector3 q = s.crossProduct(e1);
    const float w = ray.direction.dotProduct(q);
    if (w < 0.0f || u + w > det)
        return {false, 0.0f};

    return {true, e2.dotProduct(q) / det};
}

std::pair<bool, float> Math::intersects(const Ray& ray, const Triangle& triangle)
{
    return intersects(ray, triangle.getVertex(0), triangle.getVertex(1), triangle.getVertex(2));
}

namespace {

// Positive when v lies counter-clockwise of u, zero when they are parallel.
float cross2(const Vector2& u, const Vector2& v)
{
    return u.x * v.y - u.y * v.x;
}

// The circle hits a corner.
bool circleHitsCorner(const Vector2& m, float r2, const Vector2& corner)
{
    return (m - corner).squaredLength() - r2 <= 0.0f;
}

// The circle reaches the inside of edge s -> end; `foot` gets the foot of the
// perpendicular from the centre.
bool circleHitsEdge(const Vector2& m, float r2, const Vector2& s, const Vector2& end, Vector2& foot)
{
    const Vector2 e = end - s;
    const Vector2 w = m - s;
    const float k = w.squaredLength() - r2;
    const float we = w.dotProduct(e);
    const float ee = e.squaredLength();
    // The first two conditions put the foot strictly between the ends. The last one is "squared
    // distance to the line <= r2" without a division: for s (0,0), end (4,0), m (2,1) and r2 = 1,
    // k is 4, we is 8 and ee is 16, so 64 >= 64 hits with foot (2,0). Corners are tested before
    // this is called, so k is positive.
    if (we > 0.0f && ee > we && we * we >= k * ee) {
        const Vector2 unit = e.normalisedCopy();
        foot = s + unit * unit.dotProduct(w);
        return true;
    }
    return false;
}

} // namespace

std::pair<bool, Vector2> Math::intersects(const Vector2& centre, float radius, const Vector2& a,
                                          const Vector2& b, const Vector2& c)
{
    const float r2 = radius * radius;
    // Corners go first, so a circle reaching one reports that corner even when its centre lies
    // inside the triangle.
    for (const Vector2* corner : {&a, &b, &c}) {
        if (circleHitsCorner(centre, r2, *corner))
            return {true, *corner};
    }
    // A centre on or left of all three edges is inside, for corners given counter-clockwise.
    if (cross2(b - a, centre - a) >= 0.0f && cross2(c - b, centre - b) >= 0.0f
        && cross2(a - c, centre - c) >= 0.0f)
        return {true, centre};

    Vector2 foot;
    // The edges are tried in the order ab, bc, ca and the first one reached gives the point, which
    // need not be the nearest.
    if (circleHitsEdge(centre, r2, a, b, foot) || circleHitsEdge(centre, r2, b, c, foot)
        || circleHitsEdge(centre, r2, c, a, foot))
        return {true, foot};
    return {false, Vector2()};
}

std::pair<bool, Vector2> Math::intersects(const Vector2& centre, float radius, const Vector2& a,
                                          const Vector2& b)
{
    const float r2 = radius * radius;
    if (circleHitsCorner(centre, r2, a))
        return {true, a};
    if (circleHitsCorner(centre, r2, b))
        return {true, b};
    Vector2 foot;
    if (circleHitsEdge(centre, r2, a, b, foot))
        return {true, foot};
    return {false, Vector2()};
}

std::pair<bool, Vector3> Math::intersects(const Vector2& centre, float radius, const Vector3& a,
                                          const Vector3& b, const Vector3& c)
{
    const std::pair<bool, Vector2> flat
        = intersects(centre, radius, Vector2(a.x, a.y), Vector2(b.x, b.y), Vector2(c.x, c.y));
    if (!flat.first)
        return {false, Vector3()};

    const Vector2& p = flat.second;
    // A level triangle needs no slope, and leaving here also keeps the highest and lowest corners
    // below distinct.
    if (std::fabs(b.z - a.z) <= 0.001f && std::fabs(c.z - a.z) <= 0.001f)
        return {true, Vector3(p.x, p.y, a.z)};

    const Vector3& higherAB = a.z > b.z ? a : b;
    const Vector3& high = c.z > higherAB.z ? c : higherAB;
    const Vector3& lowerAB = b.z > a.z ? a : b;
    const Vector3& low = lowerAB.z > c.z ? c : lowerAB;

    const Vector2 lowXY(low.x, low.y);
    const float run = Vector2(high.x, high.y).distance(lowXY);
    // A triangle standing upright above one ground point has no slope to
    // follow; seen from above, its top is what the circle meets.
    if (run <= 0.0f)
        return {true, Vector3(p.x, p.y, high.z)};
    // The height rises in proportion to the ground distance from the lowest corner: with low.z 0,
    // high.z 4 and a run of 4, a point 1 away gets height 1.
    const float z = low.z + p.distance(lowXY) * (high.z - low.z) / run;
    return {true, Vector3(p.x, p.y, z)};
}

bool Math::isPointInCircle(const Vector2& centre, float radius, const Vector2& point)
{
    // A point exactly on the circle counts as inside.
    return radius * radius >= (point - centre).squaredLength();
}

// Counts how often the outline winds around the point. No closing edge is added, so the polygon
// must repeat its first point at the end.
bool Math::isPointInPolygon(const Vector2& point, const std::vector<Vector2>& polygon)
{
    int winding = 0;
    for (std::size_t i = 1; i < polygon.size(); ++i) {
        const Vector2& p0 = polygon[i - 1];
        const Vector2& p1 = polygon[i];
        const float isLeft = (p1.x - p0.x) * (point.y - p0.y) - (point.x - p0.x) * (p1.y - p0.y);
        // Taking in the lower end of an edge but not the upper one makes a shared vertex count
        // once and leaves out horizontal edges. For point (1,1) in the counter-clockwise square
        // from (0,0) to (2,2), only the right side counts, giving 1.
        if (p0.y <= point.y && point.y < p1.y && isLeft > 0.0f)
            ++winding;
        else if (p1.y <= point.y && point.y < p0.y && isLeft < 0.0f)
            --winding;
    }
    return winding != 0;
}

void Math::decomposeMatrix(const Matrix4& matrix, Vector3& position, Vector3& scale, Vector3& rotation)
{
    Matrix3 orientation;
    matrix.decomposition(position, scale, orientation);
    Vector3 axis;
    float angle = 0.0f;
    orientation.toAngleAxis(axis, angle);
    // The rotation is packed as axis times angle in degrees, not as angles about x, y and z: a
    // quarter turn about z gives (0,0,90).
    rotation = axis * (angle * rad2Deg);
}

void Math::split(std::vector<Vector2>& points, const Vector2& a, const Vector2& b, float sep)
{
    assert(sep > 0.0f);
    points.clear();
    const Vector2 u = (b - a).normalisedCopy();
    const float length2 = (b - a).squaredLength();
    // Point a is left out: a length of 10 with sep 4 gives points at 4 and 8. sep must be
    // positive, as the loop ends only by s growing.
    for (float s = sep; s * s <= length2; s += sep)
        points.push_back(a + u * s);
}

bool Math::intersect(const Vector2& a, const Vector2& b, const Vector2& c, const Vector2& d, int y,
                     Vector2& out)
{
    const float fy = static_cast<float>(y);
    // c and d must lie strictly on opposite sides of the line, which also keeps c.y - d.y below
    // from being zero.
    if ((c.y <= fy && d.y <= fy) || (c.y >= fy && d.y >= fy))
        return false;

    // a-b passing through (or within a hair of) an end point of c-d.
    const Vector2 ab = b - a;
    if (std::fabs(cross2(ab, c - a) + 0.001f) <= 0.001f || std::fabs(cross2(ab, d - a) + 0.001f) <= 0.001f)
        return false;

    // Equal signs mean that a and b lie on the same side of the line through c and d.
    if (cross2(c - a, d - a) * cross2(c - b, d - b) > 0.0f)
        return false;

    // The point returned is where c-d meets height y: c (0,0), d (4,4) and y = 1 give (1,1).
    out = Vector2(c.x - (c.x - d.x) * (c.y - fy) / (c.y - d.y), fy);
    return true;
}

namespace {

enum class Level { Below, On, Above };

Level levelOf(const Vector2& v, float y)
{
    // Heights within 0.001 of the line count as on it, so a vertex that misses it only by rounding
    // is still handled as a vertex.
    const float dy = v.y - y;
    if (std::fabs(dy) <= 0.001f)
        return Level::On;
    return dy > 0.001f ? Level::Above : Level::Below;
}

} // namespace

// Judges the edge p0-p1 of an outline, with p2 showing where the outline goes after p1. At most
// one crossing is reported per call.
bool Math::intersect(const Vector2& /*first*/, const Vector2& /*second*/, const Vector2& p0, const Vector2& p1,
                     const Vector2& p2, float y, Vector2& out)
{
    const Level l0 = levelOf(p0, y);
    const Level l1 = levelOf(p1, y);
    const Level l2 = levelOf(p2, y);
    if (l0 == l1 && l1 == l2)
        return false;

    if (l1 == Level::On) {
        // A vertex on the line is a crossing only where the outline passes
        // through it, not where it merely touches the line.
        if ((l0 == Level::Below && l2 == Level::Above) || (l0 == Level::Above && l2 == Level::Below)) {
            out = p1;
            return true;
        }
        // The edge p0-p1 runs along the line and the outline leaves it after p1, so the stretch is
        // reported once, by its start.
        if (l0 == Level::On && l2 != Level::On) {
            out = p0;
            return true;
        }
        return false;
    }

    // An edge that starts on the line reports nothing here, because its start was already judged
    // as p1 of the preceding triple.
    if ((l0 == Level::Above && l1 == Level::Below) || (l0 == Level::Below && l1 == Level::Above)) {
        out = Vector2(p0.x - (p0.y - y) * (p0.x - p1.x) / (p0.y - p1.y), y);
        return true;
    }
    return false;
}

bool Math::intersect(const Vector2& a, const Vector2& b, const std::vector<Vector2>& polygon,
                     const Vector2& polygonMin, const Vector2& polygonMax, float y, std::vector<Vector2>& out)
{
    // A line beyond the bounds cannot meet the polygon, so false here means that no edge was
    // looked at.
    if (y > polygonMax.y || y < polygonMin.y)
        return false;
    if ((a.x < polygonMin.x && b.x < polygonMin.x) || (a.x > polygonMax.x && b.x > polygonMax.x))
        return false;

    const std::size_t n = polygon.size();
    for (std::size_t i = 0; i + 1 < n; ++i) {
        Vector2 crossing;
        // The index of the third point wraps round to the start for the last edge. Crossings are
        // appended in outline order, not sorted by x.
        if (intersect(a, b, polygon[i], polygon[i + 1], polygon[(i + 2) % n], y, crossing))
            out.push_back(crossing);
    }
    // True means only that the edges were tested; out may have gained nothing.
    return true;
}

} // namespace bvmesh
