// The side each shell of a mesh looks out of.

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

#include "bvmesh/MeshTopology.h"

namespace bvmesh {

namespace {

struct P3 {
    double x, y, z;
};

P3 at(const Vector3& v)
{
    return {v.x, v.y, v.z};
}

P3 operator-(const P3& a, const P3& b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

P3 cross(const P3& a, const P3& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

double dot(const P3& a, const P3& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

double length(const P3& a)
{
    return std::sqrt(dot(a, a));
}

struct F3 {
    float x, y, z;
};

constexpr float kFar = std::numeric_limits<float>::infinity();

// One record per shell, a loose triangle being a shell of its own: kept
// small, and the list sized once from the count the walk finds.
struct Shell {
    double agreeing = 0; // area whose given winding is the shell's first-face frame
    double opposing = 0; // area given against that frame
    double volume = 0;   // in the frame, openings closed, relative to the first face's first corner
    // The box, in the vertices' own precision, which holds it exactly.
    F3 lo{kFar, kFar, kFar}, hi{-kFar, -kFar, -kFar};
    // Faces with area from above whose centres are tried for lying inside
    // other shells: the first such face, the lowest, the highest.
    uint32_t samples[3] = {0, 0, 0};
    uint32_t first = 0; // the shell's first face, in face order
    // The closed shells of clear volume that hold every sample (each once).
    uint32_t depth = 0;
    int container = -1; // the smallest of those
    bool closed = true;
    bool sampled = false;
    bool turn = false;

    bool majorityOpposes() const { return opposing > agreeing; }
    // Whether the volume is clear enough to tell the inside: a closed shell
    // of any thickness, an open one only when its openings leave a body.
    bool clearVolume() const
    {
        const double area = agreeing + opposing;
        const double scale = area * std::sqrt(area);
        return std::fabs(volume) > (closed ? 1e-9 : 0.01) * scale && scale > 0;
    }
    bool bounds() const { return closed && clearVolume(); }
};

P3 centre(const std::vector<Vector3>& v, const std::vector<uint32_t>& f, std::size_t t)
{
    const P3 a = at(v[f[3 * t]]), b = at(v[f[3 * t + 1]]), c = at(v[f[3 * t + 2]]);
    return {(a.x + b.x + c.x) / 3, (a.y + b.y + c.y) / 3, (a.z + b.z + c.z) / 3};
}

// Whether some shell's box lies within the box of a closed shell of clear
// volume other than itself along each axis: without that no shell can hold
// another (separate parts side by side), and the lines are spared. Per axis
// a sweep over the intervals sorted by their lower ends, keeping the highest
// upper end of the holders passed.
bool anyBoxNests(const std::vector<Shell>& shells)
{
    struct Interval {
        double lo, hi;
        uint32_t shell;
        bool holder;
    };
    std::vector<Interval> list;
    for (int axis = 0; axis < 3; ++axis) {
        list.clear();
        for (std::size_t s = 0; s < shells.size(); ++s) {
            const Shell& shell = shells[s];
            if (!shell.sampled && !shell.bounds())
                continue;
            const double lo = axis == 0 ? shell.lo.x : axis == 1 ? shell.lo.y : shell.lo.z;
            const double hi = axis == 0 ? shell.hi.x : axis == 1 ? shell.hi.y : shell.hi.z;
            list.push_back({lo, hi, static_cast<uint32_t>(s), shell.bounds()});
        }
        // At one lower end, holders first and the wider first.
        std::sort(list.begin(), list.end(), [](const Interval& a, const Interval& b) {
            if (a.lo != b.lo)
                return a.lo < b.lo;
            return a.holder != b.holder ? a.holder : a.hi > b.hi;
        });
        double highest = -1e300; // of the holders before this one
        bool nests = false;
        for (const Interval& i : list) {
            if (shells[i.shell].sampled && highest >= i.hi) {
                nests = true;
                break;
            }
            if (i.holder)
                highest = std::max(highest, i.hi);
        }
        if (!nests)
            return false;
    }
    return true;
}

// For each shell, the closed shells of clear volume that hold it: those that
// hold each of its samples, by the parity of their crossings above it on the
// vertical line through the sample. The sample's own face is on that line,
// and a crossing at its height counts as above it when the line moved by
// (ε, ε²) meets it first, the order the lines give: a shell touching another
// is read the same way from every sample. A shell holding some samples and
// not others crosses it and does not count. The holders are read off the
// lines themselves, so a scan of thousands of small shells costs three lines
// per shell, not a comparison per pair.
void findDepths(const std::vector<Vector3>& vertices, const std::vector<uint32_t>& indices,
                const std::vector<uint32_t>& shellOf, const std::vector<uint8_t>& flip, std::vector<Shell>& shells)
{
    if (shells.size() < 2 || !anyBoxNests(shells))
        return;
    std::vector<double> points(3 * vertices.size());
    for (std::size_t i = 0; i < vertices.size(); ++i) {
        points[3 * i] = vertices[i].x;
        points[3 * i + 1] = vertices[i].y;
        points[3 * i + 2] = vertices[i].z;
    }
    // Only faces of bounding shells can hold anything; the samples' own
    // faces are found on the lines too.
    const std::size_t n = indices.size() / 3;
    std::vector<uint8_t> keep(n, 0);
    for (std::size_t t = 0; t < n; ++t)
        keep[t] = shellOf[t] != MeshEdges::none && shells[shellOf[t]].bounds();
    for (const Shell& shell : shells)
        if (shell.sampled)
            for (uint32_t t : shell.samples)
                keep[t] = 1;
    std::vector<uint32_t> faces(indices.begin(), indices.begin() + 3 * n);
    for (std::size_t t = 0; t < n; ++t)
        if (!keep[t])
            faces[3 * t] = faces[3 * t + 1] = faces[3 * t + 2] = MeshEdges::none; // left out
    const VerticalLines lines(std::move(points), std::move(faces));
    std::vector<uint8_t> parity(shells.size(), 0);
    std::vector<uint32_t> touched, held, odd;
    std::vector<VerticalLines::Crossing> hits;
    for (std::size_t s = 0; s < shells.size(); ++s) {
        Shell& in = shells[s];
        if (!in.sampled)
            continue;
        held.clear();
        for (std::size_t k = 0; k < 3; ++k) {
            const uint32_t face = in.samples[k];
            const P3 p = centre(vertices, indices, face);
            lines.crossings(p.x, p.y, hits);
            const auto own = std::find_if(hits.begin(), hits.end(),
                                          [face](const VerticalLines::Crossing& h) { return h.face == face; });
            // A face lying in the sample's own plane (a part resting on a
            // cavity's floor) is above the sample when the sample's shell
            // looks up there: the point is taken a hair inside its shell.
            double ownX = 0, ownY = 0;
            bool ownLooksUp = false;
            if (own != hits.end()) {
                lines.slope(face, ownX, ownY);
                ownLooksUp = own->up != (flip[face] != 0) != (in.volume < 0);
            }
            touched.clear();
            for (auto hit = hits.begin(); hit != hits.end(); ++hit) {
                bool above;
                if (own == hits.end()) {
                    above = hit->z > p.z; // rounding at a sliver: by height alone
                } else if (hit == own) {
                    continue;
                } else if (hit->z != own->z) {
                    above = hit->z > own->z;
                } else {
                    double dx, dy;
                    lines.slope(hit->face, dx, dy);
                    above = dx == ownX && dy == ownY ? ownLooksUp : hit < own;
                }
                if (!above) {
                    if (hit->z < (own == hits.end() ? p.z : own->z))
                        break; // highest first
                    continue;
                }
                const uint32_t c = shellOf[hit->face];
                if (c == s || !shells[c].bounds())
                    continue;
                parity[c] ^= 1;
                touched.push_back(c);
            }
            odd.clear();
            for (uint32_t c : touched)
                if (parity[c]) {
                    parity[c] = 0; // each shell once
                    odd.push_back(c);
                }
            for (uint32_t c : touched)
                parity[c] = 0;
            if (k == 0) {
                for (uint32_t c : odd) {
                    const Shell& out = shells[c];
                    if (std::fabs(out.volume) > std::fabs(in.volume) && in.lo.x >= out.lo.x && in.lo.y >= out.lo.y &&
                        in.lo.z >= out.lo.z && in.hi.x <= out.hi.x && in.hi.y <= out.hi.y && in.hi.z <= out.hi.z)
                        held.push_back(c);
                }
            } else {
                held.erase(std::remove_if(held.begin(), held.end(),
                                          [&odd](uint32_t c) { return std::find(odd.begin(), odd.end(), c) == odd.end(); }),
                           held.end());
            }
            if (held.empty())
                break;
        }
        in.depth = static_cast<uint32_t>(held.size());
        for (uint32_t c : held)
            if (in.container < 0 ||
                std::fabs(shells[c].volume) < std::fabs(shells[static_cast<std::size_t>(in.container)].volume))
                in.container = static_cast<int>(c);
    }
}

} // namespace

ShellOrientation orientOutward(const std::vector<Vector3>& vertices, const std::vector<uint32_t>& indices,
                               const MeshEdges& edges, const std::function<void(double)>& done)
{
    const auto tell = [&done](double share) {
        if (done)
            done(share);
    };
    const std::size_t n = indices.size() / 3;
    const auto valid = [&](std::size_t t) { return t < edges.faceValid.size() && edges.faceValid[t]; };

    // Each shell's faces made consistent across their edges of two faces,
    // relative to the shell's first face (`flip` 1: reversed against the
    // given winding).
    const uint32_t none = MeshEdges::none;
    std::vector<uint32_t> shellOf(n, none);
    std::vector<uint8_t> flip(n, 0);
    uint32_t shellCount = 0;
    std::size_t twisted = 0;
    {
        std::vector<uint32_t> queue;
        queue.reserve(n);
        for (std::size_t seed = 0; seed < n; ++seed) {
            if (!valid(seed) || shellOf[seed] != none)
                continue;
            const uint32_t s = shellCount++;
            shellOf[seed] = s;
            queue.clear();
            queue.push_back(static_cast<uint32_t>(seed));
            for (std::size_t q = 0; q < queue.size(); ++q) {
                const std::size_t t = queue[q];
                for (uint32_t h = static_cast<uint32_t>(3 * t); h < 3 * t + 3; ++h) {
                    const uint32_t g = edges.partner(h);
                    if (g == none)
                        continue;
                    const std::size_t other = g / 3;
                    // Two faces agree when they run along their edge in
                    // opposite directions.
                    const uint8_t wanted = flip[t] ^ static_cast<uint8_t>(edges.upward[h] == edges.upward[g]);
                    if (shellOf[other] == none) {
                        shellOf[other] = s;
                        flip[other] = wanted;
                        queue.push_back(static_cast<uint32_t>(other));
                    } else if (flip[other] != wanted && h < g) {
                        ++twisted;
                    }
                }
            }
        }
    }
    // The records made once the shells are counted. Shells are numbered in
    // the order of their seeds, each the lowest face of its shell, so the
    // first faces appear in face order.
    std::vector<Shell> shells(shellCount);
    for (uint32_t t = 0, next = 0; t < n && next < shellCount; ++t)
        if (shellOf[t] == next)
            shells[next++].first = t;
    const auto originOf = [&](const Shell& s) { return at(vertices[indices[3 * std::size_t{s.first}]]); };

    tell(0.4);
    // Areas, volumes (relative to a point of the shell, in double, so that a
    // shell far from the origin loses no digits) and boxes.
    for (std::size_t t = 0; t < n; ++t) {
        if (!valid(t))
            continue;
        Shell& s = shells[shellOf[t]];
        const P3 a = at(vertices[indices[3 * t]]), b = at(vertices[indices[3 * t + 1]]),
                 c = at(vertices[indices[3 * t + 2]]);
        const P3 origin = originOf(s);
        for (std::size_t k = 0; k < 3; ++k) {
            const Vector3& p = vertices[indices[3 * t + k]];
            s.lo = {std::min(s.lo.x, p.x), std::min(s.lo.y, p.y), std::min(s.lo.z, p.z)};
            s.hi = {std::max(s.hi.x, p.x), std::max(s.hi.y, p.y), std::max(s.hi.z, p.z)};
        }
        const double area = 0.5 * length(cross(b - a, c - a));
        const double sign = flip[t] ? -1.0 : 1.0;
        (flip[t] ? s.opposing : s.agreeing) += area;
        s.volume += sign * dot(a - origin, cross(b - origin, c - origin)) / 6.0;
        // Samples need area from above: a vertical line through an upright
        // face's centre does not cross it.
        if (cross(b - a, c - a).z == 0)
            continue;
        // Heights compared as three times the centre's.
        const auto height = [&](std::size_t f) {
            return double(vertices[indices[3 * f]].z) + double(vertices[indices[3 * f + 1]].z) +
                   double(vertices[indices[3 * f + 2]].z);
        };
        if (!s.sampled) {
            std::fill(std::begin(s.samples), std::end(s.samples), static_cast<uint32_t>(t));
            s.sampled = true;
            continue;
        }
        const double z = height(t);
        if (z < height(s.samples[1]))
            s.samples[1] = static_cast<uint32_t>(t);
        if (z > height(s.samples[2]))
            s.samples[2] = static_cast<uint32_t>(t);
    }

    // Openings: each rim, found by joining its edges at their vertices, is
    // closed by a fan from its centre, so that a scan open at its base still
    // encloses its body. An edge of three faces or more joins none of them
    // and counts as rim.
    const auto onRim = [&edges, none](uint32_t h) { return edges.edgeOf[h] != none && edges.uses(edges.edgeOf[h]) != 2; };
    std::size_t rimCount = 0;
    for (uint32_t h = 0; h < 3 * n; ++h)
        rimCount += onRim(h);
    std::vector<uint32_t> rim;
    rim.reserve(rimCount);
    for (uint32_t h = 0; h < 3 * n; ++h)
        if (onRim(h)) {
            rim.push_back(h);
            shells[shellOf[h / 3]].closed = false;
        }
    if (!rim.empty()) {
        std::vector<uint32_t> root(vertices.size());
        std::iota(root.begin(), root.end(), 0u);
        const auto find = [&root](uint32_t x) {
            while (root[x] != x)
                x = root[x] = root[root[x]];
            return x;
        };
        for (uint32_t h : rim)
            root[find(edges.from(h))] = find(edges.to(h));
        // The rims numbered, so that their sums take a record per rim, not
        // per vertex (a soup of loose triangles has three vertices a rim).
        std::vector<uint32_t> rimOf(vertices.size(), none);
        uint32_t rims = 0;
        for (uint32_t h : rim)
            for (uint32_t end : {edges.from(h), edges.to(h)}) {
                uint32_t& r = rimOf[find(end)];
                if (r == none)
                    r = rims++;
            }
        std::vector<P3> sum(rims, P3{0, 0, 0});
        std::vector<uint32_t> count(rims, 0);
        for (uint32_t h : rim)
            for (uint32_t end : {edges.from(h), edges.to(h)}) {
                const P3 p = at(vertices[end]);
                const uint32_t r = rimOf[find(end)];
                P3& total = sum[r];
                total = {total.x + p.x, total.y + p.y, total.z + p.z};
                ++count[r];
            }
        for (uint32_t h : rim) {
            const std::size_t t = h / 3;
            Shell& s = shells[shellOf[t]];
            const uint32_t r = rimOf[find(edges.from(h))];
            const P3 m{sum[r].x / count[r], sum[r].y / count[r], sum[r].z / count[r]};
            P3 a = at(vertices[edges.from(h)]), b = at(vertices[edges.to(h)]);
            if (flip[t])
                std::swap(a, b);
            // The fan's triangle runs along the rim against the face.
            const P3 origin = originOf(s);
            s.volume += dot(b - origin, cross(a - origin, m - origin)) / 6.0;
        }
    }

    tell(0.7);
    // A closed shell looks out at an even depth (held by an even number of
    // other closed shells) and in at an odd one: a hollow part's cavity looks
    // into the cavity, a part captive in it out again, whatever the sides
    // given to any of them. An open shell has no depth of its own; held by a
    // closed one, it keeps the side it was given towards its container.
    findDepths(vertices, indices, shellOf, flip, shells);
    ShellOrientation result;
    for (Shell& shell : shells)
        if (shell.bounds())
            shell.turn = (shell.volume < 0) != (shell.depth % 2 == 1);
    for (Shell& shell : shells) {
        if (shell.bounds())
            continue;
        if (shell.container >= 0) {
            const Shell& outer = shells[static_cast<std::size_t>(shell.container)];
            shell.turn = shell.majorityOpposes() != (outer.turn != outer.majorityOpposes());
        } else
            shell.turn = shell.clearVolume() ? shell.volume < 0 : shell.majorityOpposes();
    }
    for (const Shell& shell : shells)
        result.turnedShells += shell.turn != shell.majorityOpposes();

    result.turn.assign(n, 0);
    for (std::size_t t = 0; t < n; ++t)
        if (valid(t)) {
            result.turn[t] = flip[t] ^ static_cast<uint8_t>(shells[shellOf[t]].turn);
            result.turnedFaces += result.turn[t];
        }
    result.shells = shells.size();
    result.twistedEdges = twisted;
    tell(1.0);
    return result;
}

} // namespace bvmesh
