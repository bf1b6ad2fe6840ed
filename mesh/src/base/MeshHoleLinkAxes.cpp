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
    result.passed = closed || (result.radius < 10.0 && result.deviation < 0.01 && arc > 0.6108652);
    return result;
}

}  // namespace

bool MeshHoleDetector::isOutCylinderFace(const Vector3& point, const Vector3& dir, int face, float threshold) const {
    const Vector3 r = radialDir(pos(corner(face, 0)), point, dir);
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

void MeshHoleDetector::processLinks() {
    int accepted = 0;
    std::vector<int> regionOf(static_cast<size_t>(m_faceCount), -1);
    std::vector<std::vector<int>> regions;
    for (size_t arcIndex = 0; arcIndex < m_arcs.size(); ++arcIndex) {
        const int ai = static_cast<int>(arcIndex);
        std::vector<int>& arc = m_arcs[arcIndex];
        const size_t n = arc.size();
        if (n < 2)
            continue;
        const bool closed = arc.front() == arc.back();

        // The plane of the rim.
        std::vector<Vector3> points;
        points.reserve(n);
        for (int v : arc)
            points.push_back(pos(v));
        Vector3 np;
        if (!fitPlane(points, np))
            continue;

        // A circle in that plane.
        const CircleResult first = circleTest(points, np, closed);
        if (!first.passed)
            continue;
        const float r1 = first.radius;
        const float e1 = first.deviation;
        const Vector3 c1 = first.centre;

        // No face along the rim may look away from the axis.
        bool rejected = false;
        for (size_t k = 1; k < n && !rejected; ++k) {
            const Vector3 radial = radialDir(pos(arc[k - 1]), c1, np);
            if (normal(edgeFace(arc[k - 1], arc[k])).dotProduct(radial) > 0.9 ||
                normal(edgeFace(arc[k], arc[k - 1])).dotProduct(radial) > 0.9)
                rejected = true;
        }
        if (rejected)
            continue;

        // Bring the wall to the forward side.
        const int f0 = edgeFace(arc[0], arc[1]);
        {
            const Vector3 radial = radialDir(pos(arc[0]), c1, np);
            if (normal(edgeFace(arc[1], arc[0])).dotProduct(radial) < -0.6)
                std::reverse(arc.begin(), arc.end());
        }

        // A second estimate of the axis from the faces along the rim.
        const int fa = edgeFace(arc[1], arc[0]);
        int fb = edgeFace(arc[n - 1], arc[n - 2]);
        const size_t half = n / 2;
        const int fMiddle = edgeFace(arc[half], arc[half - 1]);
        if (closed)
            fb = fMiddle;
        Vector3 d;
        if (normal(fa).dotProduct(normal(fb)) > 0.98) {
            for (size_t k = 0; k + 1 < n; ++k)
                d += normal(edgeFace(arc[k + 1], arc[k]));
            d.normalise();
        } else {
            d = normal(edgeFace(arc[0], arc[1])).crossProduct(normal(edgeFace(arc[n - 2], arc[n - 1])));
            d.normalise();
            if (normal(fa).dotProduct(d) < 0.0f)
                d = -d;
        }

        // A circle seen along that estimate.
        const CircleResult second = circleTest(points, d, closed);
        if (!second.passed)
            continue;
        const Vector3 c2 = second.centre;

        // An open arc whose wall is known already belongs to a found hole.
        if (!closed && m_linkHoleFaces.count(edgeFace(arc[0], arc[1])) != 0)
            continue;

        // Extend an open arc along sharp edges until it closes.
        std::vector<int> chain(arc);
        if (!closed) {
            for (;;) {
                if (chain.size() >= 1001)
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
                    if ((pos(v) - pos(out[1])).length() < 0.0001 && std::fabs(u.dotProduct(w) - 1.0f) < 0.01) {
                        chain.push_back(out[1]);
                        chain.push_back(t[0]);
                    } else {
                        chain.push_back(out[0]);
                    }
                }
                if (chain.back() == chain.front())
                    break;
            }
        }

        // Close the chain over an existing edge; the faces on its
        // two sides.
        int dummy;
        if (findEdgeFace(chain.front(), chain.back(), dummy))
            chain.push_back(chain.front());
        auto sideFaces = [this](const std::vector<int>& c, std::set<int>& forward, std::set<int>& backward) {
            forward.clear();
            backward.clear();
            for (size_t k = 1; k < c.size(); ++k) {
                forward.insert(edgeFace(c[k - 1], c[k]));
                backward.insert(edgeFace(c[k], c[k - 1]));
            }
        };
        std::set<int> forward;
        std::set<int> backward;
        sideFaces(chain, forward, backward);

        if (chain.back() != chain.front())
            continue;

        // The wall must be a cylinder of some size around the axis.
        Cylinder cylinder;
        if (!fitSubMeshByCylinder(forward, cylinder))
            continue;
        if (cylinder.deviation > 0.5f) {
            std::printf("fit cylinder maxErr: %f, i = %d\n", cylinder.deviation, ai);
            if (!closed) {
                sideFaces(arc, forward, backward);
                if (!fitSubMeshByCylinder(forward, cylinder))
                    continue;
            }
        }
        const float ec = cylinder.deviation;
        if (cylinder.radius < 0.2)
            continue;
        Vector3 dir = cylinder.dir * (cylinder.dir.dotProduct(d) > 0.0f ? 1.0f : -1.0f);
        float radius = cylinder.radius;
        if (closed) {
            if (ec > 0.5f && e1 < 0.05) {
                dir = np;
                radius = r1;
            } else if (ec > 4.0f && e1 > 1.0f) {
                continue;
            }
        }
        if (isOutCylinderFace(cylinder.point, dir, f0, 0.5f))
            continue;  // a boss, not a hole
        const float dirDot = cylinder.dir.dotProduct(np);
        std::printf("count = %d, i = %d, dir_dot = %f, fit_error = %f\n", accepted, ai, dirDot, ec);
        if (std::fabs(dirDot) < 0.01) {
            // The fitted axis lies in the rim's plane: trust the plane.
            const int smallest = *forward.begin();
            dir = np * (normal(smallest).dotProduct(np) > 0.0f ? 1.0f : -1.0f);
            radius = r1;
        }

        // An open arc must wind around the axis or leave the opening free.
        if (!closed && !(isLoopAroundAxis(chain, c2, dir) || isHoleAxis(c2, dir, chain)))
            continue;

        // Weight: the projected area of a flat face around the mouth.
        std::vector<Vector3> mouthNormals;
        mouthNormals.reserve(n - 1);
        for (size_t k = 0; k + 1 < n; ++k)
            mouthNormals.push_back(normal(edgeFace(arc[k + 1], arc[k])));
        float area = 0.0f;
        bool flat = true;
        for (const Vector3& b : mouthNormals)
            if (b.dotProduct(mouthNormals[0]) < 0.99) {
                flat = false;
                break;
            }
        if (flat) {
            // The faces reached from the seed are its smoothly connected
            // region less the seed itself; rims opening into the same flat
            // face share that region, so it is found once.
            const int seed = edgeFace(arc[1], arc[0]);
            int& region = regionOf[static_cast<size_t>(seed)];
            if (region < 0) {
                std::vector<int> faces;
                growByContinuity(seed, 0.99f, {}, faces);
                faces.push_back(seed);
                std::sort(faces.begin(), faces.end());
                for (int f : faces)
                    regionOf[static_cast<size_t>(f)] = static_cast<int>(regions.size());
                regions.push_back(std::move(faces));
            }
            std::vector<int> mouth;
            mouth.reserve(regions[static_cast<size_t>(region)].size());
            for (int f : regions[static_cast<size_t>(region)])
                if (f != seed)
                    mouth.push_back(f);
            area = getProjectArea(mouth, mouthNormals[0]);
        }

        m_linkAxes.emplace_back(c2, dir, radius, area);

        // Grow the wall ring by ring from the rim across the hole.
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
                    if (!(std::fabs(normal(g).dotProduct(dir)) < 0.05f))
                        continue;
                    if (!(normal(g).dotProduct(normal(f)) > 0.8))
                        continue;
                    if (isOutCylinderFace(c2, dir, g, 0.5f))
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
        m_linkHoleFaces.insert(holeFaces.begin(), holeFaces.end());
        ++accepted;
    }
    std::printf("count = %d\n", accepted);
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
