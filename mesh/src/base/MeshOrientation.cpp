// The side each shell of a mesh looks out of.

#include <algorithm>
#include <cmath>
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

struct Shell {
    double agreeing = 0; // area whose given winding is the shell's first-face frame
    double opposing = 0; // area given against that frame
    double volume = 0;   // in the frame, openings closed
    bool closed = true;
    P3 origin{0, 0, 0};
    P3 lo{1e300, 1e300, 1e300}, hi{-1e300, -1e300, -1e300};
    uint32_t samples[3] = {0, 0, 0}; // faces whose centres are tried for lying inside another shell
    double lowestCentre = 1e300, highestCentre = -1e300; // of the samples, three times the height
    int container = -1;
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
};

P3 centre(const std::vector<Vector3>& v, const std::vector<uint32_t>& f, std::size_t t)
{
    const P3 a = at(v[f[3 * t]]), b = at(v[f[3 * t + 1]]), c = at(v[f[3 * t + 2]]);
    return {(a.x + b.x + c.x) / 3, (a.y + b.y + c.y) / 3, (a.z + b.z + c.z) / 3};
}

// For each shell, the smallest closed shell of clear volume it lies inside
// (all its sample centres inside by the parity of crossings above them), or
// -1. The containers are read off the lines themselves, so a scan of
// thousands of small shells costs a line per shell, not a comparison per
// pair.
void findContainers(const std::vector<Vector3>& vertices, const std::vector<uint32_t>& indices,
                    const std::vector<uint32_t>& shellOf, std::vector<Shell>& shells)
{
    const bool anyContainer =
        std::any_of(shells.begin(), shells.end(), [](const Shell& s) { return s.closed && s.clearVolume(); });
    if (shells.size() < 2 || !anyContainer)
        return;
    std::vector<double> points(3 * vertices.size());
    for (std::size_t i = 0; i < vertices.size(); ++i) {
        points[3 * i] = vertices[i].x;
        points[3 * i + 1] = vertices[i].y;
        points[3 * i + 2] = vertices[i].z;
    }
    const VerticalLines lines(std::move(points), std::vector<uint32_t>(indices.begin(), indices.end()));
    std::vector<uint8_t> parity(shells.size(), 0);
    std::vector<uint32_t> touched, inside, odd;
    std::vector<VerticalLines::Crossing> hits;
    for (std::size_t s = 0; s < shells.size(); ++s) {
        const Shell& in = shells[s];
        inside.clear();
        for (std::size_t k = 0; k < 3; ++k) {
            const P3 p = centre(vertices, indices, in.samples[k]);
            lines.crossings(p.x, p.y, hits);
            touched.clear();
            for (const VerticalLines::Crossing& hit : hits) {
                if (hit.z <= p.z)
                    break; // highest first
                const uint32_t c = shellOf[hit.face];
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
                    if (c != s && out.closed && out.clearVolume() && std::fabs(out.volume) > std::fabs(in.volume) &&
                        in.lo.x >= out.lo.x && in.lo.y >= out.lo.y && in.lo.z >= out.lo.z && in.hi.x <= out.hi.x &&
                        in.hi.y <= out.hi.y && in.hi.z <= out.hi.z)
                        inside.push_back(c);
                }
            } else {
                inside.erase(std::remove_if(inside.begin(), inside.end(),
                                            [&odd](uint32_t c) { return std::find(odd.begin(), odd.end(), c) == odd.end(); }),
                             inside.end());
            }
            if (inside.empty())
                break;
        }
        for (uint32_t c : inside)
            if (shells[s].container < 0 ||
                std::fabs(shells[c].volume) < std::fabs(shells[static_cast<std::size_t>(shells[s].container)].volume))
                shells[s].container = static_cast<int>(c);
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
    std::vector<Shell> shells;
    std::vector<uint32_t> queue;
    queue.reserve(n);
    std::size_t twisted = 0;
    for (std::size_t seed = 0; seed < n; ++seed) {
        if (!valid(seed) || shellOf[seed] != none)
            continue;
        const uint32_t s = static_cast<uint32_t>(shells.size());
        shells.emplace_back();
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
                // Two faces agree when they run along their edge in opposite
                // directions.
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

    tell(0.4);
    // Areas, volumes (relative to a point of the shell, in double, so that a
    // shell far from the origin loses no digits) and boxes.
    for (std::size_t t = 0; t < n; ++t) {
        if (!valid(t))
            continue;
        Shell& s = shells[shellOf[t]];
        const P3 a = at(vertices[indices[3 * t]]), b = at(vertices[indices[3 * t + 1]]),
                 c = at(vertices[indices[3 * t + 2]]);
        if (s.lo.x > s.hi.x) {
            s.origin = a;
            std::fill(std::begin(s.samples), std::end(s.samples), static_cast<uint32_t>(t));
        }
        for (const P3& p : {a, b, c}) {
            s.lo = {std::min(s.lo.x, p.x), std::min(s.lo.y, p.y), std::min(s.lo.z, p.z)};
            s.hi = {std::max(s.hi.x, p.x), std::max(s.hi.y, p.y), std::max(s.hi.z, p.z)};
        }
        const double area = 0.5 * length(cross(b - a, c - a));
        const double sign = flip[t] ? -1.0 : 1.0;
        (flip[t] ? s.opposing : s.agreeing) += area;
        s.volume += sign * dot(a - s.origin, cross(b - s.origin, c - s.origin)) / 6.0;
        const double z = a.z + b.z + c.z;
        if (z < s.lowestCentre) {
            s.lowestCentre = z;
            s.samples[1] = static_cast<uint32_t>(t);
        }
        if (z > s.highestCentre) {
            s.highestCentre = z;
            s.samples[2] = static_cast<uint32_t>(t);
        }
    }

    // Openings: each rim, found by joining its edges at their vertices, is
    // closed by a fan from its centre, so that a scan open at its base still
    // encloses its body. An edge of three faces or more joins none of them
    // and counts as rim.
    std::vector<uint32_t> rim;
    for (uint32_t h = 0; h < 3 * n; ++h)
        if (edges.edgeOf[h] != none && edges.uses(edges.edgeOf[h]) != 2) {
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
        std::vector<P3> sum(vertices.size(), P3{0, 0, 0});
        std::vector<uint32_t> count(vertices.size(), 0);
        for (uint32_t h : rim)
            for (uint32_t end : {edges.from(h), edges.to(h)}) {
                const P3 p = at(vertices[end]);
                P3& total = sum[find(end)];
                total = {total.x + p.x, total.y + p.y, total.z + p.z};
                ++count[find(end)];
            }
        for (uint32_t h : rim) {
            const std::size_t t = h / 3;
            Shell& s = shells[shellOf[t]];
            const uint32_t r = find(edges.from(h));
            const P3 m{sum[r].x / count[r], sum[r].y / count[r], sum[r].z / count[r]};
            P3 a = at(vertices[edges.from(h)]), b = at(vertices[edges.to(h)]);
            if (flip[t])
                std::swap(a, b);
            // The fan's triangle runs along the rim against the face.
            s.volume += dot(b - s.origin, cross(a - s.origin, m - s.origin)) / 6.0;
        }
    }

    tell(0.7);
    // A shell inside another takes its side from its container, which only
    // tells where some shell would be turned: where every shell already
    // faces out by its own rule (the common, sound model), nothing inside
    // one can turn either, and the search along lines is spared.
    const bool anyToTurn = std::any_of(shells.begin(), shells.end(), [](const Shell& shell) {
        return shell.majorityOpposes() || (shell.clearVolume() && shell.volume < 0);
    });
    if (anyToTurn)
        findContainers(vertices, indices, shellOf, shells);
    // Containers before what they hold: a container's volume is the larger.
    std::vector<std::size_t> order(shells.size());
    std::iota(order.begin(), order.end(), 0u);
    std::sort(order.begin(), order.end(), [&shells](std::size_t a, std::size_t b) {
        return std::fabs(shells[a].volume) > std::fabs(shells[b].volume);
    });
    ShellOrientation result;
    for (std::size_t s : order) {
        Shell& shell = shells[s];
        if (shell.container >= 0) {
            const Shell& outer = shells[static_cast<std::size_t>(shell.container)];
            shell.turn = shell.majorityOpposes() != (outer.turn != outer.majorityOpposes());
        } else {
            shell.turn = shell.clearVolume() ? shell.volume < 0 : shell.majorityOpposes();
        }
        result.turnedShells += shell.turn != shell.majorityOpposes();
    }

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
