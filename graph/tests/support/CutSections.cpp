#include "support/CutSections.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <map>
#include <set>
#include <random>
#include <sys/stat.h>
#include <utility>

#include "bvmesh/ObjParser.h"
#include "support/ToolFixtures.h"

namespace graphtest {

namespace {

using bvmesh::Vector3;

constexpr double kPi = 3.14159265358979323846;

Ring2 reversed(Ring2 r)
{
    std::reverse(r.begin(), r.end());
    return r;
}

// A circle-like ring of n points about (cx, cy), radius r, every point
// pushed out or in along its ray by up to noise.
Ring2 noisyRing(std::mt19937& rng, double cx, double cy, double r, int n, double noise)
{
    std::uniform_real_distribution<double> wobble(-noise, noise);
    Ring2 ring;
    for (int i = 0; i < n; ++i) {
        const double a = 2.0 * kPi * i / n;
        const double rr = r + wobble(rng);
        ring.push_back({cx + rr * std::cos(a), cy + rr * std::sin(a)});
    }
    return ring;
}

// A thick ring open over a gap: a "C" whose two ends face each other
// across `gap`, each side drawn with n points and a little noise.
Ring2 nearlyClosedC(std::mt19937& rng, double r, double width, double gap, int n, double noise)
{
    std::uniform_real_distribution<double> wobble(-noise, noise);
    const double half = std::asin(0.5 * gap / r);
    Ring2 ring;
    // Outer arc counter-clockwise from just past the gap round to just before it.
    for (int i = 0; i <= n; ++i) {
        const double a = half + (2.0 * kPi - 2.0 * half) * i / n;
        const double rr = r + width + (i == 0 || i == n ? 0.0 : wobble(rng));
        ring.push_back({rr * std::cos(a), rr * std::sin(a)});
    }
    // Inner arc back, clockwise.
    const double innerHalf = std::asin(0.5 * gap / (r - width));
    for (int i = n; i >= 0; --i) {
        const double a = innerHalf + (2.0 * kPi - 2.0 * innerHalf) * i / n;
        const double rr = r - width + (i == 0 || i == n ? 0.0 : wobble(rng));
        ring.push_back({rr * std::cos(a), rr * std::sin(a)});
    }
    return ring;
}

// Two round lobes of radius r joined by a straight neck 1 mm long and
// `neck` wide, whose two sides run nearly touching; every point carries up
// to `noise` of noise, the neck's sides at most a tenth of their gap.
Ring2 twoLobes(std::mt19937& rng, double r, double neck, int n, double noise)
{
    std::uniform_real_distribution<double> wobble(-1.0, 1.0);
    const double half = 0.5 * neck, cut = std::asin(half / r), reach = r * std::cos(cut);
    const double cx = 0.5 + reach;  // lobe centres at (±cx, 0); the neck spans x in [-0.5, 0.5]
    const double sideNoise = std::min(noise, 0.1 * neck);
    Ring2 ring;
    auto side = [&](double y, double fromX, double toX) {
        for (int i = 0; i < 50; ++i) {
            const double t = double(i) / 50;
            ring.push_back({fromX + (toX - fromX) * t, y + (i == 0 ? 0.0 : sideNoise * wobble(rng))});
        }
    };
    auto arc = [&](double centre, double from, double to) {
        for (int i = 0; i < n; ++i) {
            const double a = from + (to - from) * i / n;
            const double rr = r + (i == 0 ? 0.0 : noise * wobble(rng));
            ring.push_back({centre + rr * std::cos(a), rr * std::sin(a)});
        }
    };
    side(-half, -0.5, 0.5);                        // lower side of the neck, left to right
    arc(cx, -kPi + cut, kPi - cut);                // right lobe, counter-clockwise
    side(half, 0.5, -0.5);                         // upper side, right to left
    arc(-cx, cut, 2.0 * kPi - cut);                // left lobe
    return ring;
}

// A rectangle whose every side is a run of n points off the straight line
// by at most `offset`, bending in or out at random.
Ring2 collinearRuns(std::mt19937& rng, double w, double h, int n, double offset)
{
    std::uniform_real_distribution<double> off(-offset, offset);
    const Point2 corners[4] = {{0, 0}, {w, 0}, {w, h}, {0, h}};
    Ring2 ring;
    for (int s = 0; s < 4; ++s) {
        const Point2 a = corners[s], b = corners[(s + 1) % 4];
        const double len = std::hypot(b.x - a.x, b.y - a.y);
        const double nx = (b.y - a.y) / len, ny = -(b.x - a.x) / len;
        ring.push_back(a);
        for (int i = 1; i < n; ++i) {
            const double t = double(i) / n, d = off(rng);
            ring.push_back({a.x + (b.x - a.x) * t + nx * d, a.y + (b.y - a.y) * t + ny * d});
        }
    }
    return ring;
}

// The axis along which n is largest: caps are read in the plane of the
// other two.
size_t largestAxis(const Vector3& n)
{
    return std::fabs(n.x) >= std::fabs(n.y) ? (std::fabs(n.x) >= std::fabs(n.z) ? 0 : 2)
                                            : (std::fabs(n.y) >= std::fabs(n.z) ? 1 : 2);
}

bool offPlane(const Vector3& p, const Vector3& point, const Vector3& n, float tolerance)
{
    return std::fabs((double(p.x) - point.x) * n.x + (double(p.y) - point.y) * n.y + (double(p.z) - point.z) * n.z) >
           tolerance;
}

bool exists(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

}  // namespace

double sectionArea(const std::vector<Ring2>& rings)
{
    double sum = 0.0;
    for (const Ring2& r : rings)
        for (size_t i = 0; i < r.size(); ++i) {
            const Point2 &p = r[i], &q = r[(i + 1) % r.size()];
            sum += p.x * q.y - q.x * p.y;
        }
    return 0.5 * sum;
}

std::vector<Section> organicSections(unsigned seed)
{
    std::mt19937 rng(seed);
    std::vector<Section> out;
    for (int n : {600, 3000})
        for (double noise : {1e-4, 2e-3, 5e-2})
            out.push_back({"noisy ring " + std::to_string(n) + " noise " + std::to_string(noise),
                           {noisyRing(rng, 0.0, 0.0, 20.0, n, noise)}});
    for (double gap : {1e-1, 1e-2, 1e-3})
        out.push_back({"C with gap " + std::to_string(gap), {nearlyClosedC(rng, 15.0, 3.0, gap, 1500, 1e-3)}});
    for (double neck : {1e-1, 1e-2, 2e-3})
        out.push_back({"two lobes neck " + std::to_string(neck), {twoLobes(rng, 8.0, neck, 1200, 1e-3)}});
    for (double offset : {0.0, 1e-6, 1e-4, 1e-2})
        out.push_back({"collinear runs " + std::to_string(offset), {collinearRuns(rng, 30.0, 12.0, 400, offset)}});
    {
        // Holes of their own noise, one of them close to the outer ring.
        std::vector<Ring2> rings = {noisyRing(rng, 0.0, 0.0, 25.0, 2000, 2e-3)};
        rings.push_back(reversed(noisyRing(rng, -8.0, 0.0, 5.0, 700, 2e-3)));
        rings.push_back(reversed(noisyRing(rng, 8.0, 6.0, 4.0, 500, 2e-3)));
        rings.push_back(reversed(noisyRing(rng, 9.0, -12.0, 4.0, 500, 1e-3)));  // 0.06 mm from the rim at best
        out.push_back({"ring with three holes", rings});
        // An island inside the first hole.
        rings.push_back(noisyRing(rng, -8.0, 0.0, 2.0, 300, 1e-3));
        out.push_back({"ring with holes and an island", rings});
    }
    {
        std::vector<Ring2> rings = {collinearRuns(rng, 40.0, 20.0, 300, 1e-5)};
        Ring2 hole = collinearRuns(rng, 10.0, 6.0, 200, 1e-5);
        for (Point2& p : hole) {
            p.x += 5.0;
            p.y += 7.0;
        }
        rings.push_back(reversed(hole));
        out.push_back({"collinear runs with a hole", rings});
    }
    return out;
}

std::shared_ptr<bvmesh::Mesh> sectionPrism(const std::vector<Ring2>& rings)
{
    std::vector<Vector3> corners;
    for (const Ring2& r : rings) {
        double cx = 0.0, cy = 0.0;
        for (const Point2& p : r) {
            cx += p.x;
            cy += p.y;
        }
        cx /= double(r.size());
        cy /= double(r.size());
        const Vector3 top(float(cx), float(cy), 2.0f), bottom(float(cx), float(cy), -2.0f);
        for (size_t i = 0; i < r.size(); ++i) {
            const Point2 &p = r[i], &q = r[(i + 1) % r.size()];
            const Vector3 bp(float(p.x), float(p.y), -1.0f), bq(float(q.x), float(q.y), -1.0f);
            const Vector3 tp(float(p.x), float(p.y), 1.0f), tq(float(q.x), float(q.y), 1.0f);
            corners.insert(corners.end(), {bp, bq, tq, bp, tq, tp, top, tp, tq, bottom, bq, bp});
        }
    }
    return weld(corners);
}

CapFaces capFaces(const bvmesh::Mesh& piece, const Vector3& point, const Vector3& n, float facing, float tolerance)
{
    CapFaces out;
    const size_t k = largestAxis(n);
    const size_t ku = (k + 1) % 3, kv = (k + 2) % 3;
    const auto& v = piece.vertices();
    const auto& idx = piece.indices();
    auto off = [&](const Vector3& p) { return offPlane(p, point, n, tolerance); };
    for (size_t t = 0; t + 2 < idx.size(); t += 3) {
        const Vector3 &a = v[idx[t]], &b = v[idx[t + 1]], &c = v[idx[t + 2]];
        if (off(a) || off(b) || off(c))
            continue;
        const double ux = double(b.x) - a.x, uy = double(b.y) - a.y, uz = double(b.z) - a.z;
        const double wx = double(c.x) - a.x, wy = double(c.y) - a.y, wz = double(c.z) - a.z;
        const double s = 0.5 * facing *
                         ((uy * wz - uz * wy) * n.x + (uz * wx - ux * wz) * n.y + (ux * wy - uy * wx) * n.z);
        ++out.faces;
        out.net += s;
        out.total += std::fabs(s);
        // Which way it faces is read off its shadow along the normal's
        // largest axis, in exact arithmetic: the points lie off the plane by
        // their rounding, which can tip the sign of a sliver's area in 3D.
        using Wide = __float128;
        const Wide du1 = Wide(b[ku]) - Wide(a[ku]), dv1 = Wide(b[kv]) - Wide(a[kv]);
        const Wide du2 = Wide(c[ku]) - Wide(a[ku]), dv2 = Wide(c[kv]) - Wide(a[kv]);
        const Wide shadow = (du1 * dv2 - dv1 * du2) * Wide(facing * n[k]);
        if (!(shadow > 0))
            ++out.turned;
    }
    return out;
}

size_t overlappingCapFaces(const bvmesh::Mesh& piece, const Vector3& point, const Vector3& n, float tolerance)
{
    const size_t k = largestAxis(n);
    const size_t ku = (k + 1) % 3, kv = (k + 2) % 3;
    const auto& v = piece.vertices();
    const auto& idx = piece.indices();
    auto off = [&](const Vector3& p) { return offPlane(p, point, n, tolerance); };
    struct Tri {
        double u[3], v[3];
    };
    std::vector<Tri> tris;
    double lo[2] = {1e300, 1e300}, hi[2] = {-1e300, -1e300};
    for (size_t t = 0; t + 2 < idx.size(); t += 3) {
        const Vector3 &a = v[idx[t]], &b = v[idx[t + 1]], &c = v[idx[t + 2]];
        if (off(a) || off(b) || off(c))
            continue;
        Tri tr{{a[ku], b[ku], c[ku]}, {a[kv], b[kv], c[kv]}};
        for (int j = 0; j < 3; ++j) {
            lo[0] = std::min(lo[0], tr.u[j]);
            hi[0] = std::max(hi[0], tr.u[j]);
            lo[1] = std::min(lo[1], tr.v[j]);
            hi[1] = std::max(hi[1], tr.v[j]);
        }
        tris.push_back(tr);
    }
    if (tris.size() < 2)
        return 0;
    // Faces bucketed by their boxes on a grid of about one face a cell.
    const int cells = std::max(1, int(std::sqrt(double(tris.size()))));
    const double su = (hi[0] - lo[0]) / cells + 1e-30, sv = (hi[1] - lo[1]) / cells + 1e-30;
    auto cellOf = [&](double x, double lo0, double s) { return std::min(cells - 1, std::max(0, int((x - lo0) / s))); };
    std::vector<std::vector<size_t>> grid(size_t(cells) * size_t(cells));
    for (size_t t = 0; t < tris.size(); ++t) {
        const Tri& tr = tris[t];
        const int u0 = cellOf(*std::min_element(tr.u, tr.u + 3), lo[0], su);
        const int u1 = cellOf(*std::max_element(tr.u, tr.u + 3), lo[0], su);
        const int v0 = cellOf(*std::min_element(tr.v, tr.v + 3), lo[1], sv);
        const int v1 = cellOf(*std::max_element(tr.v, tr.v + 3), lo[1], sv);
        for (int i = u0; i <= u1; ++i)
            for (int j = v0; j <= v1; ++j)
                grid[size_t(i) * size_t(cells) + size_t(j)].push_back(t);
    }
    // Strictly inside: on the inner side of every edge by more than a
    // rounding error of the face's own size.
    auto inside = [](const Tri& tr, double x, double y) {
        double area = (tr.u[1] - tr.u[0]) * (tr.v[2] - tr.v[0]) - (tr.v[1] - tr.v[0]) * (tr.u[2] - tr.u[0]);
        if (area == 0.0)
            return false;
        const double sign = area > 0 ? 1.0 : -1.0;
        for (int e = 0; e < 3; ++e) {
            const int f = (e + 1) % 3;
            const double side = sign * ((tr.u[f] - tr.u[e]) * (y - tr.v[e]) - (tr.v[f] - tr.v[e]) * (x - tr.u[e]));
            if (side <= 1e-9 * std::fabs(area))
                return false;
        }
        return true;
    };
    size_t count = 0;
    for (size_t t = 0; t < tris.size(); ++t) {
        const Tri& tr = tris[t];
        const double x = (tr.u[0] + tr.u[1] + tr.u[2]) / 3.0, y = (tr.v[0] + tr.v[1] + tr.v[2]) / 3.0;
        for (size_t o : grid[size_t(cellOf(x, lo[0], su)) * size_t(cells) + size_t(cellOf(y, lo[1], sv))])
            if (o != t && inside(tris[o], x, y)) {
                ++count;
                break;
            }
    }
    return count;
}

int outlineMismatches(const bvmesh::Mesh& piece, const Vector3& point, const Vector3& n, float tolerance)
{
    const auto& v = piece.vertices();
    const auto& idx = piece.indices();
    std::vector<char> in(v.size());
    for (size_t i = 0; i < v.size(); ++i)
        in[i] = std::fabs((double(v[i].x) - point.x) * n.x + (double(v[i].y) - point.y) * n.y +
                          (double(v[i].z) - point.z) * n.z) <= tolerance;
    auto on = [&](uint32_t i) { return in[i] != 0; };
    // Only edges in the plane matter: an edge's partner lies where it does.
    std::multiset<std::pair<uint32_t, uint32_t>> cap, rest;
    for (size_t t = 0; t + 2 < idx.size(); t += 3) {
        auto& into = on(idx[t]) && on(idx[t + 1]) && on(idx[t + 2]) ? cap : rest;
        for (int k = 0; k < 3; ++k)
            if (on(idx[t + k]) && on(idx[t + (k + 1) % 3]))
                into.insert({idx[t + k], idx[t + (k + 1) % 3]});
    }
    // Open edges of a face set, each once for every use without a partner.
    auto open = [](const std::multiset<std::pair<uint32_t, uint32_t>>& edges) {
        std::multiset<std::pair<uint32_t, uint32_t>> out;
        for (auto it = edges.begin(); it != edges.end(); it = edges.upper_bound(*it)) {
            const long surplus = long(edges.count(*it)) - long(edges.count({it->second, it->first}));
            for (long i = 0; i < surplus; ++i)
                out.insert(*it);
        }
        return out;
    };
    std::multiset<std::pair<uint32_t, uint32_t>> rings;
    for (const auto& e : open(rest))
        rings.insert({e.second, e.first});  // as the cap must run it
    const auto outline = open(cap);
    std::vector<std::pair<uint32_t, uint32_t>> difference;
    std::set_symmetric_difference(rings.begin(), rings.end(), outline.begin(), outline.end(),
                                  std::back_inserter(difference));
    return int(difference.size());
}

float sectionTolerance(const bvmesh::Mesh& mesh)
{
    float largest = 1.0f;
    for (const Vector3& v : mesh.vertices())
        largest = std::max({largest, std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)});
    return std::ldexp(largest, -21);
}

std::vector<Vector3> stitchRows(const std::vector<std::vector<Vector3>>& rows, bool inward)
{
    std::vector<Vector3> out;
    auto tri = [&](const Vector3& a, const Vector3& b, const Vector3& c) {
        if (inward)
            out.insert(out.end(), {a, c, b});
        else
            out.insert(out.end(), {a, b, c});
    };
    const size_t last = rows.size() - 1;
    const size_t around = rows.size() > 2 ? rows[1].size() : 0;
    for (size_t h = 0; h < last; ++h) {
        const auto &top = rows[h], &bottom = rows[h + 1];
        for (size_t i = 0; i < around; ++i) {
            const size_t j = (i + 1) % around;
            if (h == 0) {
                tri(top[0], bottom[i], bottom[j]);
            } else if (h + 1 == last) {
                tri(top[i], bottom[0], top[j]);
            } else {
                tri(top[i], bottom[i], bottom[j]);
                tri(top[i], bottom[j], top[j]);
            }
        }
    }
    return out;
}

std::vector<Vector3> lumpyEllipsoid(const Vector3& centre, const Vector3& r, int around, double lump, bool inward,
                                   unsigned seed)
{
    // Smooth lumps: a few random waves over the sphere's angles, plus a
    // trace of noise per point as a scan has.
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    struct Wave {
        int m, k;
        double phase, weight;
    };
    std::vector<Wave> waves;
    for (int i = 0; i < 5; ++i)
        waves.push_back({1 + int(unit(rng) * 5), 1 + int(unit(rng) * 4), 2.0 * kPi * unit(rng), unit(rng)});
    const int rows = std::max(4, around / 2);
    std::vector<std::vector<Vector3>> ring(size_t(rows) + 1);
    for (int h = 0; h <= rows; ++h) {
        const double phi = kPi * h / rows;
        const int n = (h == 0 || h == rows) ? 1 : around;
        for (int i = 0; i < n; ++i) {
            const double theta = 2.0 * kPi * i / around;
            double f = 1.0;
            for (const Wave& w : waves)
                f += lump * w.weight * 0.4 * std::sin(w.m * theta + w.phase) * std::sin(w.k * phi + w.phase);
            f += 0.01 * lump * (unit(rng) - 0.5);
            ring[size_t(h)].push_back(Vector3(float(centre.x + f * r.x * std::sin(phi) * std::cos(theta)),
                                              float(centre.y + f * r.y * std::sin(phi) * std::sin(theta)),
                                              float(centre.z + f * r.z * std::cos(phi))));
        }
    }
    return stitchRows(ring, inward);
}

std::vector<Solid> figureSolids(int around)
{
    auto shells = [&](std::initializer_list<std::vector<Vector3>> parts) {
        std::vector<Vector3> all;
        for (const auto& p : parts)
            all.insert(all.end(), p.begin(), p.end());
        return weld(all);
    };
    const Vector3 o(0, 0, 0);
    std::vector<Solid> out;
    out.push_back({"arm through the body",
                   shells({lumpyEllipsoid(Vector3(-10, 0, 0), Vector3(20, 14, 22), around, 0.15, false, 11),
                           lumpyEllipsoid(Vector3(14, 1, 6), Vector3(24, 4.5f, 5), around, 0.2, false, 12)}),
                   true});
    out.push_back({"two overlapping lobes",
                   shells({lumpyEllipsoid(Vector3(-9, 0, 0), Vector3(16, 14, 15), around, 0.1, false, 21),
                           lumpyEllipsoid(Vector3(9, 2, 1), Vector3(15, 13, 16), around, 0.1, false, 22)}),
                   true});
    out.push_back({"touching lobes",
                   shells({lumpyEllipsoid(Vector3(-10, 0, 0), Vector3(10, 10, 10), around, 0.0, false, 31),
                           lumpyEllipsoid(Vector3(10, 0, 0), Vector3(10, 10, 10), around, 0.0, false, 32)}),
                   true});
    out.push_back({"hollowed body",
                   shells({lumpyEllipsoid(o, Vector3(30, 18, 20), around, 0.1, false, 41),
                           lumpyEllipsoid(o, Vector3(27, 15, 17), around, 0.1, true, 41)}),
                   false});
    // The inner shell drawn with lumps of its own: its wall is thin
    // everywhere and the inner shell breaks through it in places.
    out.push_back({"hollowed body, thin wall",
                   shells({lumpyEllipsoid(o, Vector3(30, 18, 20), around, 0.1, false, 51),
                           lumpyEllipsoid(o, Vector3(29.5f, 17.5f, 19.5f), around, 0.1, true, 52)}),
                   true});
    out.push_back({"hollowed body, inner shell through the outer",
                   shells({lumpyEllipsoid(o, Vector3(30, 18, 20), around, 0.1, false, 61),
                           lumpyEllipsoid(Vector3(0, 5, 0), Vector3(26, 15, 17), around, 0.1, true, 61)}),
                   true});
    // A body saved inside out with a sound lobe through it: its sections
    // turn mostly the wrong way round.
    out.push_back({"inside-out body with a lobe through it",
                   shells({lumpyEllipsoid(o, Vector3(30, 18, 20), around, 0.1, true, 71),
                           lumpyEllipsoid(Vector3(25, 0, 0), Vector3(12, 8, 8), around, 0.1, false, 72)}),
                   true});
    return out;
}

std::shared_ptr<bvmesh::Mesh> subdivided(const bvmesh::Mesh& mesh)
{
    const auto& v = mesh.vertices();
    const auto& idx = mesh.indices();
    std::vector<Vector3> corners;
    auto mid = [&](uint32_t a, uint32_t b) {
        // The same midpoint for both faces of an edge, whichever way they run.
        const Vector3 &p = v[std::min(a, b)], &q = v[std::max(a, b)];
        return Vector3((p.x + q.x) * 0.5f, (p.y + q.y) * 0.5f, (p.z + q.z) * 0.5f);
    };
    for (size_t t = 0; t + 2 < idx.size(); t += 3) {
        const uint32_t a = idx[t], b = idx[t + 1], c = idx[t + 2];
        const Vector3 ab = mid(a, b), bc = mid(b, c), ca = mid(c, a);
        corners.insert(corners.end(), {v[a], ab, ca, ab, v[b], bc, ca, bc, v[c], ab, bc, ca});
    }
    return weld(corners);
}

std::shared_ptr<bvmesh::Mesh> clustered(const bvmesh::Mesh& mesh, float cell)
{
    std::vector<Vector3> corners;
    auto snap = [cell](const Vector3& p) {
        return Vector3(std::round(p.x / cell) * cell, std::round(p.y / cell) * cell, std::round(p.z / cell) * cell);
    };
    const auto& v = mesh.vertices();
    const auto& idx = mesh.indices();
    for (size_t t = 0; t + 2 < idx.size(); t += 3) {
        const Vector3 a = snap(v[idx[t]]), b = snap(v[idx[t + 1]]), c = snap(v[idx[t + 2]]);
        if (a == b || b == c || c == a)
            continue;
        corners.insert(corners.end(), {a, b, c});
    }
    return weld(corners);
}

std::string sharedModelsDir()
{
    // This file sits three folders below the project; the models live beside
    // the project (or beside the folder of work trees holding it).
    std::string root = __FILE__;
    for (int i = 0; i < 4; ++i)
        root = root.substr(0, root.find_last_of('/'));
    for (const std::string& dir : {root + "/../shared/models", root + "/../../shared/models"})
        if (exists(dir + "/spot.obj"))
            return dir;
    return "";
}

std::shared_ptr<bvmesh::Mesh> loadObj(const std::string& path)
{
    auto mesh = std::make_shared<bvmesh::Mesh>();
    if (bvmesh::ObjParser(nullptr).loadMesh(path, *mesh, nullptr) != 0 || mesh->indices().empty())
        return nullptr;
    mesh->updateBoundingBox();
    return mesh;
}

Segments openEdgeSegments(const bvmesh::Mesh& mesh)
{
    std::map<std::pair<uint32_t, uint32_t>, int> uses;
    const auto& idx = mesh.indices();
    for (size_t t = 0; t + 2 < idx.size(); t += 3)
        for (int k = 0; k < 3; ++k) {
            const uint32_t a = idx[t + k], b = idx[t + (k + 1) % 3];
            ++uses[{std::min(a, b), std::max(a, b)}];
        }
    Segments out;
    for (const auto& e : uses)
        if (e.second == 1)
            out.emplace_back(mesh.vertices()[e.first.first], mesh.vertices()[e.first.second]);
    return out;
}

bool crossesAny(const Segments& segments, const Vector3& point, const Vector3& n)
{
    for (const auto& s : segments)
        if (((s.first - point).dotProduct(n) >= 0.0f) != ((s.second - point).dotProduct(n) >= 0.0f))
            return true;
    return false;
}

}  // namespace graphtest
