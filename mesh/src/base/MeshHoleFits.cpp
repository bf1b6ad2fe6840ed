// Fits and geometric tests of the hole detector: plane, circle and cylinder
// fits, projected areas, line intersections and the axis tests. All single
// precision except where a comparison is written against a double constant.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>

#include "MeshHoleDetector.h"
#include "bvmesh/Matrix3.h"

namespace bvmesh {

bool MeshHoleDetector::fitPlane(const std::vector<Vector3>& points, Vector3& normal) {
    if (points.empty())
        return false;
    double mx = 0.0, my = 0.0, mz = 0.0;
    for (const Vector3& p : points) {
        mx += p.x;
        my += p.y;
        mz += p.z;
    }
    const double n = static_cast<double>(points.size());
    mx /= n;
    my /= n;
    mz /= n;

    double sxx = 0.0, syy = 0.0, szz = 0.0, sxy = 0.0, sxz = 0.0, syz = 0.0;
    for (const Vector3& p : points) {
        const double dx = p.x - mx;
        const double dy = p.y - my;
        const double dz = p.z - mz;
        sxx += dx * dx;
        syy += dy * dy;
        szz += dz * dz;
        sxy += dx * dy;
        sxz += dx * dz;
        syz += dy * dz;
    }
    // Least squares with the coordinate that varies least across the plane
    // as the dependent one: a rim in a vertical plane is fitted as x or y
    // over the other two, as a level rim is fitted as z over x and y.
    const double detX = syy * szz - syz * syz;
    const double detY = sxx * szz - sxz * sxz;
    const double detZ = sxx * syy - sxy * sxy;
    double nx, ny, nz;
    if (detZ >= detX && detZ >= detY) {
        nx = sxy * syz - sxz * syy;
        ny = sxy * sxz - syz * sxx;
        nz = detZ;
    } else if (detY >= detX) {
        nx = sxz * syz - sxy * szz;
        ny = detY;
        nz = sxy * sxz - syz * sxx;
    } else {
        nx = detX;
        ny = sxz * syz - sxy * szz;
        nz = sxy * syz - sxz * syy;
    }
    const double length = std::sqrt(nx * nx + ny * ny + nz * nz);
    if (!(length > 0.0) || !std::isfinite(length))
        return false;
    // One side for every plane: downward, and for a vertical plane towards
    // -x, then -y.
    const bool flip = nz > 0.0 || (nz == 0.0 && (nx > 0.0 || (nx == 0.0 && ny > 0.0)));
    const double s = (flip ? -1.0 : 1.0) / length;
    normal = Vector3(static_cast<float>(nx * s), static_cast<float>(ny * s), static_cast<float>(nz * s));
    return true;
}

bool MeshHoleDetector::fitCircle(const std::vector<Vector3>& points, Vector3& centre, float& radius,
                                 float& deviation, float& arcRatio) {
    if (points.empty())
        return false;
    const float n = static_cast<float>(points.size());
    float mx = 0.0f, my = 0.0f;
    for (const Vector3& p : points) {
        mx += p.x;
        my += p.y;
    }
    mx /= n;
    my /= n;

    float suu = 0.0f, svv = 0.0f, suv = 0.0f, b1 = 0.0f, b2 = 0.0f;
    for (const Vector3& p : points) {
        const float u = p.x - mx;
        const float v = p.y - my;
        suu += u * u;
        svv += v * v;
        suv += u * v;
        b1 += (u * u + v * v) * u;
        b2 += (u * u + v * v) * v;
    }
    b1 *= 0.5f;
    b2 *= 0.5f;
    const float det = suu * svv - suv * suv;
    if (det == 0.0f)
        return false;
    const float uc = (b1 * svv - b2 * suv) / det;
    const float vc = (suu * b2 - b1 * suv) / det;
    centre = Vector3(mx + uc, my + vc, points[0].z);

    float sum = 0.0f;
    float smallest = FLT_MAX;
    float largest = 0.0f;
    for (const Vector3& p : points) {
        const float dx = centre.x - p.x;
        const float dy = centre.y - p.y;
        const float d2 = dx * dx + dy * dy;
        sum += d2;
        smallest = std::min(smallest, d2);
        largest = std::max(largest, d2);
    }
    radius = std::sqrt(sum / n);
    deviation = std::max(std::sqrt(largest) - radius, radius - std::sqrt(smallest));
    float length = 0.0f;
    for (size_t i = 0; i + 1 < points.size(); ++i)
        length += points[i].distance(points[i + 1]);
    arcRatio = length / radius;
    return true;
}

void MeshHoleDetector::mapToSubMesh(const std::set<int>& faces, std::vector<Vector3>& subVertices,
                                    std::vector<uint32_t>& subIndices) const {
    mapToSubMesh(std::vector<int>(faces.begin(), faces.end()), subVertices, subIndices);
}

void MeshHoleDetector::mapToSubMesh(const std::vector<int>& faces, std::vector<Vector3>& subVertices,
                                    std::vector<uint32_t>& subIndices) const {
    std::vector<int> ids;
    ids.reserve(3 * faces.size());
    for (int f : faces)
        for (int k = 0; k < 3; ++k)
            ids.push_back(corner(f, k));
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());

    subVertices.clear();
    subVertices.reserve(ids.size());
    for (int id : ids)
        subVertices.push_back(pos(id));
    subIndices.resize(3 * faces.size());
    size_t out = 0;
    for (int f : faces)
        for (int k = 0; k < 3; ++k)
            subIndices[out++] = static_cast<uint32_t>(std::lower_bound(ids.begin(), ids.end(), corner(f, k)) -
                                                      ids.begin());
}

namespace {

// Twice the area of triangle (a, b, c) projected onto the x-y plane, counted
// positive; the one expression every projected area uses, so that all of
// them round alike.
inline float projectedArea2(const Vector3& a, const Vector3& b, const Vector3& c) {
    return std::fabs((c.y - a.y) * (b.x - a.x) - (c.x - a.x) * (b.y - a.y));
}

}  // namespace

float MeshHoleDetector::calcProjectAreas(const std::vector<Vector3>& vertices, const std::vector<uint32_t>& indices,
                                         const Vector3& dir) {
    Matrix3 r;
    r.makeupMatrix(dir, Vector3::unitZ);
    std::vector<Vector3> rotated;
    rotated.reserve(vertices.size());
    for (const Vector3& v : vertices)
        rotated.push_back(r * v);
    float sum = 0.0f;
    const size_t faces = indices.size() / 3;
    for (size_t f = 0; f < faces; ++f)
        sum += projectedArea2(rotated[indices[3 * f]], rotated[indices[3 * f + 1]], rotated[indices[3 * f + 2]]);
    return sum;
}

float MeshHoleDetector::getProjectArea(const std::set<int>& faces, const Vector3& dir) const {
    return getProjectArea(std::vector<int>(faces.begin(), faces.end()), dir);
}

float MeshHoleDetector::getProjectArea(const std::vector<int>& faces, const Vector3& dir) const {
    // The sum calcProjectAreas makes over the faces' sub-mesh, without
    // building it: a corner rotates to the same floats wherever it is
    // numbered, and the faces are summed in the same ascending order.
    Matrix3 r;
    r.makeupMatrix(dir, Vector3::unitZ);
    float sum = 0.0f;
    for (int f : faces)
        sum += projectedArea2(r * pos(corner(f, 0)), r * pos(corner(f, 1)), r * pos(corner(f, 2)));
    return sum;
}

namespace {

// Evaluates the projected areas of one vertex set for the candidate
// directions of the minimum search. A candidate's sum is accumulated in face
// order exactly as calcProjectAreas does, so its value is bit for bit the
// same; the speed comes from stopping a sum as soon as it can no longer win
// (the terms are never negative, so a float partial sum never decreases),
// from rotating a vertex only when a face first needs it, and from trying a
// coarse grid first so that good bounds are known early.
class ProjectionSearch {
public:
    ProjectionSearch(const std::vector<Vector3>& vertices, const std::vector<uint32_t>& indices)
        : m_vertices(vertices),
          m_indices(indices),
          m_faces(indices.size() / 3),
          m_stamp(vertices.size(), 0),
          m_x(vertices.size()),
          m_y(vertices.size()) {}

    // The sum for dir, or a value above `bound` (possibly a partial sum)
    // once the sum is certain to exceed it.
    float evaluate(const Vector3& dir, float bound) {
        Matrix3 r;
        r.makeupMatrix(dir, Vector3::unitZ);
        ++m_round;
        float sum = 0.0f;
        for (size_t f = 0; f < m_faces; ++f) {
            const uint32_t ia = m_indices[3 * f];
            const uint32_t ib = m_indices[3 * f + 1];
            const uint32_t ic = m_indices[3 * f + 2];
            rotate(r, ia);
            rotate(r, ib);
            rotate(r, ic);
            const Vector3 a(m_x[ia], m_y[ia], 0.0f);
            const Vector3 b(m_x[ib], m_y[ib], 0.0f);
            const Vector3 c(m_x[ic], m_y[ic], 0.0f);
            sum += projectedArea2(a, b, c);
            if (sum > bound)
                return sum;
        }
        return sum;
    }

private:
    void rotate(const Matrix3& r, uint32_t v) {
        if (m_stamp[v] == m_round)
            return;
        m_stamp[v] = m_round;
        // The same expression as Matrix3 * Vector3, so x and y round alike.
        const Vector3 p = r * m_vertices[v];
        m_x[v] = p.x;
        m_y[v] = p.y;
    }

    const std::vector<Vector3>& m_vertices;
    const std::vector<uint32_t>& m_indices;
    size_t m_faces;
    std::vector<unsigned> m_stamp;
    std::vector<float> m_x;
    std::vector<float> m_y;
    unsigned m_round = 0;
};

constexpr double kPi = 3.14159265358979323846;
constexpr int kPolarSteps = 100;    // polar angle i * pi / 200, i = 1 .. 99
constexpr int kAzimuthSteps = 100;  // azimuth k * 2 pi / 100, k = 0 .. 99

Vector3 searchDirection(int i, int k) {
    const double theta = i * kPi / 200.0;
    const double phi = k * 2.0 * kPi / kAzimuthSteps;
    const float st = std::sin(static_cast<float>(theta));
    const float ct = std::cos(static_cast<float>(theta));
    const float sp = std::sin(static_cast<float>(phi));
    const float cp = std::cos(static_cast<float>(phi));
    return Vector3(cp * st, sp * st, ct);
}

}  // namespace

void MeshHoleDetector::calcMinProjectionDir(const std::vector<Vector3>& vertices,
                                            const std::vector<uint32_t>& indices, Vector3& dir) {
    // Candidates in search order: index 0 is +Z, then polar ring i, azimuth
    // k at index 1 + (i - 1) * 100 + k. The result is the first candidate
    // with the smallest sum, i.e. the least (sum, index) pair.
    ProjectionSearch search(vertices, indices);
    float bestValue = search.evaluate(Vector3::unitZ, std::numeric_limits<float>::infinity());
    int bestIndex = 0;
    Vector3 bestDir = Vector3::unitZ;

    auto consider = [&](int i, int k) {
        const int index = 1 + (i - 1) * kAzimuthSteps + k;
        const Vector3 candidate = searchDirection(i, k);
        // A later candidate must be strictly smaller, an earlier one may tie.
        const float value = search.evaluate(candidate, bestValue);
        if (value < bestValue || (value == bestValue && index < bestIndex)) {
            bestValue = value;
            bestIndex = index;
            bestDir = candidate;
        }
    };

    constexpr int coarse = 5;
    for (int i = coarse; i < kPolarSteps; i += coarse)
        for (int k = 0; k < kAzimuthSteps; k += coarse)
            consider(i, k);
    for (int i = 1; i < kPolarSteps; ++i)
        for (int k = 0; k < kAzimuthSteps; ++k)
            if (i % coarse != 0 || k % coarse != 0)
                consider(i, k);
    dir = bestDir;
}

bool MeshHoleDetector::fitMeshByCylinder(const std::vector<Vector3>& vertices, const std::vector<uint32_t>& indices,
                                         Cylinder& cylinder) {
    if (vertices.empty()) {
        cylinder = Cylinder();
        cylinder.deviation = std::numeric_limits<float>::infinity();
        return false;
    }
    Vector3 m;
    for (const Vector3& v : vertices)
        m += v;
    m /= static_cast<float>(vertices.size());
    std::vector<Vector3> centred;
    centred.reserve(vertices.size());
    for (const Vector3& v : vertices)
        centred.push_back(v - m);

    Vector3 dir;
    calcMinProjectionDir(centred, indices, dir);
    Matrix3 r;
    r.makeupMatrix(dir, Vector3::unitZ);
    float lo = FLT_MAX;
    float hi = -FLT_MAX;
    for (Vector3& p : centred) {
        const float h = p.dotProduct(dir);
        lo = std::min(lo, h);
        hi = std::max(hi, h);
        p = r * p;
    }
    Vector3 centre(0.0f, 0.0f, 0.0f);
    float radius = 0.0f;
    float deviation = std::numeric_limits<float>::infinity();
    float arcRatio = 0.0f;
    const bool fitted = fitCircle(centred, centre, radius, deviation, arcRatio);
    if (!fitted) {
        radius = 0.0f;
        deviation = std::numeric_limits<float>::infinity();
    }
    cylinder.point = m + r.inverse(0.001f) * centre;
    cylinder.dir = dir;
    cylinder.radius = radius;
    cylinder.length = hi - lo;
    cylinder.deviation = deviation;
    return fitted;
}

bool MeshHoleDetector::fitSubMeshByCylinder(const std::set<int>& faces, Cylinder& cylinder) const {
    std::vector<Vector3> subVertices;
    std::vector<uint32_t> subIndices;
    mapToSubMesh(faces, subVertices, subIndices);
    return fitMeshByCylinder(subVertices, subIndices, cylinder);
}

Vector3 MeshHoleDetector::projectToRay(const Vector3& origin, const Vector3& dir, const Vector3& point) {
    return origin + dir * (point - origin).dotProduct(dir);
}

int MeshHoleDetector::getThirdV(int face, int a, int b) const {
    const long long sum = static_cast<long long>(corner(face, 0)) + corner(face, 1) + corner(face, 2);
    return static_cast<int>(sum - a - b);
}

bool MeshHoleDetector::isLineIntersectWithTriangle(const Vector3& origin, const Vector3& dir, const Vector3& c0,
                                                   const Vector3& c1, const Vector3& c2, Vector3& hit) {
    const Vector3 e1 = c1 - c0;
    const Vector3 e2 = c2 - c0;
    const Vector3 p = dir.crossProduct(e2);
    const float det = e1.dotProduct(p);
    if (det > -1e-10f && det < 1e-10f)
        return false;
    const Vector3 s = origin - c0;
    const float u = s.dotProduct(p) / det;
    if (u < 0.0f || u > 1.0f)
        return false;
    const Vector3 q = s.crossProduct(e1);
    const float v = dir.dotProduct(q) / det;
    if (v < 0.0f || v > 1.0f || u + v > 1.0f)
        return false;
    const float t = e2.dotProduct(q) / det;
    hit = origin + dir * t;
    return true;
}

bool MeshHoleDetector::getIntersectWithLine(const Vector3& origin, const Vector3& dir, Vector3& hit) const {
    bool found = false;
    float nearest = 0.0f;
    for (int f = 0; f < m_faceCount; ++f) {
        Vector3 h;
        if (!isLineIntersectWithTriangle(origin, dir, pos(corner(f, 0)), pos(corner(f, 1)), pos(corner(f, 2)), h))
            continue;
        const float d = h.squaredDistance(origin);
        if (!found || d < nearest) {
            found = true;
            nearest = d;
            hit = h;
        }
    }
    return found;
}

bool MeshHoleDetector::isHoleAxis(const Vector3& point, const Vector3& dir, const std::vector<int>& vertexIds) const {
    const Vector3 p0 = point + dir * 0.1f;
    Vector3 hit;
    if (!getIntersectWithLine(p0, dir, hit))
        return true;
    const float gap = (p0 - hit).length();
    float hi = -FLT_MAX;
    float lo = FLT_MAX;
    for (int v : vertexIds) {
        const float h = pos(v).dotProduct(dir);
        hi = std::max(hi, h);
        lo = std::min(lo, h);
    }
    return gap > 2.0f * (hi - lo);
}

bool MeshHoleDetector::isLoopAroundAxis(const std::vector<int>& vertexIds, const Vector3& point,
                                        const Vector3& dir) const {
    if (vertexIds.size() < 2)
        return true;
    Matrix3 r;
    r.makeupMatrix(dir, Vector3::unitZ);
    const size_t n = vertexIds.size() - 1;
    std::vector<Vector3> q(n);
    for (size_t j = 0; j < n; ++j)
        q[j] = r * pos(vertexIds[j]);
    const Vector3 c = r * point;

    int recorded = 0;
    bool last = false;
    for (size_t j = 0; j < n && recorded < 2; ++j) {
        const Vector3& prev = (j == 0) ? q[n - 1] : q[j - 1];
        const float s = (q[j].y - c.y) * (prev.x - c.x) - (q[j].x - c.x) * (prev.y - c.y);
        const bool positive = s > 0.0f;
        if (recorded == 0 || positive != last) {
            ++recorded;
            last = positive;
        }
    }
    return recorded < 2;
}

float MeshHoleDetector::lineDistanceSquared(const Vector3& p1, const Vector3& d1, const Vector3& p2,
                                            const Vector3& d2) {
    const Vector3 n = d1.crossProduct(d2);
    const float len = n.length();
    if (len < 1e-6) {
        const float t = (p2 - p1).dotProduct(d1);
        return (p1 + d1 * t - p2).squaredLength();
    }
    const float d = (p2 - p1).dotProduct(n / len);
    return d * d;
}

}  // namespace bvmesh
