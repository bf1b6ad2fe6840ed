// Every overhang is held, in every support style: over generated organic
// shapes and the real scans in ../shared/models at three heights, the
// automatic run leaves no overhang patch of 1 mm² or more farther than
// spacing + 0.5 mm from a contact, except where the style allows no support
// (an exterior-only run over a part of the model, a bottom-only run above the
// bottom zone) or where the way down passes through an opening of a scan onto
// the faces behind it; no support runs through the model, and every foot on
// the model stands on one of its faces. Measured by the test's own geometry;
// each run prints what it left out of the judgement and why.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <numeric>
#include <string>
#include <unordered_map>

#include "bvmesh/Matrix3.h"
#include "bvmesh/Matrix4.h"
#include "bvmesh/Math.h"
#include "bvmesh/ObjParser.h"
#include "bvmesh/Simple3DObject.h"
#include "support/SupportFixtures.h"
#include "support/SupportGenerator.h"

using bvmesh::Vector3;
using support::StructurePtr;

namespace {

constexpr double kPi = 3.14159265358979323846;

// Triangles in build space (mm) with an XY grid of the triangles' boxes, for
// vertical rays and nearby-surface queries.
class Solid {
public:
    Solid(std::vector<Vector3> v, std::vector<uint32_t> f) : m_v(std::move(v)), m_f(std::move(f))
    {
        m_lo = Vector3(1e9f, 1e9f, 1e9f);
        m_hi = Vector3(-1e9f, -1e9f, -1e9f);
        for (const Vector3& p : m_v) {
            m_lo = Vector3(std::min(m_lo.x, p.x), std::min(m_lo.y, p.y), std::min(m_lo.z, p.z));
            m_hi = Vector3(std::max(m_hi.x, p.x), std::max(m_hi.y, p.y), std::max(m_hi.z, p.z));
        }
        std::map<std::pair<uint32_t, uint32_t>, int> uses;
        for (size_t i = 0; i + 2 < m_f.size(); i += 3)
            for (int k = 0; k < 3; ++k) {
                const uint32_t a = m_f[i + k], b = m_f[i + (k + 1) % 3];
                ++uses[{std::min(a, b), std::max(a, b)}];
            }
        for (const auto& entry : uses)
            if (entry.second == 1)
                m_openEdges.push_back(entry.first);
        // Openings: open edges joined at their vertices, each with its box.
        std::map<uint32_t, uint32_t> parent;
        std::function<uint32_t(uint32_t)> find = [&](uint32_t x) {
            auto it = parent.find(x);
            if (it == parent.end() || it->second == x)
                return x;
            return it->second = find(it->second);
        };
        for (const auto& e : m_openEdges)
            parent[find(e.first)] = find(e.second);
        std::map<uint32_t, size_t> slot;
        for (const auto& e : m_openEdges) {
            const auto it = slot.emplace(find(e.first), m_openings.size()).first;
            if (it->second == m_openings.size())
                m_openings.push_back({m_v[e.first], m_v[e.first], {}});
            Opening& o = m_openings[it->second];
            o.edges.push_back(e);
            for (uint32_t v : {e.first, e.second}) {
                const Vector3& q = m_v[v];
                o.lo = Vector3(std::min(o.lo.x, q.x), std::min(o.lo.y, q.y), std::min(o.lo.z, q.z));
                o.hi = Vector3(std::max(o.hi.x, q.x), std::max(o.hi.y, q.y), std::max(o.hi.z, q.z));
            }
        }
        m_nx = std::max(1, static_cast<int>((m_hi.x - m_lo.x) / kCell) + 1);
        m_ny = std::max(1, static_cast<int>((m_hi.y - m_lo.y) / kCell) + 1);
        m_cells.resize(static_cast<size_t>(m_nx) * m_ny);
        for (size_t t = 0; t < faces(); ++t) {
            const Vector3 &a = corner(t, 0), &b = corner(t, 1), &c = corner(t, 2);
            const int x0 = cx(std::min({a.x, b.x, c.x})), x1 = cx(std::max({a.x, b.x, c.x}));
            const int y0 = cy(std::min({a.y, b.y, c.y})), y1 = cy(std::max({a.y, b.y, c.y}));
            for (int i = x0; i <= x1; ++i)
                for (int j = y0; j <= y1; ++j)
                    m_cells[static_cast<size_t>(j) * m_nx + i].push_back(static_cast<uint32_t>(t));
        }
    }

    size_t faces() const { return m_f.size() / 3; }
    const Vector3& corner(size_t t, int k) const { return m_v[m_f[3 * t + k]]; }
    float minZ() const { return m_lo.z; }

    // Where the vertical line through (x, y) meets the surface: the height
    // and the face met.
    struct Hit {
        double z;
        uint32_t face;
    };
    std::vector<Hit> faceHits(double x, double y) const
    {
        std::vector<Hit> out;
        if (x < m_lo.x || y < m_lo.y || x > m_hi.x || y > m_hi.y)
            return out;
        for (uint32_t t : m_cells[static_cast<size_t>(cy(y)) * m_nx + cx(x)]) {
            const Vector3 &a = corner(t, 0), &b = corner(t, 1), &c = corner(t, 2);
            const double d = (double(b.x) - a.x) * (double(c.y) - a.y) - (double(c.x) - a.x) * (double(b.y) - a.y);
            if (std::fabs(d) < 1e-14)
                continue;
            const double u = ((x - a.x) * (double(c.y) - a.y) - (double(c.x) - a.x) * (y - a.y)) / d;
            const double w = ((double(b.x) - a.x) * (y - a.y) - (x - a.x) * (double(b.y) - a.y)) / d;
            if (u < 0 || w < 0 || u + w > 1)
                continue;
            out.push_back({a.z + u * (double(b.z) - a.z) + w * (double(c.z) - a.z), t});
        }
        return out;
    }

    // Heights at which the vertical line through (x, y) meets the surface.
    std::vector<double> hits(double x, double y) const
    {
        std::vector<double> out;
        for (const Hit& h : faceHits(x, y))
            out.push_back(h.z);
        return out;
    }

    // Inside by the parity of crossings both upward and downward (a scan
    // open at its base is thus not taken as inside below its holes).
    bool inside(const Vector3& p) const
    {
        int up = 0, down = 0;
        for (double z : hits(p.x + 1.37e-5, p.y + 2.71e-5))
            (z > p.z ? up : down) += 1;
        return (up % 2 == 1) && (down % 2 == 1);
    }

    // Highest surface point strictly below p's height minus `gap` on its
    // vertical line, or -inf.
    double surfaceBelow(const Vector3& p, double gap) const
    {
        double best = -1e18;
        for (double z : hits(p.x + 1.37e-5, p.y + 2.71e-5))
            if (z < p.z - gap)
                best = std::max(best, z);
        return best;
    }

    // Whether the first face below p (beyond p's own) looks down: the
    // room under p is then the model's material, p's face lies inside
    // another part of the model (overlapping shells of a scan), and nothing
    // can stand under it.
    bool buried(const Vector3& p) const
    {
        double best = -1e18, normalZ = 0;
        for (const Hit& h : faceHits(p.x + 1.37e-5, p.y + 2.71e-5)) {
            if (h.z < p.z - 0.002 && h.z > best) {
                const Vector3 &a = corner(h.face, 0), &b = corner(h.face, 1), &c = corner(h.face, 2);
                best = h.z;
                normalZ = (b - a).crossProduct(c - a).z;
            }
        }
        return best > -1e17 && normalZ < 0;
    }

    // Whether the model comes within r of the vertical line below p, lower
    // than `drop` under p.
    bool nearWayDown(const Vector3& p, double r, double drop) const
    {
        for (int k = 0; k < 8; ++k) {
            const double a = k * kPi / 4.0;
            const Vector3 q(static_cast<float>(p.x + r * std::cos(a)), static_cast<float>(p.y + r * std::sin(a)), p.z);
            if (surfaceBelow(q, drop) > -1e17)
                return true;
        }
        return false;
    }

    // Distance to the surface, searched among the triangles within r in XY;
    // r when none is closer.
    double surfaceDistance(const Vector3& p, double r) const
    {
        double best = r;
        const int x0 = cx(p.x - r), x1 = cx(p.x + r), y0 = cy(p.y - r), y1 = cy(p.y + r);
        for (int i = x0; i <= x1; ++i)
            for (int j = y0; j <= y1; ++j)
                for (uint32_t t : m_cells[static_cast<size_t>(j) * m_nx + i])
                    best = std::min(best, support_test::pointTriangleDistance(p, corner(t, 0), corner(t, 1), corner(t, 2)));
        return best;
    }

private:
    static constexpr float kCell = 0.5f;
    int cx(double x) const { return std::clamp(static_cast<int>((x - m_lo.x) / kCell), 0, m_nx - 1); }
    int cy(double y) const { return std::clamp(static_cast<int>((y - m_lo.y) / kCell), 0, m_ny - 1); }

    std::vector<Vector3> m_v;
    std::vector<uint32_t> m_f;
    Vector3 m_lo, m_hi;
    int m_nx = 1, m_ny = 1;
    std::vector<std::vector<uint32_t>> m_cells;
    std::vector<std::pair<uint32_t, uint32_t>> m_openEdges;
    struct Opening {
        Vector3 lo, hi;
        std::vector<std::pair<uint32_t, uint32_t>> edges;
    };
    std::vector<Opening> m_openings;

public:
    size_t openings() const { return m_openings.size(); }

    // Whether the way down from p passes through an opening of a scan
    // before it meets a face, and meets one behind it: a support there
    // could only stand inside the shell. Through means the vertical line
    // lies inside the opening's rim as seen from above (by the parity of
    // the rim edges crossed by a ray in the plane), with the rim reaching
    // down between p and the first face below. With nothing below, the way
    // down through an opening is free to the platform and is judged.
    bool wayDownThroughOpening(const Vector3& p) const
    {
        const double below = surfaceBelow(p, 0.002);
        if (below < -1e17)
            return false;
        const double x = p.x + 1.37e-5, y = p.y + 2.71e-5;
        for (const Opening& o : m_openings) {
            if (o.lo.z >= p.z || o.hi.z <= below || x < o.lo.x || x > o.hi.x || y < o.lo.y || y > o.hi.y)
                continue;
            bool in = false;
            for (const auto& e : o.edges) {
                const Vector3 &a = m_v[e.first], &b = m_v[e.second];
                if ((a.y > y) != (b.y > y) && x < a.x + (y - a.y) * (double(b.x) - a.x) / (double(b.y) - a.y))
                    in = !in;
            }
            if (in)
                return true;
        }
        return false;
    }
};

struct Style {
    const char* name;
    bool exteriorOnly;
    bool bottomOnly;
};

const Style kStyles[] = {{"on the model too", false, false}, {"exterior only", true, false}, {"bottom only", false, true}};

support::SupportParam styleParam(const Style& style)
{
    support::SupportParam p;
    p.overhangAngle = 40.0f;
    p.spacing = 2.5f;
    p.layerHeight = 0.1f;
    p.reservedFlag = false;
    p.exteriorSupport = style.exteriorOnly;
    p.bottomSupport = style.bottomOnly;
    p.bottomThickness = 0.8f;
    p.linkPosts = true;
    p.yConnection = true;
    p.raiseHeight = 3.0f;
    p.raftHeight = 0.2f;
    p.structureParam.tipType = 1;
    p.structureParam.postDiameter = 0.8f;
    p.structureParam.tipDiameter = 0.5f;
    p.structureParam.tipAngle = 45.0f;
    p.structureParam.tipBallDiameter = 0.55f;
    p.structureParam.baseDiameter = 1.0f;
    p.structureParam.baseHeight = 1.0f;
    return p;
}

// An overhang patch no contact is near.
struct Gap {
    double area = 0;
    double worst = 0;
    Vector3 at;
};

// What the judgement left out, by reason: overhang area (mm²) and samples.
struct LeftOut {
    static constexpr int kReasons = 6;
    double area[kReasons] = {};
    long samples[kReasons] = {};
    void add(int reason, double a)
    {
        area[reason] += a;
        ++samples[reason];
    }
    std::string describe() const
    {
        static const char* const why[kReasons] = {
            "below the raft top", "above the bottom zone of a bottom-only run",
            "over the model or within a pillar's clearance of it (exterior only)", "less than 0.3 mm of room below",
            "way down through an opening onto the faces behind it",
            "on a face inside another part of the model (the face below looks down)"};
        std::string out;
        char line[200];
        for (int r = 0; r < kReasons; ++r)
            if (samples[r] > 0) {
                std::snprintf(line, sizeof line, "\n    left out %.2f mm² (%ld samples): %s", area[r], samples[r], why[r]);
                out += line;
            }
        return out;
    }
};

// Samples the overhang faces (normal z at or below −sin(angle + 2°)) at
// about 0.25 mm and gathers the samples farther than `reach` from every
// contact into patches of touching samples. Samples the style cannot hold
// are left out and counted in `left`: below the raft top; above the bottom
// zone of a bottom-only run; in an exterior-only run, over a part of the
// model or with the model closer to the way down than a pillar's clearance;
// in the other runs, with less than 0.3 mm of room below or on a face that
// lies inside another part of the model; and where the way down passes
// through an opening of a scan onto faces behind it.
std::vector<Gap> unheldPatches(const Solid& solid, const std::vector<Vector3>& contacts, const Style& style,
                               const support::SupportParam& p, double reach, LeftOut& left)
{
    const double limit = -std::sin((p.overhangAngle + 2.0) * kPi / 180.0);
    const double cell = reach;
    std::unordered_map<long long, std::vector<Vector3>> near;
    const auto key = [](double x, double y, double c) {
        return (static_cast<long long>(std::floor(x / c)) << 32) ^ (static_cast<long long>(std::floor(y / c)) & 0xffffffffLL);
    };
    for (const Vector3& c : contacts)
        near[key(c.x, c.y, cell)].push_back(c);
    const auto nearest = [&](const Vector3& s) {
        double best = 1e9;
        const long long ix = static_cast<long long>(std::floor(s.x / cell)), iy = static_cast<long long>(std::floor(s.y / cell));
        for (long long i = ix - 1; i <= ix + 1; ++i)
            for (long long j = iy - 1; j <= iy + 1; ++j) {
                const auto it = near.find((i << 32) ^ (j & 0xffffffffLL));
                if (it != near.end())
                    for (const Vector3& c : it->second)
                        best = std::min(best, static_cast<double>((c - s).length()));
            }
        return best;
    };

    struct Sample {
        Vector3 at;
        double area, dist;
    };
    std::vector<Sample> open;
    const double bottomTop = solid.minZ() + p.bottomThickness;
    // A pillar keeps this far from the model; a way down closer to it
    // stands on the model.
    const double clearance = 0.65 * p.structureParam.postDiameter;
    for (size_t t = 0; t < solid.faces(); ++t) {
        const Vector3 &a = solid.corner(t, 0), &b = solid.corner(t, 1), &c = solid.corner(t, 2);
        const Vector3 cr = (b - a).crossProduct(c - a);
        const double twice = cr.length();
        if (twice < 1e-12 || cr.z / twice > limit)
            continue;
        const double longest = std::max({(b - a).length(), (c - b).length(), (a - c).length()});
        const int n = std::max(1, static_cast<int>(std::ceil(longest / 0.25)));
        const double each = 0.5 * twice / (n * n);
        for (int i = 0; i < n; ++i)
            for (int j = 0; i + j < n; ++j)
                for (int up = 0; up < (i + j + 1 < n ? 2 : 1); ++up) {
                    // Centres of the n² small triangles of the subdivision.
                    const double u = (i + (up ? 2.0 : 1.0) / 3.0) / n, w = (j + (up ? 2.0 : 1.0) / 3.0) / n;
                    const Vector3 s = a + (b - a) * static_cast<float>(u) + (c - a) * static_cast<float>(w);
                    if (s.z < p.raftHeight + 0.5f) {
                        left.add(0, each);
                        continue;
                    }
                    if (style.bottomOnly && s.z > bottomTop) {
                        left.add(1, each);
                        continue;
                    }
                    const double d = nearest(s);
                    if (d <= reach)
                        continue;
                    // Only the sample's own face is passed over: a face just under it
                    // leaves no room.
                    const double below = solid.surfaceBelow(s, 0.002);
                    if (style.exteriorOnly && (below > -1e17 || solid.nearWayDown(s, clearance, 1.0))) {
                        left.add(2, each);
                        continue;
                    }
                    if (!style.exteriorOnly && s.z - below < 0.3) {
                        left.add(3, each);
                        continue;
                    }
                    if (solid.wayDownThroughOpening(s)) {
                        left.add(4, each);
                        continue;
                    }
                    if (!style.exteriorOnly && solid.buried(s)) {
                        left.add(5, each);
                        continue;
                    }
                    open.push_back({s, each, d});
                }
    }

    // Patches: samples within 0.45 mm of each other are joined.
    std::vector<size_t> parent(open.size());
    std::iota(parent.begin(), parent.end(), 0);
    std::function<size_t(size_t)> find = [&](size_t x) { return parent[x] == x ? x : parent[x] = find(parent[x]); };
    std::unordered_map<long long, std::vector<size_t>> grid;
    const double join = 0.45;
    for (size_t k = 0; k < open.size(); ++k)
        grid[key(open[k].at.x, open[k].at.y, join)].push_back(k);
    for (size_t k = 0; k < open.size(); ++k) {
        const long long ix = static_cast<long long>(std::floor(open[k].at.x / join));
        const long long iy = static_cast<long long>(std::floor(open[k].at.y / join));
        for (long long i = ix - 1; i <= ix + 1; ++i)
            for (long long j = iy - 1; j <= iy + 1; ++j) {
                const auto it = grid.find((i << 32) ^ (j & 0xffffffffLL));
                if (it != grid.end())
                    for (size_t m : it->second)
                        if ((open[m].at - open[k].at).length() <= join)
                            parent[find(m)] = find(k);
            }
    }
    std::unordered_map<size_t, Gap> gaps;
    for (size_t k = 0; k < open.size(); ++k) {
        Gap& g = gaps[find(k)];
        g.area += open[k].area;
        if (open[k].dist > g.worst) {
            g.worst = open[k].dist;
            g.at = open[k].at;
        }
    }
    std::vector<Gap> out;
    for (const auto& entry : gaps)
        out.push_back(entry.second);
    return out;
}

// Points of support axes inside the model, deeper than 0.05 mm, away from
// the contact and from a foot on the model.
int crossings(const Solid& solid, const std::vector<StructurePtr>& list, std::string& first)
{
    int count = 0;
    for (const auto& s : list) {
        const auto& path = s->data.path;
        for (size_t i = 0; i + 1 < path.size(); ++i) {
            const Vector3 a = path[i], b = path[i + 1];
            const int steps = std::max(1, static_cast<int>((b - a).length() / 0.1f));
            for (int k = 0; k <= steps; ++k) {
                const Vector3 q = a + (b - a) * (static_cast<float>(k) / steps);
                if (s->data.topTip && (q - path.front()).length() < 0.6f)
                    continue;
                if (s->data.onModel && (q - path.back()).length() < 0.6f)
                    continue;
                if (!solid.inside(q) || solid.surfaceDistance(q, 0.05) < 0.05)
                    continue;
                if (count++ == 0)
                    first = std::to_string(q.x) + " " + std::to_string(q.y) + " " + std::to_string(q.z) +
                            (s->type == support::Link ? " (brace)" : s->data.topTip ? " (pillar)" : " (merge)");
            }
        }
    }
    return count;
}

// Runs every style on one model and checks both properties.
void checkModel(const std::string& name, const std::shared_ptr<bvmesh::Mesh>& mesh)
{
    auto& normals = mesh->normals();
    normals.clear();
    const auto& v = mesh->vertices();
    const auto& f = mesh->indices();
    for (size_t i = 0; i + 2 < f.size(); i += 3) {
        const Vector3 n = bvmesh::Math::calculateFaceNormal(v[f[i]], v[f[i + 1]], v[f[i + 2]]);
        const float l = n.length();
        normals.push_back(l > 0 ? n * (1.0f / l) : n);
    }
    mesh->updateBoundingBox();
    const Solid solid(mesh->vertices(), mesh->indices());
    support::ModelInfo info;
    support::MeshInfoAABB m;
    m.mesh = mesh;
    m.aabb = mesh->getAABB();
    info.meshes.push_back(m);
    for (const Style& style : kStyles) {
        SCOPED_TRACE(name + ", " + style.name);
        const support::SupportParam p = styleParam(style);
        support::SupportGenerator g;
        std::vector<std::vector<StructurePtr>> out;
        ASSERT_EQ(g.generateSupport(out, {0}, info, p, {}, nullptr, nullptr), 0);
        ASSERT_EQ(out.size(), 1u);
        std::vector<Vector3> contacts;
        for (const auto& s : out[0])
            if (s->type == support::Main && s->data.topTip && !s->data.path.empty())
                contacts.push_back(s->data.path.front());
        const double reach = p.spacing + 0.5;
        LeftOut left;
        double largest = 0, unheld = 0;
        for (const Gap& gap : unheldPatches(solid, contacts, style, p, reach, left)) {
            largest = std::max(largest, gap.area);
            if (gap.area >= 1.0) {
                unheld += gap.area;
                ADD_FAILURE() << "overhang patch of " << gap.area << " mm² without a contact; its farthest point ("
                              << gap.at.x << " " << gap.at.y << " " << gap.at.z << ") is " << gap.worst
                              << " mm from the nearest";
            }
        }
        std::string where;
        const int crossed = crossings(solid, out[0], where);
        EXPECT_EQ(crossed, 0) << "support points inside the model, the first at " << where;
        // A support standing on the model stands on one of its faces, not on
        // air where a section closed an opening across.
        int feet = 0, airborne = 0;
        for (const auto& s : out[0])
            if (s->data.onModel && !s->data.path.empty()) {
                ++feet;
                const Vector3 foot = s->data.path.back();
                const double gap = solid.surfaceDistance(foot, 1.0);
                if (gap > 0.3 && airborne++ < 5)
                    ADD_FAILURE() << "foot " << gap << " mm from the nearest face at " << foot.x << " " << foot.y
                                  << " " << foot.z;
            }
        EXPECT_EQ(airborne, 0) << "feet on the model farther than 0.3 mm from any face, of " << feet;
        std::printf("%s (%zu triangles, %zu openings), %s: %zu contacts, %d left without a support, %d feet on the model, largest unheld patch "
                    "%.2f mm², unheld in patches of 1 mm² or more %.2f mm²%s\n",
                    name.c_str(), solid.faces(), solid.openings(), style.name, contacts.size(), g.leftContacts(), feet, largest, unheld,
                    left.describe().c_str());
    }
}

// A unit sphere pushed out along its radius by `radius(direction)`, then
// placed.
std::shared_ptr<bvmesh::Mesh> radial(int slices, const std::function<float(const Vector3&)>& radius, Vector3 scale,
                                     Vector3 at)
{
    auto mesh = bvmesh::Simple3DObject::makeSphere(1.0f, slices, slices / 2);
    for (Vector3& v : mesh->vertices()) {
        const Vector3 d = v.normalisedCopy();
        const Vector3 r = d * radius(d);
        v = Vector3(r.x * scale.x, r.y * scale.y, r.z * scale.z) + at;
    }
    return mesh;
}

std::shared_ptr<bvmesh::Mesh> boxMesh(float x0, float y0, float z0, float x1, float y1, float z1)
{
    auto mesh = support_test::makeBox(x1 - x0, y1 - y0, z1 - z0);
    for (Vector3& v : mesh->vertices())
        v += Vector3(x0, y0, z0);
    return mesh;
}

float bump(const Vector3& d, const Vector3& towards, float height, float width)
{
    return height * std::exp(-(d - towards.normalisedCopy()).squaredLength() / (width * width));
}

// A scan converted as the support benchmark converts it: y up turned to z
// up, `height` mm tall, lifted 3 mm; turned over when asked.
std::shared_ptr<bvmesh::Mesh> scan(const std::string& file, float height, bool upsideDown)
{
    auto mesh = std::make_shared<bvmesh::Mesh>(file);
    bvmesh::ObjParser reader(nullptr);
    if (reader.loadMesh(file, *mesh, nullptr) != 0)
        return nullptr;
    float lo = 1e9f, hi = -1e9f;
    for (const Vector3& v : mesh->vertices()) {
        lo = std::min(lo, v.y);
        hi = std::max(hi, v.y);
    }
    const float k = height / (hi - lo);
    for (Vector3& v : mesh->vertices())
        v = upsideDown ? Vector3(v.x * k + 40.0f, v.z * k + 40.0f, (hi - v.y) * k + 3.0f)
                       : Vector3(v.x * k + 40.0f, -v.z * k + 40.0f, (v.y - lo) * k + 3.0f);
    return mesh;
}

} // namespace

TEST(OverhangsHeld, GeneratedOrganicShapes)
{
    // Bumpy spheres: small overhangs everywhere on their lower halves, of
    // several sizes and densities.
    const struct {
        float amplitude, fx, fy, fz;
    } bumps[] = {{0.08f, 18, 14, 16}, {0.12f, 9, 11, 7}, {0.05f, 30, 26, 28}};
    for (const auto& k : bumps)
        checkModel("bumpy sphere " + std::to_string(static_cast<int>(k.fx)), radial(96, [&k](const Vector3& d) {
                       return 1.0f + k.amplitude * std::sin(k.fx * d.x) * std::sin(k.fy * d.y) * std::cos(k.fz * d.z);
                   }, Vector3(15, 15, 15), Vector3(30, 30, 18)));

    // Tori tilted by 30, 60 and 80 degrees: a ring overhanging its own
    // lower arc.
    for (float degrees : {30.0f, 60.0f, 80.0f}) {
        auto torus = bvmesh::Simple3DObject::makeTorus(12.0f, 4.0f, 24, 64);
        bvmesh::Matrix3 tilt;
        tilt.fromAngleAxis(bvmesh::Vector3::unitX, degrees * static_cast<float>(kPi) / 180.0f);
        for (Vector3& v : torus->vertices())
            v = tilt * v + Vector3(30, 30, 20);
        checkModel("torus tilted " + std::to_string(static_cast<int>(degrees)), torus);
    }

    // Heads: tall blobs with a nose and a chin hanging over the neck, ears,
    // upright and bowed forward.
    for (float bow : {0.0f, 0.35f}) {
        auto head = radial(96, [](const Vector3& d) {
            return 1.0f + bump(d, Vector3(1, 0, 0.05f), 0.3f, 0.25f) + bump(d, Vector3(0.75f, 0, -0.65f), 0.22f, 0.35f) +
                   bump(d, Vector3(0, 0.9f, 0.3f), 0.12f, 0.3f) + bump(d, Vector3(0, -0.9f, 0.3f), 0.12f, 0.3f);
        }, Vector3(11, 10, 14), Vector3(0, 0, 0));
        bvmesh::Matrix3 turn;
        turn.fromAngleAxis(bvmesh::Vector3::unitY, bow);
        for (Vector3& v : head->vertices())
            v = turn * v + Vector3(30, 30, 20);
        checkModel("head bowed " + std::to_string(static_cast<int>(bow * 180.0 / kPi + 0.5)) + "°", head);
    }

    // A shelf over a shelf on one column: the upper one's underside lies
    // over the lower one.
    auto shelves = boxMesh(0, 0, 3, 4, 8, 20);
    shelves->mergeMesh(*boxMesh(4, 0, 16, 16, 8, 18));
    shelves->mergeMesh(*boxMesh(4, 0, 9, 12, 8, 11));
    checkModel("shelf under a shelf", shelves);
}

// One scan at one height, all three styles: one test case each, so that
// they run side by side.
struct ScanCase {
    const char* file;
    float height;
    bool upsideDown;
};

class OverhangsHeldOnScans : public testing::TestWithParam<ScanCase> {};

TEST_P(OverhangsHeldOnScans, EveryStyle)
{
    // The models folder lies beside the project's folder: looked for in the
    // folders above the one the test runs in.
    std::string folder;
    for (std::string up = "../"; folder.empty() && up.size() < 7 * 3; up += "../")
        if (std::ifstream(up + "shared/models/spot.obj"))
            folder = up + "shared/models/";
    const std::string path = folder + GetParam().file;
    if (folder.empty() || !std::ifstream(path))
        GTEST_SKIP() << "the scan " << GetParam().file << " in ../shared/models is not there";
    auto mesh = scan(path, GetParam().height, GetParam().upsideDown);
    ASSERT_TRUE(mesh) << path;
    checkModel(std::string(GetParam().file) + (GetParam().upsideDown ? " upside down" : "") + " at " +
                   std::to_string(static_cast<int>(GetParam().height)) + " mm",
               mesh);
}

std::vector<ScanCase> scanCases()
{
    std::vector<ScanCase> cases;
    for (const char* file : {"spot.obj", "stanford-bunny.obj", "beast.obj", "ogre.obj", "beetle-alt.obj"})
        for (float height : {30.0f, 60.0f, 120.0f})
            cases.push_back({file, height, false});
    // Upright, the car body of open panels has no face looking down; turned
    // over, its roof and panels overhang the open inside.
    for (float height : {30.0f, 60.0f, 120.0f})
        cases.push_back({"beetle-alt.obj", height, true});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Scans, OverhangsHeldOnScans, testing::ValuesIn(scanCases()),
                         [](const testing::TestParamInfo<ScanCase>& info) {
                             std::string name = info.param.file;
                             name = name.substr(0, name.find('.'));
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name + (info.param.upsideDown ? "_upside_down_" : "_") +
                                    std::to_string(static_cast<int>(info.param.height)) + "mm";
                         });
