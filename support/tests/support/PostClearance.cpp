#include "support/PostClearance.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>

#include "bvmesh/ObjParser.h"
#include "bvmesh/STLParser.h"

namespace support_test {

namespace {

constexpr double kPi = 3.14159265358979323846;

P3 operator-(const P3& a, const P3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
P3 operator+(const P3& a, const P3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
P3 operator*(const P3& a, double k) { return {a.x * k, a.y * k, a.z * k}; }
double dot(const P3& a, const P3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
P3 cross(const P3& a, const P3& b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
P3 of(const bvmesh::Vector3& v) { return {v.x, v.y, v.z}; }

double pointSegment(const P3& p, const P3& a, const P3& b)
{
    const P3 ab = b - a;
    const double len2 = dot(ab, ab);
    const double t = len2 > 0 ? std::clamp(dot(p - a, ab) / len2, 0.0, 1.0) : 0.0;
    const P3 d = a + ab * t - p;
    return std::sqrt(dot(d, d));
}

// The point of triangle abc nearest p: the face's plane when p's foot lies
// inside, else the nearest of the three sides.
double pointTriangle(const P3& p, const P3& a, const P3& b, const P3& c)
{
    const P3 n = cross(b - a, c - a);
    const double n2 = dot(n, n);
    if (n2 > 0) {
        const double h = dot(p - a, n) / n2;
        const P3 foot = p - n * h;
        const bool inside = dot(cross(b - a, foot - a), n) >= 0 && dot(cross(c - b, foot - b), n) >= 0 &&
                            dot(cross(a - c, foot - c), n) >= 0;
        if (inside)
            return std::fabs(h) * std::sqrt(n2);
    }
    return std::min({pointSegment(p, a, b), pointSegment(p, b, c), pointSegment(p, c, a)});
}

// The distance of two segments, by sampling the closest pair's equations
// plainly: the unclamped closest pair clamped into both segments, and each
// end against the other segment.
double segmentSegment(const P3& p0, const P3& p1, const P3& q0, const P3& q1)
{
    double best = std::min({pointSegment(p0, q0, q1), pointSegment(p1, q0, q1), pointSegment(q0, p0, p1),
                            pointSegment(q1, p0, p1)});
    const P3 u = p1 - p0, v = q1 - q0, w = p0 - q0;
    const double a = dot(u, u), b = dot(u, v), c = dot(v, v), d = dot(u, w), e = dot(v, w);
    const double den = a * c - b * b;
    if (den > 1e-12 * a * c) {
        const double s = (b * e - c * d) / den, t = (a * e - b * d) / den;
        if (s > 0 && s < 1 && t > 0 && t < 1) {
            const P3 g = (p0 + u * s) - (q0 + v * t);
            best = std::min(best, std::sqrt(dot(g, g)));
        }
    }
    return best;
}

// Segment pq against triangle abc: 0 when it pierces the face, else the
// least of its ends against the face and of the face's sides against it.
double segmentTriangle(const P3& p, const P3& q, const P3& a, const P3& b, const P3& c)
{
    const P3 n = cross(b - a, c - a);
    const double dp = dot(p - a, n), dq = dot(q - a, n);
    if ((dp <= 0 && dq >= 0) || (dp >= 0 && dq <= 0)) {
        if (dp != dq) {
            const P3 x = p + (q - p) * (dp / (dp - dq));
            if (dot(cross(b - a, x - a), n) >= 0 && dot(cross(c - b, x - b), n) >= 0 && dot(cross(a - c, x - c), n) >= 0)
                return 0.0;
        }
    }
    return std::min({pointTriangle(p, a, b, c), pointTriangle(q, a, b, c), segmentSegment(p, q, a, b),
                     segmentSegment(p, q, b, c), segmentSegment(p, q, c, a)});
}

std::string at(const bvmesh::Vector3& p)
{
    return std::to_string(p.x) + " " + std::to_string(p.y) + " " + std::to_string(p.z);
}

} // namespace

Faces::Faces(const std::vector<bvmesh::Vector3>& vertices, const std::vector<uint32_t>& indices) : m_f(indices)
{
    for (const bvmesh::Vector3& p : vertices)
        m_v.push_back(of(p));
    for (size_t i = 0; i + 2 < m_f.size(); i += 3) {
        const P3 &a = m_v[m_f[i]], &b = m_v[m_f[i + 1]], &c = m_v[m_f[i + 2]];
        m_box.insert(m_box.end(), {std::min({a.x, b.x, c.x}), std::min({a.y, b.y, c.y}), std::min({a.z, b.z, c.z}),
                                   std::max({a.x, b.x, c.x}), std::max({a.y, b.y, c.y}), std::max({a.z, b.z, c.z})});
    }
}

double Faces::distance(const P3& p, const P3& q, double reach) const
{
    double best = reach;
    const double lo[3] = {std::min(p.x, q.x), std::min(p.y, q.y), std::min(p.z, q.z)};
    const double hi[3] = {std::max(p.x, q.x), std::max(p.y, q.y), std::max(p.z, q.z)};
    for (size_t t = 0; t * 3 + 2 < m_f.size(); ++t) {
        const double* b = &m_box[6 * t];
        if (b[0] > hi[0] + best || b[3] < lo[0] - best || b[1] > hi[1] + best || b[4] < lo[1] - best ||
            b[2] > hi[2] + best || b[5] < lo[2] - best)
            continue;
        best = std::min(best, segmentTriangle(p, q, m_v[m_f[3 * t]], m_v[m_f[3 * t + 1]], m_v[m_f[3 * t + 2]]));
    }
    return best;
}

std::string sharedModel(const std::string& file)
{
    for (std::string up = "../"; up.size() < 7 * 3; up += "../")
        if (std::ifstream(up + "shared/models/" + file))
            return up + "shared/models/" + file;
    return {};
}

std::shared_ptr<bvmesh::Mesh> readModel(const std::string& path)
{
    auto mesh = std::make_shared<bvmesh::Mesh>(path);
    const bool obj = path.size() > 4 && path.compare(path.size() - 4, 4, ".obj") == 0;
    if (obj) {
        bvmesh::ObjParser reader(nullptr);
        if (reader.loadMesh(path, *mesh, nullptr) != 0)
            return nullptr;
        for (bvmesh::Vector3& v : mesh->vertices())
            v = bvmesh::Vector3(v.x, -v.z, v.y);
    } else {
        bvmesh::STLParser reader(nullptr);
        if (reader.loadMesh(*mesh, path, nullptr) != 0)
            return nullptr;
    }
    mesh->updateBoundingBox();
    return mesh;
}

bool placeModel(const std::string& path, const Placing& placing, std::shared_ptr<bvmesh::Mesh>& mesh, Faces& faces)
{
    mesh = readModel(path);
    if (!mesh)
        return false;
    const bvmesh::AABB box = mesh->getAABB();
    const bvmesh::Vector3 centre = (box.min + box.max) * 0.5f;
    const bvmesh::Vector3 side = box.max - box.min;
    const double k = placing.size / std::max({side.x, side.y, side.z});
    const double turn = placing.turn * kPi / 180.0;
    std::vector<P3> v;
    double low = 1e300;
    for (const bvmesh::Vector3& p : mesh->vertices()) {
        const double x = (p.x - centre.x) * k, y = (p.y - centre.y) * k, z = (p.z - centre.z) * k;
        v.push_back({x, y * std::cos(turn) - z * std::sin(turn), y * std::sin(turn) + z * std::cos(turn)});
        low = std::min(low, v.back().z);
    }
    auto& placed = mesh->vertices();
    for (size_t i = 0; i < placed.size(); ++i)
        placed[i] = bvmesh::Vector3(static_cast<float>(v[i].x), static_cast<float>(v[i].y),
                                    static_cast<float>(v[i].z + placing.lift - low));
    if (placing.insideOut) {
        auto& f = mesh->indices();
        for (size_t i = 0; i + 2 < f.size(); i += 3)
            std::swap(f[i + 1], f[i + 2]);
    }
    mesh->normals().clear();
    mesh->updateBoundingBox();
    faces = Faces(mesh->vertices(), mesh->indices());
    return true;
}

double postClearance(const Faces& faces, const std::vector<bvmesh::Vector3>& path, bool onModel, double reach,
                     double* height)
{
    double closest = reach;
    if (path.size() < 3)
        return closest;
    const size_t end = onModel ? path.size() - 2 : path.size() - 1;
    // The first millimetre below the contact belongs to the tip and the
    // contact's own face: the post is judged below it.
    const double cut = path[0].z - 1.0;
    for (size_t i = 1; i < end; ++i) {
        P3 a = of(path[i]), b = of(path[i + 1]);
        if (a.z > cut && b.z > cut)
            continue;
        if (a.z > cut)
            a = a + (b - a) * ((a.z - cut) / (a.z - b.z));
        if (b.z > cut)
            b = b + (a - b) * ((b.z - cut) / (b.z - a.z));
        const double d = faces.distance(a, b, reach);
        if (d >= closest)
            continue;
        closest = d;
        if (height) {
            // Where along the segment it comes nearest.
            double least = 1e9;
            const int steps = std::max(1, static_cast<int>(std::sqrt(dot(b - a, b - a)) / 0.05));
            for (int k = 0; k <= steps; ++k) {
                const P3 x = a + (b - a) * (static_cast<double>(k) / steps);
                const double e = faces.distance(x, x, reach);
                if (e < least) {
                    least = e;
                    *height = x.z;
                }
            }
        }
    }
    return closest;
}

void expectPostsClear(const std::string& name, const Faces& faces, const std::vector<support::StructurePtr>& out,
                      const support::SupportParam& param, const support::SupportGenerator& generator)
{
    // A post keeps its radius from every face, its tip (from the contact to
    // point 1) and a bottom tip on the model apart. A brace does not pass
    // through a face.
    const double radius = 0.5 * param.structureParam.postDiameter;
    int pillars = 0, braces = 0, near = 0, pierced = 0, tips = 0;
    double closest = 1e9;
    std::string first, firstBrace, firstTip;
    for (const auto& s : out) {
        const auto& q = s->data.path;
        if (q.size() < 2)
            continue;
        if (s->type == support::Link) {
            ++braces;
            if (faces.distance(of(q[0]), of(q[1]), 0.01) <= 0.0 && pierced++ == 0)
                firstBrace = "a brace from " + at(q[0]);
            continue;
        }
        if (!s->data.topTip)
            continue;
        ++pillars;
        // A tip's head sits in its contact's face; past its first half it
        // crosses no face.
        if (faces.distance(of(q[0]) + (of(q[1]) - of(q[0])) * 0.5, of(q[1]), 0.01) <= 0.0 && tips++ == 0)
            firstTip = "a tip from " + at(q[0]) + " to " + std::to_string(q[1].z);
        double height = 0.0;
        const double d = postClearance(faces, q, s->data.onModel, radius, &height);
        closest = std::min(closest, d);
        if (d < radius - 0.01 && near++ == 0)
            first = "a post from " + at(q[0]) + ", " + std::to_string(d) + " mm from the model at height " +
                    std::to_string(height);
    }
    std::printf("%s: %zu triangles, %d pillars, %d braces, %d contacts left without a support, closest post %.3f mm "
                "(radius %.2f)\n",
                name.c_str(), faces.triangles(), pillars, braces, generator.leftContacts(), closest, radius);
    EXPECT_GT(pillars, 0);
    EXPECT_EQ(near, 0) << near << " posts nearer the model than their radius, the first " << first;
    EXPECT_EQ(pierced, 0) << pierced << " braces through the model, the first " << firstBrace;
    EXPECT_EQ(tips, 0) << tips << " tips through the model, the first " << firstTip;
}

// The plain search: a tip of the generator's tip length from the contact,
// along the contact's direction (reaching sideways one post diameter at
// most) or straight down, and from its end a post straight down to the
// plate that keeps its radius and a little more from every face (or, from
// a contact just above the raft, the tip alone reaching the raft's top),
// the tip crossing no face past its first half (its head sits in the
// contact's face). A tip leaves its contact along the contact's direction,
// or straight down where that runs into the model; it takes no other slant.
void expectNoClearWayDown(const std::string& name, const Faces& faces, const std::vector<support::StructurePtr>& out,
                          const support::SupportParam& param, const support::SupportGenerator& generator)
{
    const double margin = 0.05;
    const double radius = 0.5 * param.structureParam.postDiameter;
    const double diameter = param.structureParam.postDiameter;
    // The tip as long as the generator's tips are: the median drop from a
    // post's contact to the end of a tip that runs straight down (of any
    // tip when none does).
    std::vector<double> drops, straight;
    for (const auto& s : out) {
        const auto& q = s->data.path;
        if (s->type == support::Link || !s->data.topTip || q.size() < 2)
            continue;
        drops.push_back(q[0].z - q[1].z);
        if (std::abs(q[0].x - q[1].x) < 1e-4 && std::abs(q[0].y - q[1].y) < 1e-4)
            straight.push_back(q[0].z - q[1].z);
    }
    if (!straight.empty())
        drops.swap(straight);
    ASSERT_FALSE(drops.empty());
    std::nth_element(drops.begin(), drops.begin() + static_cast<std::ptrdiff_t>(drops.size() / 2), drops.end());
    const double tip = drops[drops.size() / 2];
    const double raft = param.raftHeight;
    // The way found from contact p with direction n: the tip's slant in
    // degrees, or a negative slant when there is none.
    const auto wayDown = [&](const P3& p, const P3& n) {
        const double side = std::sqrt(n.x * n.x + n.y * n.y);
        std::vector<P3> tries;
        if (n.z < -0.001 && side > 1e-6) {
            const double len = std::sqrt(dot(n, n));
            tries.push_back(n * (1.0 / len));
        }
        tries.push_back({0.0, 0.0, -1.0});
        for (const P3& d : tries) {
            const double a = std::acos(std::min(1.0, -d.z));
            // Sideways one post diameter at most.
            const double sideways = std::sqrt(d.x * d.x + d.y * d.y);
            const double length = sideways * tip > diameter ? diameter / sideways : tip;
            const P3 t = p + d * length;
            if (t.z <= raft && t.z < radius) {
                // A contact just above the raft: a tip that reaches the
                // raft's top stands on it (ending on the plate at the
                // lowest).
                const double s = std::min(length, p.z / -d.z);
                if (faces.distance(p + d * (0.5 * s), p + d * s, margin) > 0.0)
                    return a * 180.0 / kPi;
                continue;
            }
            if (t.z <= radius)
                continue;
            // The tip's head sits in its contact's face.
            if (faces.distance(p + d * (0.5 * length), t, margin) <= 0.0)
                continue;
            // The post is judged below the first millimetre under the
            // contact, as the posts' own check judges them.
            const P3 top{t.x, t.y, std::min(t.z, p.z - 1.0)};
            if (faces.distance(top, {t.x, t.y, 0.0}, radius + margin) >= radius + margin)
                return a * 180.0 / kPi;
        }
        return -1.0;
    };
    int clear = 0;
    std::string first;
    for (const support::SupportPath& left : generator.leftContactPaths()) {
        const double a = wayDown(of(left.position), of(left.normal));
        if (a < 0)
            continue;
        if (clear++ == 0)
            first = "the contact at " + at(left.position) + " (normal " + at(left.normal) + ") by a tip " +
                    std::to_string(a) + " degrees off straight down";
    }
    // The search is no empty test: it finds the way of most posts that
    // stand on the plate straight below their tips (of those high enough
    // for the tips it tries to end above a post's radius).
    int plain = 0, found = 0;
    for (const auto& s : out) {
        const auto& q = s->data.path;
        if (s->type == support::Link || !s->data.topTip || s->data.onModel || q.size() < 2 || q[0].z - tip <= radius)
            continue;
        ++plain;
        // The direction its own tip was laid along.
        found += wayDown(of(q[0]), of(q[1]) - of(q[0])) >= 0 ? 1 : 0;
    }
    EXPECT_GE(2 * found, plain) << "the plain search found the way of " << found << " of " << plain
                                << " posts standing straight on the plate";
    // The user is told as many contacts as are handed back: those no
    // support returned holds.
    EXPECT_EQ(static_cast<size_t>(generator.leftContacts()), generator.leftContactPaths().size());
    std::printf("%s: %zu contacts left (%d counted), %d with a clear way down; the way of %d of %d plain posts "
                "found\n",
                name.c_str(), generator.leftContactPaths().size(), generator.leftContacts(), clear, found, plain);
    EXPECT_EQ(clear, 0) << clear << " contacts left without a support have a clear way down, the first " << first;
}

} // namespace support_test
