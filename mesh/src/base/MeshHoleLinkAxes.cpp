// Link axes: every smooth arc of sharp edges is tested for being the rim of a
// cylindrical hole; accepted arcs give an axis and the hole's wall faces, and
// the axes are finally averaged into one direction.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>

#include "MeshHoleDetector.h"
#include "bvmesh/Matrix3.h"

namespace bvmesh {

namespace {

// Thresholds of the link stage; cosines unless said otherwise, compared in
// double where the checks always were.
constexpr double kRimFaceAwayCos = 0.9;      // a face along the rim looking away from the axis: a boss
constexpr double kWallBehindCos = -0.6;      // the face behind the rim looks at the axis: it is the wall
constexpr double kSameNormalCos = 0.98;      // the rim's first and last outside faces are one plane
constexpr size_t kMaxChainLength = 1001;     // vertices of an extended arc
constexpr double kSamePointDistance = 0.0001;  // mm: vertices duplicated at one position
constexpr float kStraightOnTolerance = 0.01f;  // 1 - cosine: the chain runs straight on
constexpr float kWallDeviation = 0.5f;       // mm: a wall this close to its cylinder is one
constexpr double kMinWallRadius = 0.2;       // mm
constexpr double kRoundRimDeviation = 0.05;  // mm: a rim this round outweighs a poor wall
constexpr float kBadWallDeviation = 4.0f;    // mm: with a rim off by kBadRimDeviation, no hole
constexpr float kBadRimDeviation = 1.0f;     // mm
constexpr float kBossFaceCos = 0.5f;         // a wall face looking away from the axis: a boss
constexpr double kAxisInRimPlane = 0.01;     // |cosine| of the fitted axis to the rim's normal
constexpr double kFlatMouthCos = 0.99;       // the faces around the mouth form one flat face
constexpr float kFlatMouthGrowCos = 0.99f;
constexpr float kWallAcrossAxis = 0.05f;     // |cosine| of a wall face's normal to the axis
constexpr double kWallSmoothCos = 0.8;       // a wall face turns smoothly from its neighbour

// Open arcs: at most this radius (mm) and deviation (mm), and this span
// (35 degrees, in radians).
constexpr double kOpenArcMaxRadius = 10.0;
constexpr double kOpenArcMaxDeviation = 0.01;
constexpr double kOpenArcMinSpan = 0.6108652;

struct CircleResult {
    bool passed = false;
    float radius = 0.0f;
    float deviation = 0.0f;
    Vector3 centre;  // in mesh coordinates
};

// Circle test of a point list seen along dir. Open arcs must be small and
// round and span at least 35 degrees. A closed arc needs no such proof, but a
// fit is still required: without one there is no centre or radius to go on.
CircleResult circleTest(const std::vector<Vector3>& points, const Vector3& dir, bool closed) {
    Matrix3 r;
    r.makeupMatrix(dir, Vector3::unitZ);
    std::vector<Vector3> rotated;
    rotated.reserve(points.size());
    for (const Vector3& p : points)
        rotated.push_back(r * p);
    CircleResult result;
    Vector3 centre;
    float arc = 0.0f;
    if (!MeshHoleDetector::fitCircle(rotated, centre, result.radius, result.deviation, arc))
        return result;
    result.centre = r.inverse(0.001f) * centre;
    result.passed = closed || (result.radius < kOpenArcMaxRadius && result.deviation < kOpenArcMaxDeviation &&
                               arc > kOpenArcMinSpan);
    return result;
}

}  // namespace

bool MeshHoleDetector::isOutCylinderFace(const Vector3& point, const Vector3& dir, int face, float threshold) const {
    // Seen from the face's centre: a corner may lie on the axis (the tip of
    // a cone's fan), where the radial direction is float noise.
    const Vector3 centre = (pos(corner(face, 0)) + pos(corner(face, 1)) + pos(corner(face, 2))) / 3.0f;
    const Vector3 r = radialDir(centre, point, dir);
    return normal(face).dotProduct(r) > threshold;
}

void MeshHoleDetector::findNextV(int a, int b, int* out, int& count) const {
    const std::vector<int>& lines = strictAt(m_allPtLines, b, "sharp line");
    if (lines.size() == 1) {
        count = 0;
        return;
    }
    std::set<int> nbrs;
    for (int line : lines)
        nbrs.insert(otherEnd(line, b));

    // Turn around b face by face, starting next to a. A full turn, or a
    // non-manifold vertex whose faces lead round in a circle without meeting
    // a neighbour, ends the walk when a face comes round again.
    int written = 0;
    int x = a;
    std::set<int> visited;
    for (;;) {
        int face;
        if (!findEdgeFace(x, b, face) || !visited.insert(face).second)
            break;
        const int c = getThirdV(face, x, b);
        if (nbrs.count(c) != 0) {
            out[written++] = c;
            if (written == count || nbrs.size() == 2)
                break;
        }
        x = c;
    }
    count = written;
}

bool MeshHoleDetector::rimLooksAwayFromAxis(const std::vector<int>& arc, const Vector3& centre,
                                            const Vector3& planeNormal) const {
    for (size_t k = 1; k < arc.size(); ++k) {
        const Vector3 radial = radialDir(pos(arc[k - 1]), centre, planeNormal);
        if (normal(edgeFace(arc[k - 1], arc[k])).dotProduct(radial) > kRimFaceAwayCos ||
            normal(edgeFace(arc[k], arc[k - 1])).dotProduct(radial) > kRimFaceAwayCos)
            return true;
    }
    return false;
}

Vector3 MeshHoleDetector::axisFromRimFaces(const std::vector<int>& arc, bool closed) const {
    const size_t n = arc.size();
    const int fa = edgeFace(arc[1], arc[0]);
    int fb = edgeFace(arc[n - 1], arc[n - 2]);
    const size_t half = n / 2;
    const int fMiddle = edgeFace(arc[half], arc[half - 1]);
    if (closed)
        fb = fMiddle;
    Vector3 d;
    if (normal(fa).dotProduct(normal(fb)) > kSameNormalCos) {
        // One flat face around the mouth: its normal.
        for (size_t k = 0; k + 1 < n; ++k)
            d += normal(edgeFace(arc[k + 1], arc[k]));
        d.normalise();
    } else {
        d = normal(edgeFace(arc[0], arc[1])).crossProduct(normal(edgeFace(arc[n - 2], arc[n - 1])));
        d.normalise();
        if (normal(fa).dotProduct(d) < 0.0f)
            d = -d;
    }
    return d;
}

std::vector<int> MeshHoleDetector::extendChain(const std::vector<int>& arc) const {
    std::vector<int> chain(arc);
    for (;;) {
        if (chain.size() >= kMaxChainLength)
            break;
        const int m = chain[chain.size() - 2];
        const int v = chain.back();
        int out[2];
        int found = 2;
        findNextV(m, v, out, found);
        if (found == 0)
            break;
        if (found == 1) {
            chain.push_back(out[0]);
        } else {
            // Look across vertices duplicated at the same position.
            int t[1];
            int more = 1;
            findNextV(out[0], out[1], t, more);
            if (more == 0) {
                more = 1;
                findNextV(out[1], v, t, more);
            }
            if (more == 0) {
                chain.push_back(out[0]);
                break;
            }
            Vector3 u = pos(v) - pos(m);
            u.normalise();
            Vector3 w = pos(t[0]) - pos(out[1]);
            w.normalise();
            if ((pos(v) - pos(out[1])).length() < kSamePointDistance &&
                std::fabs(u.dotProduct(w) - 1.0f) < kStraightOnTolerance) {
                chain.push_back(out[1]);
                chain.push_back(t[0]);
            } else {
                chain.push_back(out[0]);
            }
        }
        if (chain.back() == chain.front())
            break;
    }
    return chain;
}

void MeshHoleDetector::sideFaces(const std::vector<int>& chain, std::set<int>& forward, std::set<int>& backward) const {
    forward.clear();
    backward.clear();
    for (size_t k = 1; k < chain.size(); ++k) {
        forward.insert(edgeFace(chain[k - 1], chain[k]));
        backward.insert(edgeFace(chain[k], chain[k - 1]));
    }
}

bool MeshHoleDetector::checkWallCylinder(const std::vector<int>& arc, bool closed, const RimFit& rim, int aheadFace,
                                         const Vector3& estimate, int arcIndex, std::set<int>& forward,
                                         std::set<int>& backward, Vector3& dir, float& radius) const {
    Cylinder cylinder;
    if (!fitSubMeshByCylinder(forward, cylinder))
        return false;
    if (cylinder.deviation > kWallDeviation) {
        std::printf("fit cylinder maxErr: %f, i = %d\n", cylinder.deviation, arcIndex);
        if (!closed) {
            // The extension went astray: fit the arc's own faces.
            sideFaces(arc, forward, backward);
            if (!fitSubMeshByCylinder(forward, cylinder))
                return false;
        }
    }
    const float ec = cylinder.deviation;
    if (cylinder.radius < kMinWallRadius)
        return false;
    dir = cylinder.dir * (cylinder.dir.dotProduct(estimate) > 0.0f ? 1.0f : -1.0f);
    radius = cylinder.radius;
    Vector3 onAxis = cylinder.point;
    bool rimDecides = false;
    if (closed) {
        if (ec > kWallDeviation && rim.deviation < kRoundRimDeviation) {
            // A poor wall behind a round rim (a cone's side): the rim
            // decides, its centre too, where the poor fit put the axis
            // anywhere.
            dir = rim.planeNormal;
            radius = rim.radius;
            onAxis = rim.centre;
            rimDecides = true;
        } else if (ec > kBadWallDeviation && rim.deviation > kBadRimDeviation) {
            return false;
        }
    }
    if (isOutCylinderFace(onAxis, dir, aheadFace, kBossFaceCos))
        return false;  // a boss, not a hole
    // Where the wall gave no axis, the face ahead may be the cap on the
    // rim's other side: the face across the rim must not look away either.
    if (rimDecides && isOutCylinderFace(onAxis, dir, rim.acrossFace, kBossFaceCos))
        return false;
    const float dirDot = cylinder.dir.dotProduct(rim.planeNormal);
    std::printf("count = %d, i = %d, dir_dot = %f, fit_error = %f\n", static_cast<int>(m_linkAxes.size()), arcIndex,
                dirDot, ec);
    if (std::fabs(dirDot) < kAxisInRimPlane) {
        // The fitted axis lies in the rim's plane: trust the plane.
        const int smallest = *forward.begin();
        dir = rim.planeNormal * (normal(smallest).dotProduct(rim.planeNormal) > 0.0f ? 1.0f : -1.0f);
        radius = rim.radius;
    }
    return true;
}

float MeshHoleDetector::mouthArea(const std::vector<int>& arc, MouthRegions& regions) const {
    const size_t n = arc.size();
    std::vector<Vector3> mouthNormals;
    mouthNormals.reserve(n - 1);
    for (size_t k = 0; k + 1 < n; ++k)
        mouthNormals.push_back(normal(edgeFace(arc[k + 1], arc[k])));
    for (const Vector3& b : mouthNormals)
        if (b.dotProduct(mouthNormals[0]) < kFlatMouthCos)
            return 0.0f;
    // The faces reached from the seed are its smoothly connected region
    // less the seed itself; rims opening into the same flat face share that
    // region, so it is found once.
    const int seed = edgeFace(arc[1], arc[0]);
    if (regions.regionOf.empty())
        regions.regionOf.assign(static_cast<size_t>(m_faceCount), -1);
    int& region = regions.regionOf[static_cast<size_t>(seed)];
    if (region < 0) {
        std::vector<int> faces;
        growByContinuity(seed, kFlatMouthGrowCos, {}, faces);
        faces.push_back(seed);
        std::sort(faces.begin(), faces.end());
        for (int f : faces)
            regions.regionOf[static_cast<size_t>(f)] = static_cast<int>(regions.faces.size());
        regions.faces.push_back(std::move(faces));
    }
    std::vector<int> mouth;
    mouth.reserve(regions.faces[static_cast<size_t>(region)].size());
    for (int f : regions.faces[static_cast<size_t>(region)])
        if (f != seed)
            mouth.push_back(f);
    return getProjectArea(mouth, mouthNormals[0]);
}

std::set<int> MeshHoleDetector::growWall(const std::set<int>& forward, const std::set<int>& backward,
                                         const Vector3& point, const Vector3& dir) const {
    std::set<int> holeFaces(forward);
    std::set<int> prev(backward);
    std::set<int> cur(forward);
    std::set<int> next;
    for (;;) {
        const size_t before = holeFaces.size();
        for (int f : cur) {
            for (int k = 0; k < 3; ++k) {
                const int g = neighbour(f, k);
                if (g < 0)
                    continue;
                if (prev.count(g) != 0 || cur.count(g) != 0)
                    continue;
                if (!(std::fabs(normal(g).dotProduct(dir)) < kWallAcrossAxis))
                    continue;
                if (!(normal(g).dotProduct(normal(f)) > kWallSmoothCos))
                    continue;
                if (isOutCylinderFace(point, dir, g, kBossFaceCos))
                    continue;
                next.insert(g);
                holeFaces.insert(g);
            }
        }
        prev.clear();
        prev.swap(cur);
        cur.swap(next);
        if (cur.empty() || holeFaces.size() <= before)
            break;
    }
    return holeFaces;
}

void MeshHoleDetector::processLinks() {
    MouthRegions regions;
    for (size_t arcIndex = 0; arcIndex < m_arcs.size(); ++arcIndex) {
        const int ai = static_cast<int>(arcIndex);
        std::vector<int>& arc = m_arcs[arcIndex];
        const size_t n = arc.size();
        if (n < 2)
            continue;
        const bool closed = arc.front() == arc.back();

        // The plane of the rim and a circle in it.
        std::vector<Vector3> points;
        points.reserve(n);
        for (int v : arc)
            points.push_back(pos(v));
        RimFit rim;
        if (!fitPlane(points, rim.planeNormal))
            continue;
        const CircleResult first = circleTest(points, rim.planeNormal, closed);
        if (!first.passed)
            continue;
        rim.radius = first.radius;
        rim.deviation = first.deviation;
        rim.centre = first.centre;

        if (rimLooksAwayFromAxis(arc, first.centre, rim.planeNormal))
            continue;

        // Bring the wall to the forward side. The face ahead of the rim as
        // traced is kept for the boss test.
        const int aheadFace = edgeFace(arc[0], arc[1]);
        rim.acrossFace = edgeFace(arc[1], arc[0]);
        {
            const Vector3 radial = radialDir(pos(arc[0]), first.centre, rim.planeNormal);
            if (normal(edgeFace(arc[1], arc[0])).dotProduct(radial) < kWallBehindCos)
                std::reverse(arc.begin(), arc.end());
        }

        // A circle seen along a second estimate of the axis.
        const Vector3 estimate = axisFromRimFaces(arc, closed);
        const CircleResult second = circleTest(points, estimate, closed);
        if (!second.passed)
            continue;
        const Vector3 c2 = second.centre;

        // An open arc whose wall is known already belongs to a found hole.
        if (!closed && m_linkHoleFaces.count(edgeFace(arc[0], arc[1])) != 0)
            continue;

        // Extend an open arc along sharp edges until it closes, close the
        // chain over an existing edge, and take the faces on its two sides.
        std::vector<int> chain = closed ? arc : extendChain(arc);
        int dummy;
        if (findEdgeFace(chain.front(), chain.back(), dummy))
            chain.push_back(chain.front());
        std::set<int> forward;
        std::set<int> backward;
        sideFaces(chain, forward, backward);
        if (chain.back() != chain.front())
            continue;

        Vector3 dir;
        float radius = 0.0f;
        if (!checkWallCylinder(arc, closed, rim, aheadFace, estimate, ai, forward, backward, dir, radius))
            continue;

        // An open arc must wind around the axis or leave the opening free.
        if (!closed && !(isLoopAroundAxis(chain, c2, dir) || isHoleAxis(c2, dir, chain)))
            continue;

        m_linkAxes.emplace_back(c2, dir, radius, mouthArea(arc, regions));
        const std::set<int> wall = growWall(forward, backward, c2, dir);
        m_linkHoleFaces.insert(wall.begin(), wall.end());
    }
    std::printf("count = %d\n", static_cast<int>(m_linkAxes.size()));
    calcLinkAxisAveDir();
}

void MeshHoleDetector::calcLinkAxisAveDir() {
    const size_t count = m_linkAxes.size();
    const auto& axes = m_linkAxes;

    // Axes on one line (parallel or opposite) and axes crossing the first
    // one at a right angle belong together.
    std::vector<std::vector<size_t>> groups;
    std::vector<bool> grouped(count, false);
    for (size_t e = 0; e < count; ++e) {
        if (grouped[e])
            continue;
        grouped[e] = true;
        std::vector<size_t> group{e};
        for (size_t j = e + 1; j < count; ++j) {
            if (grouped[j])
                continue;
            const float c = std::fabs(axes[e].dir.dotProduct(axes[j].dir));
            if ((c < 0.02 || std::fabs(c - 1.0f) < 0.02) &&
                lineDistanceSquared(axes[e].point, axes[e].dir, axes[j].point, axes[j].dir) < 1.0f) {
                grouped[j] = true;
                group.push_back(j);
            }
        }
        groups.push_back(std::move(group));
    }

    auto largestRadius = [&axes](const std::vector<size_t>& members) {
        float r = -FLT_MAX;
        for (size_t m : members)
            r = std::max(r, axes[m].radius);
        return r;
    };
    auto sumDirs = [&axes](const std::vector<size_t>& members) {
        Vector3 s;
        for (size_t m : members)
            s += axes[m].dir;
        return s;
    };

    std::vector<Vector3> mainDirs;
    std::vector<bool> handled(groups.size(), false);
    float minR = FLT_MAX;
    bool anyHandled = false;

    // Crossing bores: the family with the larger radius decides, its
    // orientation settled by the area vote.
    for (size_t g = 0; g < groups.size(); ++g) {
        const auto& group = groups[g];
        if (group.size() < 2)
            continue;
        const Axis& k = axes[group[0]];
        std::vector<size_t> par{group[0]};
        std::vector<size_t> perp;
        for (size_t i = 1; i < group.size(); ++i) {
            if (std::fabs(k.dir.dotProduct(axes[group[i]].dir)) > 0.5f)
                par.push_back(group[i]);
            else
                perp.push_back(group[i]);
        }
        if (perp.empty())
            continue;
        handled[g] = true;
        anyHandled = true;
        const std::vector<size_t>& chosen = largestRadius(par) > largestRadius(perp) ? par : perp;
        for (size_t m : chosen)
            minR = std::min(minR, axes[m].radius);

        const Axis& l = axes[chosen[0]];
        std::vector<size_t> same{chosen[0]};
        std::vector<size_t> opp;
        for (size_t i = 1; i < chosen.size(); ++i) {
            if (l.dir.dotProduct(axes[chosen[i]].dir) > 0.0f)
                same.push_back(chosen[i]);
            else
                opp.push_back(chosen[i]);
        }
        Vector3 dir;
        if (opp.empty()) {
            dir = sumDirs(chosen);
        } else {
            float areaSame = 0.0f;
            float areaOpp = 0.0f;
            for (size_t m : same)
                areaSame += axes[m].area;
            for (size_t m : opp)
                areaOpp += axes[m].area;
            dir = areaSame > areaOpp ? sumDirs(same) : sumDirs(opp);
        }
        normaliseAxisSum(dir);
        mainDirs.push_back(dir);
    }

    // Single axes and coaxial groups count when they are wider than the
    // crossing bores.
    const float threshold = anyHandled ? minR : 0.0f;
    for (size_t g = 0; g < groups.size(); ++g) {
        if (handled[g])
            continue;
        if (largestRadius(groups[g]) > threshold) {
            Vector3 dir = sumDirs(groups[g]);
            normaliseAxisSum(dir);
            mainDirs.push_back(dir);
        }
    }

    Vector3 total;
    for (const Vector3& d : mainDirs) {
        std::printf("main dir:%f,%f,%f\n", d.x, d.y, d.z);
        total += d;
    }
    normaliseAxisSum(total);
    m_linkAxisDir = total;
}

}  // namespace bvmesh
