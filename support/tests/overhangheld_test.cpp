// Every overhang is held, in every support style: over generated organic
// shapes and the real scans in ../shared/models, stored, upside down and
// tilted, at three heights, the automatic run leaves no overhang patch of
// 1 mm² or more farther than spacing + 0.5 mm from a contact, except where
// the style allows no support (an exterior-only run over a part of the model,
// a bottom-only run above the bottom zone) or where the way down passes
// through an opening of a scan onto the faces behind it; every contact tip
// lies on the surface, no support runs through the model, and every foot on
// the model stands on one of its faces. Measured by the test's own geometry,
// which takes each face by its true side (found by rays through its own
// shell, not from its winding), so that a scan exported inside out or with a
// reversed patch is judged as the model it is; each run prints what it left
// out of the judgement and why.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <numeric>
#include <string>
#include <tuple>
#include <unordered_map>

#include "bvmesh/Matrix3.h"
#include "bvmesh/Matrix4.h"
#include "bvmesh/Math.h"
#include "bvmesh/Simple3DObject.h"
#include "support/MachinedParts.h"
#include "support/PostClearance.h"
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
        findSides();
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

    // The face's normal as it truly looks, out of its shell (not normalised).
    Vector3 outward(size_t t) const
    {
        const Vector3 n = (corner(t, 1) - corner(t, 0)).crossProduct(corner(t, 2) - corner(t, 0));
        return m_side[t] > 0 ? n : -n;
    }
    bool looksUp(size_t t) const { return outward(t).z > 0; }

    // Inside by the faces' sides, shell by shell: p lies inside a shell when
    // the shell's nearest face above p looks up and its nearest face below
    // looks down. Parity alone would take a line through a scan's opening, or
    // through overlapping shells, as passing in and out of the model.
    bool inside(const Vector3& p) const
    {
        struct Nearest {
            double above = 1e18, below = -1e18;
            uint32_t aboveFace = 0, belowFace = 0;
        };
        std::map<uint32_t, Nearest> byShell;
        for (const Hit& h : faceHits(p.x + 1.37e-5, p.y + 2.71e-5)) {
            Nearest& n = byShell[m_shell[h.face]];
            if (h.z > p.z && h.z < n.above) {
                n.above = h.z;
                n.aboveFace = h.face;
            } else if (h.z <= p.z && h.z > n.below) {
                n.below = h.z;
                n.belowFace = h.face;
            }
        }
        for (const auto& entry : byShell) {
            const Nearest& n = entry.second;
            if (n.above < 1e17 && n.below > -1e17 && looksUp(n.aboveFace) && !looksUp(n.belowFace))
                return true;
        }
        return false;
    }

    // Faces taken against their winding; shells; the share of the rays'
    // votes (by area) that went against the side their shell took.
    size_t facesAgainstWinding() const { return static_cast<size_t>(std::count(m_side.begin(), m_side.end(), -1)); }
    size_t shells() const { return m_shells; }
    double dissent() const { return m_dissent; }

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

    // Whether the room under p is the model's material: the first face
    // below p (beyond p's own) looks down, or the point just under p lies
    // inside some shell by the faces' sides (a shell nested in another, as
    // the teeth in a scan's head, puts an upward face between p and the
    // outer shell's underside). p's face then lies inside another part of
    // the model and nothing can stand under it.
    bool buried(const Vector3& p) const
    {
        double best = -1e18, normalZ = 0;
        for (const Hit& h : faceHits(p.x + 1.37e-5, p.y + 2.71e-5)) {
            if (h.z < p.z - 0.002 && h.z > best) {
                best = h.z;
                normalZ = outward(h.face).z;
            }
        }
        return (best > -1e17 && normalZ < 0) || inside(Vector3(p.x, p.y, p.z - 0.002f));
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
    // Each face's true side. The faces are made consistent across their
    // shared edges (by position: an edge of two faces joins them, one of
    // three or more joins none); each shell so found then takes the side the
    // rays through its faces vote for: besides the face itself, the vertical
    // line through a face's centre crosses a shell that is closed there an
    // odd number of times, and the half of the line that crosses it an even
    // number of times starts outside. A line leaving through an opening may
    // miscount, so a single face's ray decides nothing alone.
    void findSides()
    {
        std::map<std::tuple<float, float, float>, uint32_t> weld;
        std::vector<uint32_t> at(m_v.size());
        for (size_t i = 0; i < m_v.size(); ++i)
            at[i] = weld.emplace(std::make_tuple(m_v[i].x, m_v[i].y, m_v[i].z), static_cast<uint32_t>(i)).first->second;
        std::map<std::pair<uint32_t, uint32_t>, std::vector<uint32_t>> edgeFaces;
        for (size_t t = 0; t < faces(); ++t)
            for (int k = 0; k < 3; ++k) {
                const uint32_t a = at[m_f[3 * t + k]], b = at[m_f[3 * t + (k + 1) % 3]];
                if (a != b)
                    edgeFaces[{std::min(a, b), std::max(a, b)}].push_back(static_cast<uint32_t>(t));
            }
        // Whether face t runs from a to b.
        const auto runs = [&](uint32_t t, uint32_t a, uint32_t b) {
            for (int k = 0; k < 3; ++k)
                if (at[m_f[3 * t + k]] == a && at[m_f[3 * t + (k + 1) % 3]] == b)
                    return true;
            return false;
        };
        std::vector<int8_t> frame(faces(), 0); // 1: as given in the shell's frame, -1: against it
        m_shell.assign(faces(), 0);
        std::vector<double> vote, votes; // per shell: for the frame minus against it; all votes
        for (size_t seed = 0; seed < faces(); ++seed) {
            if (frame[seed] != 0)
                continue;
            const uint32_t shell = static_cast<uint32_t>(vote.size());
            vote.push_back(0);
            votes.push_back(0);
            frame[seed] = 1;
            m_shell[seed] = shell;
            std::vector<uint32_t> todo{static_cast<uint32_t>(seed)};
            while (!todo.empty()) {
                const uint32_t t = todo.back();
                todo.pop_back();
                for (int k = 0; k < 3; ++k) {
                    const uint32_t a = at[m_f[3 * t + k]], b = at[m_f[3 * t + (k + 1) % 3]];
                    if (a == b)
                        continue;
                    const auto& pair = edgeFaces[{std::min(a, b), std::max(a, b)}];
                    if (pair.size() != 2)
                        continue;
                    const uint32_t u = pair[0] == t ? pair[1] : pair[0];
                    if (frame[u] != 0)
                        continue;
                    // Faces agree when they run along their edge in opposite directions.
                    frame[u] = static_cast<int8_t>(runs(u, a, b) ? -frame[t] : frame[t]);
                    m_shell[u] = shell;
                    todo.push_back(u);
                }
            }
        }
        for (size_t t = 0; t < faces(); ++t) {
            const Vector3 n = (corner(t, 1) - corner(t, 0)).crossProduct(corner(t, 2) - corner(t, 0));
            if (std::fabs(n.z) < 1e-3f * n.length())
                continue;
            const Vector3 c = (corner(t, 0) + corner(t, 1) + corner(t, 2)) * (1.0f / 3.0f);
            int up = 0, down = 0;
            for (const Hit& h : faceHits(c.x + 1.37e-5, c.y + 2.71e-5))
                if (h.face != t && m_shell[h.face] == m_shell[t])
                    (h.z > c.z ? up : down) += 1;
            if ((up + down) % 2 == 0)
                continue;
            const int givenLooksOut = ((n.z > 0 ? up : down) % 2 == 0) ? 1 : -1;
            const double area = 0.5 * n.length();
            vote[m_shell[t]] += givenLooksOut * frame[t] * area;
            votes[m_shell[t]] += area;
        }
        m_side.resize(faces());
        for (size_t t = 0; t < faces(); ++t)
            m_side[t] = static_cast<int8_t>(vote[m_shell[t]] >= 0 ? frame[t] : -frame[t]);
        double against = 0, all = 0;
        for (size_t k = 0; k < vote.size(); ++k) {
            against += 0.5 * (votes[k] - std::fabs(vote[k]));
            all += votes[k];
        }
        m_dissent = all > 0 ? against / all : 0;
        m_shells = vote.size();
    }

    static constexpr float kCell = 0.5f;
    int cx(double x) const { return std::clamp(static_cast<int>((x - m_lo.x) / kCell), 0, m_nx - 1); }
    int cy(double y) const { return std::clamp(static_cast<int>((y - m_lo.y) / kCell), 0, m_ny - 1); }

    std::vector<Vector3> m_v;
    std::vector<uint32_t> m_f;
    Vector3 m_lo, m_hi;
    int m_nx = 1, m_ny = 1;
    std::vector<std::vector<uint32_t>> m_cells;
    std::vector<uint32_t> m_shell;
    std::vector<int8_t> m_side; // 1: the winding looks out of the shell, -1: into it
    double m_dissent = 0;
    size_t m_shells = 0;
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
            "on a face inside another part of the model (the room below is the model's)"};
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
        const Vector3 cr = solid.outward(t);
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

// Normals from the winding, as a loader gives them, and the box.
support::ModelInfo plateOf(const std::shared_ptr<bvmesh::Mesh>& mesh)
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
    return support_test::modelInfoOf(mesh);
}

// Runs one style on one model and checks every property.
void checkStyle(const std::string& name, const Solid& solid, const support::ModelInfo& info, const Style& style)
{
    std::vector<std::string> problems;
    const auto problem = [&problems](const std::string& text) { problems.push_back(text); };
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
    double largest = 0, unheld = 0, farthest = 0;
    for (const Gap& gap : unheldPatches(solid, contacts, style, p, reach, left)) {
        largest = std::max(largest, gap.area);
        if (gap.area >= 1.0) {
            unheld += gap.area;
            farthest = std::max(farthest, gap.worst);
            problem("overhang patch of " + std::to_string(gap.area) + " mm² without a contact; its farthest point (" +
                    std::to_string(gap.at.x) + " " + std::to_string(gap.at.y) + " " + std::to_string(gap.at.z) +
                    ") is " + std::to_string(gap.worst) + " mm from the nearest");
        }
    }
    // A tip stands on the surface: within 0.2 mm of a face.
    int offSurface = 0;
    double worstTip = 0;
    for (const Vector3& c : contacts) {
        const double d = solid.surfaceDistance(c, 1.0);
        worstTip = std::max(worstTip, d);
        if (d > 0.2 && offSurface++ < 5)
            problem("contact tip " + std::to_string(d) + " mm from the surface at " + std::to_string(c.x) + " " +
                    std::to_string(c.y) + " " + std::to_string(c.z));
    }
    std::string where;
    const int crossed = crossings(solid, out[0], where);
    if (crossed > 0)
        problem(std::to_string(crossed) + " support points inside the model, the first at " + where);
    // A support standing on the model stands on one of its faces, not on
    // air where a section closed an opening across.
    int feet = 0, airborne = 0;
    for (const auto& s : out[0])
        if (s->data.onModel && !s->data.path.empty()) {
            ++feet;
            const Vector3 foot = s->data.path.back();
            const double gap = solid.surfaceDistance(foot, 1.0);
            if (gap > 0.3 && airborne++ < 5)
                problem("foot " + std::to_string(gap) + " mm from the nearest face at " + std::to_string(foot.x) + " " +
                        std::to_string(foot.y) + " " + std::to_string(foot.z));
        }
    std::printf("%s (%zu triangles, %zu shells, %zu openings, %zu faces taken against their winding, %.1f %% of the "
                "rays against their shell's side), %s: %zu contacts, %d left without a support, %d feet on the model, tips at most %.3f mm off "
                "the surface, largest unheld patch %.2f mm², unheld in patches of 1 mm² or more %.2f mm², farthest "
                "%.2f mm from a contact, %d support points inside%s\n",
                name.c_str(), solid.faces(), solid.shells(), solid.openings(), solid.facesAgainstWinding(), 100 * solid.dissent(),
                style.name, contacts.size(), g.leftContacts(), feet, worstTip, largest, unheld, farthest, crossed,
                left.describe().c_str());
    for (const std::string& text : problems)
        ADD_FAILURE() << name << ", " << style.name << ": " << text;
}

// Every style on one model.
void checkModel(const std::string& name, const std::shared_ptr<bvmesh::Mesh>& mesh)
{
    const support::ModelInfo info = plateOf(mesh);
    const Solid solid(mesh->vertices(), mesh->indices());
    for (const Style& style : kStyles)
        checkStyle(name, solid, info, style);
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

// How a scan lies on the plate.
enum class Pose { Stored, UpsideDown, Tilted };

// A scan converted as the support benchmark converts it: y up turned to z
// up, `height` mm tall, lifted 3 mm; turned over, or tilted by 35° about the
// x axis, when asked.
std::shared_ptr<bvmesh::Mesh> scan(const std::string& file, float height, Pose pose)
{
    auto mesh = support_test::readModel(file);
    if (!mesh)
        return nullptr;
    const float tilt = 35.0f * static_cast<float>(kPi) / 180.0f;
    float lo = 1e9f, hi = -1e9f;
    for (Vector3& v : mesh->vertices()) {
        const Vector3 up = v;
        v = pose == Pose::Stored     ? up
            : pose == Pose::UpsideDown ? Vector3(up.x, -up.y, -up.z)
                                       : Vector3(up.x, up.y * std::cos(tilt) - up.z * std::sin(tilt),
                                                 up.y * std::sin(tilt) + up.z * std::cos(tilt));
        lo = std::min(lo, v.z);
        hi = std::max(hi, v.z);
    }
    const float k = height / (hi - lo);
    for (Vector3& v : mesh->vertices())
        v = Vector3(v.x * k + 40.0f, v.y * k + 40.0f, (v.z - lo) * k + 3.0f);
    return mesh;
}

// Faults of a scan's export, judged as the model it is.
enum class Fault { None, InsideOut, ReversedPatch };

// Wholly inside out, or the faces of the lower quarter's one half reversed.
void giveFault(bvmesh::Mesh& mesh, Fault fault)
{
    if (fault == Fault::None)
        return;
    const bvmesh::AABB box = mesh.getAABB();
    auto& f = mesh.indices();
    const auto& v = mesh.vertices();
    for (size_t i = 0; i + 2 < f.size(); i += 3) {
        const Vector3 c = (v[f[i]] + v[f[i + 1]] + v[f[i + 2]]) * (1.0f / 3.0f);
        if (fault == Fault::InsideOut || (c.z < box.min.z + 0.25f * (box.max.z - box.min.z) &&
                                          c.x < 0.5f * (box.min.x + box.max.x)))
            std::swap(f[i + 1], f[i + 2]);
    }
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

// One scan in one pose at one height, one style: one test case each, so
// that they run side by side.
struct ScanCase {
    const char* file;
    float height;
    Pose pose;
    int style;
    Fault fault;
};

std::string caseName(const ScanCase& c)
{
    std::string name = c.file;
    name = name.substr(0, name.find('.'));
    name += c.fault == Fault::InsideOut ? "_inside_out" : c.fault == Fault::ReversedPatch ? "_reversed_patch" : "";
    name += c.pose == Pose::UpsideDown ? "_upside_down" : c.pose == Pose::Tilted ? "_tilted" : "";
    name += "_" + std::to_string(static_cast<int>(c.height)) + "mm_";
    name += kStyles[c.style].exteriorOnly ? "exterior_only" : kStyles[c.style].bottomOnly ? "bottom_only" : "on_model";
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
}

class OverhangsHeldOnScans : public testing::TestWithParam<ScanCase> {};

TEST_P(OverhangsHeldOnScans, EveryStyle)
{
    // The models folder lies beside the project's folder.
    const ScanCase& c = GetParam();
    const std::string path = support_test::sharedModel(c.file);
    if (path.empty())
        GTEST_SKIP() << "the scan " << c.file << " in ../shared/models is not there";
    auto mesh = scan(path, c.height, c.pose);
    ASSERT_TRUE(mesh) << path;
    mesh->updateBoundingBox();
    giveFault(*mesh, c.fault);
    const support::ModelInfo info = plateOf(mesh);
    const Solid solid(mesh->vertices(), mesh->indices());
    const std::string name = caseName(c);
    checkStyle(name, solid, info, kStyles[c.style]);
}

std::vector<ScanCase> scanCases()
{
    std::vector<ScanCase> cases;
    for (const char* file : {"spot.obj", "stanford-bunny.obj", "beast.obj", "ogre.obj", "beetle-alt.obj"})
        for (Pose pose : {Pose::Stored, Pose::UpsideDown, Pose::Tilted})
            for (float height : {30.0f, 60.0f, 120.0f})
                for (int style = 0; style < 3; ++style)
                    cases.push_back({file, height, pose, style, Fault::None});
    // Upside down and tall, the ogre's underside has faces of shells nested
    // in its head (teeth, eyes): the room under them is the head's own
    // material, and their overhang has to be held from a point beside them.
    cases.push_back({"ogre.obj", 200.0f, Pose::UpsideDown, 0, Fault::None});
    // Exported wrongly: the supports and the judgement both take the faces
    // by their true side.
    for (int style = 0; style < 3; ++style) {
        cases.push_back({"spot.obj", 60.0f, Pose::Stored, style, Fault::InsideOut});
        cases.push_back({"stanford-bunny.obj", 60.0f, Pose::Stored, style, Fault::ReversedPatch});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Scans, OverhangsHeldOnScans, testing::ValuesIn(scanCases()),
                         [](const testing::TestParamInfo<ScanCase>& info) { return caseName(info.param); });

// A machined part as a CAD program exports it: slots 2.8 mm wide (their roofs
// overhang), pockets, steps and chamfers, cut into long thin triangles;
// upright and upside down, 60 and 120 mm long, every style.
struct PartCase {
    float length;
    bool upsideDown;
    int style;
};

class OverhangsHeldOnMachinedParts : public testing::TestWithParam<PartCase> {};

TEST_P(OverhangsHeldOnMachinedParts, EveryStyle)
{
    const PartCase& c = GetParam();
    auto mesh = support_test::makeMachinedPart(c.length, c.upsideDown);
    const support::ModelInfo info = plateOf(mesh);
    const Solid solid(mesh->vertices(), mesh->indices());
    checkStyle("machined part", solid, info, kStyles[c.style]);
}

std::vector<PartCase> partCases()
{
    std::vector<PartCase> cases;
    for (float length : {60.0f, 120.0f})
        for (bool upsideDown : {false, true})
            for (int style = 0; style < 3; ++style)
                cases.push_back({length, upsideDown, style});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Parts, OverhangsHeldOnMachinedParts, testing::ValuesIn(partCases()),
                         [](const testing::TestParamInfo<PartCase>& info) {
                             const PartCase& c = info.param;
                             std::string name = "machined_";
                             name += c.upsideDown ? "upside_down_" : "";
                             name += std::to_string(static_cast<int>(c.length)) + "mm_";
                             name += kStyles[c.style].exteriorOnly ? "exterior_only"
                                     : kStyles[c.style].bottomOnly ? "bottom_only"
                                                                   : "on_model";
                             return name;
                         });
