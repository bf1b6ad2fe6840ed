#include "support/ShellSides.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <mutex>
#include <numeric>

#include "bvmesh/Mesh.h"

namespace support {

namespace {

using bvmesh::Vector3;

// What a half-edge (corner k of face f is half-edge 3f + k, running to corner
// k + 1) is joined to when no single other half-edge shares its edge.
constexpr int32_t kOpen = -1;       // no other face uses the edge: an opening's rim
constexpr int32_t kCrowded = -2;    // three faces or more use it: it joins none of them
constexpr int32_t kDegenerate = -3; // both ends are one vertex, or the face is left out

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

// The faces and their vertices as the orientation reads them: `id` names a
// vertex by its position, so that an unwelded export (three vertices of its
// own per face) still has shared edges.
struct Faces {
    const std::vector<Vector3>& v;
    const std::vector<uint32_t>& f;
    std::vector<uint8_t> valid;
    std::vector<uint32_t> id;

    Faces(const std::vector<Vector3>& vertices, const std::vector<uint32_t>& indices) : v(vertices), f(indices)
    {
        const std::size_t n = f.size() / 3;
        valid.resize(n);
        for (std::size_t t = 0; t < n; ++t)
            valid[t] = f[3 * t] < v.size() && f[3 * t + 1] < v.size() && f[3 * t + 2] < v.size();
    }

    std::size_t count() const { return valid.size(); }
    // Until welded, every vertex is its own position.
    uint32_t from(std::size_t h) const { return id.empty() ? f[h] : id[f[h]]; }
    uint32_t to(std::size_t h) const { return from(h % 3 == 2 ? h - 2 : h + 1); }
    const Vector3& corner(std::size_t t, int k) const { return v[f[3 * t + static_cast<std::size_t>(k)]]; }

    // Vertices at one position take the lowest index among them.
    void weld()
    {
        id.resize(v.size());
        std::vector<uint32_t> order(v.size());
        std::iota(order.begin(), order.end(), 0u);
        const auto less = [this](uint32_t a, uint32_t b) {
            const Vector3 &p = v[a], &q = v[b];
            if (p.x != q.x)
                return p.x < q.x;
            if (p.y != q.y)
                return p.y < q.y;
            if (p.z != q.z)
                return p.z < q.z;
            return a < b;
        };
        std::sort(order.begin(), order.end(), less);
        for (std::size_t i = 0; i < order.size(); ++i) {
            const bool same = i > 0 && v[order[i]].x == v[order[i - 1]].x && v[order[i]].y == v[order[i - 1]].y &&
                              v[order[i]].z == v[order[i - 1]].z;
            id[order[i]] = same ? id[order[i - 1]] : order[i];
        }
    }
};

// The edges of the faces: each half-edge's one partner (the other face's
// half-edge along the same edge) and whether the two run the same way, that
// is whether their faces disagree.
struct Edges {
    std::vector<int32_t> partner;
    std::vector<uint8_t> sameWay;
    std::size_t open = 0; // half-edges with no single partner
};

// The half-edges are bucketed by their lower vertex (a counting sort) with
// their higher vertex beside them, so that pairing reads memory in order;
// the work is linear but for sorting the buckets of vertices of many faces.
// Fresh memory costs page faults on a large mesh: the buckets are not
// cleared before they are filled.
Edges matchEdges(const Faces& faces)
{
    const std::size_t halves = 3 * faces.count();
    const std::size_t vertices = faces.v.size();
    Edges edges;
    edges.partner.assign(halves, kDegenerate);
    edges.sameWay.assign(halves, 0);
    std::vector<uint32_t> start(vertices + 1, 0);
    const auto ends = [&faces](std::size_t h, uint32_t& a, uint32_t& b) {
        a = faces.from(h);
        b = faces.to(h);
    };
    for (std::size_t h = 0; h < halves; ++h) {
        uint32_t a, b;
        if (faces.valid[h / 3] && (ends(h, a, b), a != b))
            ++start[std::min(a, b) + 1];
    }
    std::partial_sum(start.begin(), start.end(), start.begin());
    // (higher vertex × 2 + 1 when the half-edge runs up from the lower one, half-edge)
    struct Entry {
        uint32_t key, half;
    };
    const std::unique_ptr<Entry[]> bucket(new Entry[start[vertices]]);
    {
        std::vector<uint32_t> next(start.begin(), start.end() - 1);
        for (std::size_t h = 0; h < halves; ++h) {
            uint32_t a, b;
            if (faces.valid[h / 3] && (ends(h, a, b), a != b))
                bucket[next[std::min(a, b)]++] = {2 * std::max(a, b) + (a < b ? 1u : 0u), static_cast<uint32_t>(h)};
        }
    }
    for (std::size_t a = 0; a < vertices; ++a) {
        Entry* const first = bucket.get() + start[a];
        Entry* const last = bucket.get() + start[a + 1];
        if (last - first > 8)
            std::sort(first, last, [](const Entry& x, const Entry& y) { return x.key < y.key; });
        for (Entry* i = first; i != last; ++i) {
            if (edges.partner[i->half] != kDegenerate)
                continue;
            Entry* other = last;
            int uses = 1;
            for (Entry* j = i + 1; j != last; ++j)
                if (j->key / 2 == i->key / 2) {
                    other = uses == 1 ? j : other;
                    ++uses;
                }
            if (uses == 2) {
                edges.partner[i->half] = static_cast<int32_t>(other->half);
                edges.partner[other->half] = static_cast<int32_t>(i->half);
                edges.sameWay[i->half] = edges.sameWay[other->half] = (i->key & 1) == (other->key & 1);
                continue;
            }
            for (Entry* j = i; j != last; ++j)
                if (j->key / 2 == i->key / 2)
                    edges.partner[j->half] = uses == 1 ? kOpen : kCrowded;
            edges.open += static_cast<std::size_t>(uses);
        }
    }
    return edges;
}

struct Shell {
    double agreeing = 0;  // area whose given winding is the shell's first-face frame
    double opposing = 0;  // area given against that frame
    double volume = 0;    // in the frame, openings closed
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

P3 centre(const Faces& faces, std::size_t t)
{
    const P3 a = at(faces.corner(t, 0)), b = at(faces.corner(t, 1)), c = at(faces.corner(t, 2));
    return {(a.x + b.x + c.x) / 3, (a.y + b.y + c.y) / 3, (a.z + b.z + c.z) / 3};
}

// An XY grid over the faces, for the vertical rays that tell whether a shell
// lies inside another.
class ColumnGrid {
public:
    explicit ColumnGrid(const Faces& faces) : m_faces(faces)
    {
        double lo[2] = {1e300, 1e300}, hi[2] = {-1e300, -1e300};
        std::size_t n = 0;
        for (std::size_t t = 0; t < faces.count(); ++t)
            if (faces.valid[t]) {
                ++n;
                for (int k = 0; k < 3; ++k) {
                    const Vector3& p = faces.corner(t, k);
                    lo[0] = std::min(lo[0], double(p.x));
                    lo[1] = std::min(lo[1], double(p.y));
                    hi[0] = std::max(hi[0], double(p.x));
                    hi[1] = std::max(hi[1], double(p.y));
                }
            }
        if (n == 0)
            return;
        m_x0 = lo[0];
        m_y0 = lo[1];
        const double w = std::max(hi[0] - lo[0], 1e-9), h = std::max(hi[1] - lo[1], 1e-9);
        m_cell = std::max(std::sqrt(w * h / static_cast<double>(n)) * 2.0, std::max(w, h) / 1024.0);
        m_nx = static_cast<int>(w / m_cell) + 1;
        m_ny = static_cast<int>(h / m_cell) + 1;
        m_start.assign(static_cast<std::size_t>(m_nx) * static_cast<std::size_t>(m_ny) + 1, 0);
        forEachCell([this](std::size_t, std::size_t c) { ++m_start[c + 1]; });
        std::partial_sum(m_start.begin(), m_start.end(), m_start.begin());
        m_faceIds.resize(m_start.back());
        std::vector<uint32_t> next(m_start.begin(), m_start.end() - 1);
        forEachCell([&](std::size_t t, std::size_t c) { m_faceIds[next[c]++] = static_cast<uint32_t>(t); });
    }

    // Calls `crossed(face)` for each face the vertical ray up from p meets.
    template <typename F> void rayUp(const P3& p, F crossed) const
    {
        if (m_start.empty())
            return;
        // Off the exact point, so that the ray meets no edge or vertex.
        const double x = p.x + 1.37e-6, y = p.y + 2.71e-6;
        const int i = static_cast<int>((x - m_x0) / m_cell), j = static_cast<int>((y - m_y0) / m_cell);
        if (i < 0 || j < 0 || i >= m_nx || j >= m_ny)
            return;
        const std::size_t c = static_cast<std::size_t>(j) * static_cast<std::size_t>(m_nx) + static_cast<std::size_t>(i);
        for (uint32_t s = m_start[c]; s < m_start[c + 1]; ++s) {
            const uint32_t t = m_faceIds[s];
            const P3 a = at(m_faces.corner(t, 0)), b = at(m_faces.corner(t, 1)), d = at(m_faces.corner(t, 2));
            const double det = (b.x - a.x) * (d.y - a.y) - (d.x - a.x) * (b.y - a.y);
            if (std::fabs(det) < 1e-18)
                continue;
            const double u = ((x - a.x) * (d.y - a.y) - (d.x - a.x) * (y - a.y)) / det;
            const double w = ((b.x - a.x) * (y - a.y) - (x - a.x) * (b.y - a.y)) / det;
            if (u < 0 || w < 0 || u + w > 1)
                continue;
            if (a.z + u * (b.z - a.z) + w * (d.z - a.z) > p.z)
                crossed(t);
        }
    }

private:
    template <typename F> void forEachCell(F use) const
    {
        for (std::size_t t = 0; t < m_faces.count(); ++t) {
            if (!m_faces.valid[t])
                continue;
            const Vector3 &a = m_faces.corner(t, 0), &b = m_faces.corner(t, 1), &c = m_faces.corner(t, 2);
            const int x0 = column(std::min({a.x, b.x, c.x}) - m_x0, m_nx), x1 = column(std::max({a.x, b.x, c.x}) - m_x0, m_nx);
            const int y0 = column(std::min({a.y, b.y, c.y}) - m_y0, m_ny), y1 = column(std::max({a.y, b.y, c.y}) - m_y0, m_ny);
            for (int j = y0; j <= y1; ++j)
                for (int i = x0; i <= x1; ++i)
                    use(t, static_cast<std::size_t>(j) * static_cast<std::size_t>(m_nx) + static_cast<std::size_t>(i));
        }
    }
    int column(double offset, int count) const
    {
        return std::clamp(static_cast<int>(offset / m_cell), 0, count - 1);
    }

    const Faces& m_faces;
    double m_x0 = 0, m_y0 = 0, m_cell = 1;
    int m_nx = 0, m_ny = 0;
    std::vector<uint32_t> m_start;
    std::vector<uint32_t> m_faceIds;
};

// For each shell, the smallest closed shell of clear volume it lies inside
// (all its sample centres inside by the parity of crossings), or -1. The
// containers are read off the rays themselves, so a scan of thousands of
// small shells costs a ray per shell, not a comparison per pair.
void findContainers(const Faces& faces, const std::vector<int32_t>& shellOf, std::vector<Shell>& shells)
{
    const bool anyContainer = std::any_of(shells.begin(), shells.end(),
                                          [](const Shell& s) { return s.closed && s.clearVolume(); });
    if (shells.size() < 2 || !anyContainer)
        return;
    const ColumnGrid grid(faces);
    std::vector<uint8_t> parity(shells.size(), 0);
    std::vector<int32_t> touched, inside, odd;
    for (std::size_t s = 0; s < shells.size(); ++s) {
        const Shell& in = shells[s];
        inside.clear();
        for (std::size_t k = 0; k < 3; ++k) {
            touched.clear();
            grid.rayUp(centre(faces, in.samples[k]), [&](uint32_t t) {
                const int32_t c = shellOf[t];
                parity[static_cast<std::size_t>(c)] ^= 1;
                touched.push_back(c);
            });
            odd.clear();
            for (int32_t c : touched)
                if (parity[static_cast<std::size_t>(c)]) {
                    parity[static_cast<std::size_t>(c)] = 0; // each shell once
                    odd.push_back(c);
                }
            for (int32_t c : touched)
                parity[static_cast<std::size_t>(c)] = 0;
            if (k == 0) {
                for (int32_t c : odd) {
                    const Shell& out = shells[static_cast<std::size_t>(c)];
                    if (static_cast<std::size_t>(c) != s && out.closed && out.clearVolume() &&
                        std::fabs(out.volume) > std::fabs(in.volume) && in.lo.x >= out.lo.x && in.lo.y >= out.lo.y &&
                        in.lo.z >= out.lo.z && in.hi.x <= out.hi.x && in.hi.y <= out.hi.y && in.hi.z <= out.hi.z)
                        inside.push_back(c);
                }
            } else {
                inside.erase(std::remove_if(inside.begin(), inside.end(),
                                            [&odd](int32_t c) { return std::find(odd.begin(), odd.end(), c) == odd.end(); }),
                             inside.end());
            }
            if (inside.empty())
                break;
        }
        for (int32_t c : inside)
            if (shells[s].container < 0 ||
                std::fabs(shells[static_cast<std::size_t>(c)].volume) <
                    std::fabs(shells[static_cast<std::size_t>(shells[s].container)].volume))
                shells[s].container = c;
    }
}

} // namespace

std::vector<uint8_t> ShellSides::facesToTurn(const bvmesh::Mesh& mesh, Summary* summary,
                                             const std::function<void(double)>& done)
{
    // Matching the edges takes most of the time: the passes' shares as
    // measured on large scans.
    const auto tell = [&done](double share) {
        if (done)
            done(share);
    };
    Faces faces(mesh.vertices(), mesh.indices());
    const std::size_t n = faces.count();
    // An export with a vertex per face corner has no shared edge until its
    // corners are joined by position; a scan with a few openings does not
    // need the sort.
    Edges edges = matchEdges(faces);
    if (edges.open > 3 * n / 10) {
        faces.weld();
        edges = matchEdges(faces);
    }
    const std::vector<int32_t>& partner = edges.partner;
    tell(0.6);

    // Each shell's faces made consistent across their edges, relative to the
    // shell's first face (`flip` 1: reversed against the given winding).
    std::vector<int32_t> shellOf(n, -1);
    std::vector<uint8_t> flip(n, 0);
    std::vector<Shell> shells;
    std::vector<uint32_t> queue;
    queue.reserve(n);
    std::size_t twisted = 0;
    for (std::size_t seed = 0; seed < n; ++seed) {
        if (!faces.valid[seed] || shellOf[seed] >= 0)
            continue;
        const int32_t s = static_cast<int32_t>(shells.size());
        shells.emplace_back();
        shellOf[seed] = s;
        queue.clear();
        queue.push_back(static_cast<uint32_t>(seed));
        for (std::size_t q = 0; q < queue.size(); ++q) {
            const std::size_t t = queue[q];
            for (std::size_t h = 3 * t; h < 3 * t + 3; ++h) {
                const int32_t g = partner[h];
                if (g < 0)
                    continue;
                const std::size_t other = static_cast<std::size_t>(g) / 3;
                // Two faces agree when they run along their edge in opposite
                // directions.
                const uint8_t wanted = flip[t] ^ edges.sameWay[h];
                if (shellOf[other] < 0) {
                    shellOf[other] = s;
                    flip[other] = wanted;
                    queue.push_back(static_cast<uint32_t>(other));
                } else if (flip[other] != wanted && h < static_cast<std::size_t>(g)) {
                    ++twisted;
                }
            }
        }
    }

    tell(0.75);
    // Areas, volumes (relative to a point of the shell, in double, so that a
    // shell far from the origin loses no digits) and boxes.
    for (std::size_t t = 0; t < n; ++t) {
        if (!faces.valid[t])
            continue;
        Shell& s = shells[static_cast<std::size_t>(shellOf[t])];
        const P3 a = at(faces.corner(t, 0)), b = at(faces.corner(t, 1)), c = at(faces.corner(t, 2));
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
    // encloses its body.
    std::vector<uint32_t> rim;
    for (std::size_t h = 0; h < partner.size(); ++h)
        if (partner[h] == kOpen || partner[h] == kCrowded) {
            rim.push_back(static_cast<uint32_t>(h));
            shells[static_cast<std::size_t>(shellOf[h / 3])].closed = false;
        }
    if (!rim.empty()) {
        std::vector<uint32_t> root(faces.v.size());
        std::iota(root.begin(), root.end(), 0u);
        const auto find = [&root](uint32_t x) {
            while (root[x] != x)
                x = root[x] = root[root[x]];
            return x;
        };
        for (uint32_t h : rim)
            root[find(faces.from(h))] = find(faces.to(h));
        std::vector<P3> sum(faces.v.size(), P3{0, 0, 0});
        std::vector<uint32_t> count(faces.v.size(), 0);
        for (uint32_t h : rim)
            for (uint32_t end : {faces.from(h), faces.to(h)}) {
                const P3 p = at(faces.v[end]);
                P3& total = sum[find(end)];
                total = {total.x + p.x, total.y + p.y, total.z + p.z};
                ++count[find(end)];
            }
        for (uint32_t h : rim) {
            const std::size_t t = h / 3;
            Shell& s = shells[static_cast<std::size_t>(shellOf[t])];
            const uint32_t r = find(faces.from(h));
            const P3 m{sum[r].x / count[r], sum[r].y / count[r], sum[r].z / count[r]};
            P3 a = at(faces.v[faces.from(h)]), b = at(faces.v[faces.to(h)]);
            if (flip[t])
                std::swap(a, b);
            // The fan's triangle runs along the rim against the face.
            s.volume += dot(b - s.origin, cross(a - s.origin, m - s.origin)) / 6.0;
        }
    }

    tell(0.9);
    // A shell inside another takes its side from its container, which only
    // tells where some shell would be turned: where every shell already
    // faces out by its own rule (the common, sound model), nothing inside
    // one can turn either, and the search along rays is spared.
    const bool anyToTurn = std::any_of(shells.begin(), shells.end(), [](const Shell& shell) {
        return shell.majorityOpposes() || (shell.clearVolume() && shell.volume < 0);
    });
    if (anyToTurn)
        findContainers(faces, shellOf, shells);
    // Containers before what they hold: a container's volume is the larger.
    std::vector<std::size_t> order(shells.size());
    std::iota(order.begin(), order.end(), 0u);
    std::sort(order.begin(), order.end(), [&shells](std::size_t a, std::size_t b) {
        return std::fabs(shells[a].volume) > std::fabs(shells[b].volume);
    });
    std::size_t turnedShells = 0;
    for (std::size_t s : order) {
        Shell& shell = shells[s];
        if (shell.container >= 0) {
            const Shell& outer = shells[static_cast<std::size_t>(shell.container)];
            shell.turn = shell.majorityOpposes() != (outer.turn != outer.majorityOpposes());
        } else {
            shell.turn = shell.clearVolume() ? shell.volume < 0 : shell.majorityOpposes();
        }
        turnedShells += shell.turn != shell.majorityOpposes();
    }

    std::vector<uint8_t> turn(n, 0);
    std::size_t turnedFaces = 0;
    for (std::size_t t = 0; t < n; ++t)
        if (faces.valid[t]) {
            turn[t] = flip[t] ^ static_cast<uint8_t>(shells[static_cast<std::size_t>(shellOf[t])].turn);
            turnedFaces += turn[t];
        }
    if (summary) {
        summary->shells = shells.size();
        summary->turnedShells = turnedShells;
        summary->turnedFaces = turnedFaces;
        summary->twistedEdges = twisted;
    }
    return turn;
}

namespace {

// The normal a face of `mesh` should carry once `turn` is applied, or false
// when the one it carries already looks the way its winding does. A normal
// pointing the other way is reversed (exactly the one a reversed face would
// have been given), a missing length is taken from the winding.
bool wantedNormal(const bvmesh::Mesh& mesh, std::size_t t, bool turn, Vector3& normal)
{
    const auto& v = mesh.vertices();
    const auto& f = mesh.indices();
    if (t >= mesh.normals().size() || f[3 * t] >= v.size() || f[3 * t + 1] >= v.size() || f[3 * t + 2] >= v.size())
        return false;
    const Vector3& a = v[f[3 * t]];
    P3 w = cross(at(v[f[3 * t + 1]]) - at(a), at(v[f[3 * t + 2]]) - at(a));
    if (turn)
        w = P3{-w.x, -w.y, -w.z};
    const Vector3& given = mesh.normals()[t];
    const double along = dot(at(given), w);
    if (along > 0 || length(w) == 0)
        return false;
    if (along < 0) {
        normal = -given;
    } else {
        const double l = length(w);
        normal = Vector3(static_cast<float>(w.x / l), static_cast<float>(w.y / l), static_cast<float>(w.z / l));
    }
    return true;
}

// What was found for a mesh in an earlier run: the turned copy, or none
// when the mesh looked out already. A user's mesh is kept across runs, so
// the next run (new parameters, more models on the plate) finds it here
// after one pass over its bytes instead of the whole orientation.
struct Remembered {
    const bvmesh::Mesh* source = nullptr;
    std::weak_ptr<bvmesh::Mesh> alive;
    uint64_t fingerprint = 0;
    std::shared_ptr<bvmesh::Mesh> copy;
};

// Word by word, multiply and rotate: a few milliseconds on a mesh of a
// million faces, where a byte-wise hash took tens.
template <typename T> uint64_t bytesHash(const std::vector<T>& list, uint64_t h)
{
    const std::size_t bytes = list.size() * sizeof(T);
    const unsigned char* p = reinterpret_cast<const unsigned char*>(list.data());
    std::size_t i = 0;
    for (; i + 8 <= bytes; i += 8) {
        uint64_t word;
        std::memcpy(&word, p + i, 8);
        h = ((h ^ word) * 0x9E3779B97F4A7C15ull);
        h ^= h >> 29;
    }
    for (; i < bytes; ++i)
        h = (h ^ p[i]) * 0x100000001B3ull;
    return h ^ bytes;
}

// Changes whenever the faces, their corners or their normals change.
uint64_t fingerprint(const bvmesh::Mesh& mesh)
{
    return bytesHash(mesh.normals(), bytesHash(mesh.vertices(), bytesHash(mesh.indices(), 0xCBF29CE484222325ull)));
}

} // namespace

std::shared_ptr<bvmesh::Mesh> ShellSides::turned(const bvmesh::Mesh& mesh, const std::vector<uint8_t>& turn)
{
    auto out = std::make_shared<bvmesh::Mesh>(mesh);
    auto& f = out->indices();
    auto& normals = out->normals();
    for (std::size_t t = 0; t < f.size() / 3; ++t) {
        const bool reverse = t < turn.size() && turn[t];
        Vector3 normal;
        if (wantedNormal(mesh, t, reverse, normal))
            normals[t] = normal;
        if (reverse)
            std::swap(f[3 * t + 1], f[3 * t + 2]);
    }
    return out;
}

ModelInfo ShellSides::outward(const ModelInfo& info, const std::function<void(double)>& done)
{
    static std::mutex lock;
    static std::vector<Remembered> remembered;
    ModelInfo out = info;
    // Each mesh's share of the work is its share of the faces.
    double faces = 0.0, before = 0.0;
    for (const MeshInfoAABB& m : info.meshes)
        if (m.mesh)
            faces += static_cast<double>(m.mesh->indices().size() / 3);
    for (std::size_t i = 0; i < out.meshes.size(); ++i) {
        const std::shared_ptr<bvmesh::Mesh> source = out.meshes[i].mesh;
        if (!source)
            continue;
        const double share = faces > 0.0 ? static_cast<double>(source->indices().size() / 3) / faces : 0.0;
        const auto tell = [&](double part) {
            if (done)
                done(before + share * part);
        };
        const uint64_t print = fingerprint(*source);
        {
            std::lock_guard<std::mutex> guard(lock);
            remembered.erase(std::remove_if(remembered.begin(), remembered.end(),
                                            [](const Remembered& r) { return r.alive.expired(); }),
                             remembered.end());
            const auto known = std::find_if(remembered.begin(), remembered.end(), [&](const Remembered& r) {
                return r.source == source.get() && r.fingerprint == print;
            });
            if (known != remembered.end()) {
                if (known->copy)
                    out.meshes[i].mesh = known->copy;
                before += share;
                tell(0.0);
                continue;
            }
        }
        Summary summary;
        const std::vector<uint8_t> turn = facesToTurn(*source, &summary, tell);
        if (summary.twistedEdges > 0)
            printf("support: model %zu has %zu edges whose faces cannot be given one side; repair it for supports "
                   "that follow its surface there\n",
                   i, summary.twistedEdges);
        bool change = summary.turnedFaces > 0;
        Vector3 unused;
        for (std::size_t t = 0; !change && t < turn.size(); ++t)
            change = wantedNormal(*source, t, false, unused);
        const std::shared_ptr<bvmesh::Mesh> copy = change ? turned(*source, turn) : nullptr;
        if (copy)
            out.meshes[i].mesh = copy;
        std::lock_guard<std::mutex> guard(lock);
        remembered.erase(std::remove_if(remembered.begin(), remembered.end(),
                                        [&](const Remembered& r) { return r.source == source.get(); }),
                         remembered.end());
        remembered.push_back({source.get(), source, print, copy});
        before += share;
        tell(0.0);
    }
    return out;
}

} // namespace support
