// Loop axes and loop hole faces: closed sharp loops that are the mouth of a
// cylindrical hole give an axis; faces parallel or perpendicular to it are
// grown from the loop on both sides and collected as hole faces.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>

#include "MeshHoleDetector.h"
#include "bvmesh/Matrix3.h"

namespace bvmesh {

void MeshHoleDetector::processLoops() {
    findAxises();
    findHoleFaces();
}

void MeshHoleDetector::findAxises() {
    for (size_t li = 0; li < m_loops.size(); ++li) {
        const size_t n = m_loops[li].size();
        if (n == 0)
            continue;
        std::vector<Vector3> p;
        p.reserve(n);
        for (int v : m_loops[li])
            p.push_back(pos(v));

        // Too small to be a hole.
        Vector3 area2;
        for (size_t j = 0; j < n; ++j)
            area2 += p[j].crossProduct(p[(j + 1) % n]);
        if (std::fabs(area2.x) < 0.1f && std::fabs(area2.y) < 0.1f && std::fabs(area2.z) < 0.1f)
            continue;

        // Normal from the farthest point and one halfway towards it.
        size_t far = 1;
        float farDist = 0.0f;
        for (size_t j = 1; j < n; ++j) {
            const float d = p[j].squaredDistance(p[0]);
            if (d > farDist) {
                farDist = d;
                far = j;
            }
        }
        const size_t mid = far >= 2 ? far / 2 : 1;
        Vector3 nl = (p[mid] - p[0]).crossProduct(p[far] - p[0]);
        nl.normalise();

        // Seen along the normal, a planar loop is flat.
        Matrix3 r;
        r.makeupMatrix(nl, Vector3::unitZ);
        std::vector<Vector3> q;
        q.reserve(n);
        float zlo = FLT_MAX;
        float zhi = -FLT_MAX;
        for (const Vector3& v : p) {
            q.push_back(r * v);
            zlo = std::min(zlo, q.back().z);
            zhi = std::max(zhi, q.back().z);
        }

        if (zhi - zlo < 0.0001) {
            // Planar: a smooth rim; its axis points out of the material.
            bool smooth = true;
            for (size_t j = 0; j < n && smooth; ++j) {
                Vector3 a = q[j] - q[(j + n - 1) % n];
                Vector3 b = q[(j + 1) % n] - q[j];
                a.normalise();
                b.normalise();
                if (a.dotProduct(b) < 0.1)
                    smooth = false;
            }
            if (!smooth)
                continue;
            float xlo = FLT_MAX, xhi = -FLT_MAX, ylo = FLT_MAX, yhi = -FLT_MAX;
            for (const Vector3& v : q) {
                xlo = std::min(xlo, v.x);
                xhi = std::max(xhi, v.x);
                ylo = std::min(ylo, v.y);
                yhi = std::max(yhi, v.y);
            }
            const Vector3 c1((xlo + xhi) / 2.0f, (ylo + yhi) / 2.0f, q[0].z);
            const std::vector<int>& loop = m_loops[li];
            const int f01 = edgeFace(loop[0], loop[1 % n]);
            const int f10 = edgeFace(loop[1 % n], loop[0]);
            const float d1 = nl.dotProduct(normal(f01));
            const float d2 = nl.dotProduct(normal(f10));
            const float deciding = std::fabs(d2) < std::fabs(d1) ? d1 : d2;
            const Vector3 c2 = c1 + Vector3(0.0f, 0.0f, deciding > 0.0f ? 20.0f : -20.0f);
            addLoopAxis(r, c1, c2, std::max(xhi - xlo, yhi - ylo) / 2.0f, p, li);
            continue;
        }

        // Non-planar: a rim on a curved surface.
        std::vector<int>& loop = m_loops[li];
        if (n < 3)
            continue;
        std::set<int> sides;
        for (size_t l = 1; l < n; ++l)
            sides.insert(edgeFace(loop[l - 1], loop[l]));
        Cylinder cylinder;
        if (!fitSubMeshByCylinder(sides, cylinder))
            continue;
        const Vector3 radial = radialDir(p[0], cylinder.point, cylinder.dir);
        const int f01 = edgeFace(loop[0], loop[1]);
        const int f10 = edgeFace(loop[1], loop[0]);
        if (radial.dotProduct(normal(f01)) > 0.5f || radial.dotProduct(normal(f10)) > 0.5f)
            continue;  // a face next to the loop looks away from the axis
        // Halfway round, the faces of one side must face the other way.
        const size_t h = n / 2;
        const int fh = edgeFace(loop[h], loop[(h + 1) % n]);
        const int fhBack = edgeFace(loop[(h + 1) % n], loop[h]);
        const bool forwardOpposite = normal(f01).dotProduct(normal(fh)) < -0.98;
        const bool backwardOpposite = normal(f10).dotProduct(normal(fhBack)) < -0.98;
        if (!forwardOpposite && !backwardOpposite)
            continue;
        if (backwardOpposite)
            std::reverse(loop.begin(), loop.end());

        // A circle seen along its axis has a square outline; try the wall
        // edges leaving the loop as the axis.
        bool found = false;
        for (size_t j = 0; j < n && !found; ++j) {
            const int a = loop[j];
            const int b = loop[(j + 1) % n];
            const int f = edgeFace(a, b);
            const int t = getThirdV(f, a, b);
            Vector3 candidates[2] = {pos(t) - pos(a), pos(t) - pos(b)};
            for (Vector3& e : candidates) {
                e.normalise();
                Matrix3 re;
                re.makeupMatrix(e, Vector3::unitZ);
                float xlo = FLT_MAX, xhi = -FLT_MAX, ylo = FLT_MAX, yhi = -FLT_MAX;
                Vector3 q0;
                for (size_t k = 0; k < n; ++k) {
                    const Vector3 v = re * p[k];
                    if (k == 0)
                        q0 = v;
                    xlo = std::min(xlo, v.x);
                    xhi = std::max(xhi, v.x);
                    ylo = std::min(ylo, v.y);
                    yhi = std::max(yhi, v.y);
                }
                if (!(std::fabs((xhi - xlo) - (yhi - ylo)) < 1e-5))
                    continue;
                const Vector3 c1((xlo + xhi) / 2.0f, (ylo + yhi) / 2.0f, q0.z);
                const Vector3 c2 = c1 + Vector3(0.0f, 0.0f, 20.0f);
                addLoopAxis(re, c1, c2, std::max(xhi - xlo, yhi - ylo) / 2.0f, p, li);
                found = true;
                break;
            }
        }
    }
}

void MeshHoleDetector::removeDuplicateAxis() {
    if (m_loopAxes.empty())
        return;
    std::vector<std::vector<size_t>> groups{{0}};
    for (size_t i = 1; i < m_loopAxes.size(); ++i) {
        size_t best = 0;
        float bestDist = FLT_MAX;
        for (size_t g = 0; g < groups.size(); ++g) {
            const float d = m_loopAxes[groups[g].back()].dir.squaredDistance(m_loopAxes[i].dir);
            if (d < bestDist) {
                bestDist = d;
                best = g;
            }
        }
        if (bestDist < 1e-8f)
            groups[best].push_back(i);
        else
            groups.push_back({i});
    }

    // Within a group, an axis on the line of an earlier one is the same hole.
    std::vector<Axis> kept;
    for (const auto& group : groups) {
        kept.push_back(m_loopAxes[group[0]]);
        for (size_t i = 1; i < group.size(); ++i) {
            const Axis& axis = m_loopAxes[group[i]];
            bool distinct = true;
            for (size_t k = 0; k < i && distinct; ++k) {
                const Vector3& other = m_loopAxes[group[k]].point;
                if (!((other - projectToRay(axis.point, axis.dir, other)).squaredLength() > 0.01))
                    distinct = false;
            }
            if (distinct)
                kept.push_back(axis);
        }
    }
    m_loopAxes.swap(kept);
}

void MeshHoleDetector::calcLoopAxisAveDir() {
    removeDuplicateAxis();
    Vector3 sum;
    for (const Axis& axis : m_loopAxes)
        sum += axis.dir;
    normaliseAxisSum(sum);
    m_loopAxisDir = sum;
}

void MeshHoleDetector::findHoleFaces() {
    std::vector<char> selected(static_cast<size_t>(m_faceCount), 0);
    size_t selectedCount = 0;
    const float tooMany = 0.2f * static_cast<float>(m_faceCount);
    const size_t count = m_loopAxes.size();
    for (size_t a = 0; a < count; ++a) {
        const Axis& axis = m_loopAxes[a];
        const std::vector<int>& loop = m_loops[static_cast<size_t>(m_loopAxisLoops[a])];
        const size_t n = loop.size();
        std::vector<int> along;
        std::vector<int> against;
        for (size_t i = 0; i < n; ++i) {
            const int c = loop[i];
            const int d = loop[(i + 1) % n];
            along.push_back(edgeFace(c, d));
            against.push_back(edgeFace(d, c));
        }
        // Loop faces covering more than a fifth of the part are not used,
        // and for the direction only that fact counts (see findHoles); more
        // growths, each over most of the part, would change nothing. The
        // lookups above still run for every loop, so a broken mesh still
        // fails.
        if (static_cast<float>(selectedCount) > tooMany)
            continue;
        // The union of both growths, each with its own seeds.
        std::vector<int> grown(along);
        growAlongAxis(axis, against, along, {}, grown);
        grown.insert(grown.end(), against.begin(), against.end());
        growAlongAxis(axis, along, against, {}, grown);

        float top = -FLT_MAX;
        for (int f : grown)
            for (int k = 0; k < 3; ++k)
                top = std::max(top, (pos(corner(f, k)) - axis.point).dotProduct(axis.dir));
        // Faces at the top level are the flat face the hole opens into.
        for (int f : grown)
            for (int k = 0; k < 3; ++k)
                if ((pos(corner(f, k)) - axis.point).dotProduct(axis.dir) < top - 0.001f) {
                    if (!selected[static_cast<size_t>(f)]) {
                        selected[static_cast<size_t>(f)] = 1;
                        ++selectedCount;
                    }
                    break;
                }
    }
    for (int f = 0; f < m_faceCount; ++f)
        if (selected[static_cast<size_t>(f)])
            m_loopHoleFaces.insert(m_loopHoleFaces.end(), f);
    calcLoopAxisAveDir();
}

template <class Accept>
void MeshHoleDetector::floodFaces(std::vector<int> frontier, const std::vector<int>& known,
                                  const std::vector<int>& blocked, Accept accept, std::vector<int>& reached) const {
    if (m_faceStamp.size() != static_cast<size_t>(m_faceCount) || m_stamp > UINT32_MAX - 2) {
        m_faceStamp.assign(static_cast<size_t>(m_faceCount), 0);
        m_stamp = 0;
    }
    const uint32_t taken = ++m_stamp;
    const uint32_t firstBlocked = ++m_stamp;
    for (int f : blocked)
        m_faceStamp[static_cast<size_t>(f)] = firstBlocked;
    for (int f : known)
        m_faceStamp[static_cast<size_t>(f)] = taken;
    for (int f : frontier)
        m_faceStamp[static_cast<size_t>(f)] = taken;

    std::vector<int> next;
    bool firstPass = true;
    while (!frontier.empty()) {
        for (int q : frontier) {
            for (int k = 0; k < 3; ++k) {
                const int f = neighbour(q, k);
                if (f < 0)
                    continue;
                const uint32_t mark = m_faceStamp[static_cast<size_t>(f)];
                if (mark == taken || (firstPass && mark == firstBlocked))
                    continue;
                if (!accept(q, f))
                    continue;
                m_faceStamp[static_cast<size_t>(f)] = taken;
                next.push_back(f);
                reached.push_back(f);
            }
        }
        firstPass = false;
        frontier.swap(next);
        next.clear();
    }
}

void MeshHoleDetector::growAlongAxis(const Axis& axis, const std::vector<int>& blocked,
                                     const std::vector<int>& seeds, const std::vector<int>& known,
                                     std::vector<int>& reached) const {
    auto accept = [this, &axis](int, int f) {
        // Walls run parallel to the axis, floors and flat faces across it.
        const float u = std::fabs(normal(f).dotProduct(axis.dir));
        if (!(u < 0.001 || std::fabs(u - 1.0f) < 0.001))
            return false;
        // The outside of a cylinder around the axis is no hole.
        const Vector3 r = radialDir(pos(corner(f, 0)), axis.point, axis.dir);
        return !(r.dotProduct(normal(f)) > 0.99);
    };
    floodFaces(seeds, known, blocked, accept, reached);
}

void MeshHoleDetector::growByContinuity(int seed, float cosine, const std::vector<int>& known,
                                        std::vector<int>& reached) const {
    auto accept = [this, cosine](int q, int g) { return normal(q).dotProduct(normal(g)) > cosine; };
    floodFaces({seed}, known, {}, accept, reached);
}

void MeshHoleDetector::extendFaces(const Axis& axis, std::set<int> blocked, std::set<int> frontier,
                                   std::set<int>& grown) const {
    std::vector<int> reached;
    growAlongAxis(axis, std::vector<int>(blocked.begin(), blocked.end()),
                  std::vector<int>(frontier.begin(), frontier.end()), std::vector<int>(grown.begin(), grown.end()),
                  reached);
    grown.insert(reached.begin(), reached.end());
}

void MeshHoleDetector::selectFaceByContinuity(const int& seed, std::set<int>& selected, float cosine) const {
    std::vector<int> reached;
    growByContinuity(seed, cosine, std::vector<int>(selected.begin(), selected.end()), reached);
    selected.insert(reached.begin(), reached.end());
}

// c1 and c2 are two points on the axis in the frame turned by toFlat; the
// axis is kept in model coordinates together with the loop it came from.
void MeshHoleDetector::addLoopAxis(const Matrix3& toFlat, const Vector3& c1, const Vector3& c2, float radius,
                                   const std::vector<Vector3>& loopPoints, size_t loop) {
    const Matrix3 inv = toFlat.inverse(0.001f);
    const Vector3 point = inv * c1;
    Vector3 dir = inv * c2 - inv * c1;
    dir.normalise();
    m_loopAxes.emplace_back(point, dir, radius, 0.0f);
    m_loopAxisPoints.push_back(loopPoints);
    m_loopAxisLoops.push_back(static_cast<int>(loop));
}

}  // namespace bvmesh
