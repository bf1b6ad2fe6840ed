#include "bvmesh/MeshTopology.h"
#include "support/PairingChecks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <map>
#include <numeric>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

using bvmesh::MeshEdges;
using bvmesh::Vector3;
using bvmesh::VerticalLines;

namespace {

struct Faces {
    std::string name;
    std::size_t vertexCount;
    std::vector<uint32_t> indices;
};

// A closed cone: apex, a ring of n base vertices and a base centre; the apex
// numbered first or last.
Faces cone(uint32_t n, bool apexFirst)
{
    const uint32_t apex = apexFirst ? 0 : n + 1, base = apexFirst ? n + 1 : n, ring0 = apexFirst ? 1 : 0;
    Faces f{apexFirst ? "cone apex first" : "cone apex last", n + 2, {}};
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t a = ring0 + i, b = ring0 + (i + 1) % n;
        f.indices.insert(f.indices.end(), {apex, a, b, base, b, a});
    }
    return f;
}

std::vector<Faces> crowdedMeshes()
{
    std::vector<Faces> out;
    Faces fan{"open fan on one vertex", 301, {}};
    for (uint32_t i = 1; i < 300; ++i)
        fan.indices.insert(fan.indices.end(), {0, i, i + 1});
    out.push_back(fan);
    out.push_back(cone(400, true));
    out.push_back(cone(400, false));
    Faces book{"many faces on one edge", 62, {}};
    for (uint32_t k = 2; k < 62; ++k)
        book.indices.insert(book.indices.end(), k % 3 ? std::initializer_list<uint32_t>{0, 1, k}
                                                        : std::initializer_list<uint32_t>{1, 0, k});
    out.push_back(book);
    std::mt19937 random(7);
    Faces few{"random faces on few vertices", 9, {}};
    for (int i = 0; i < 900; ++i)
        few.indices.push_back(random() % 9);
    few.indices.insert(few.indices.end(), {3, 20, 4}); // a corner the vertices lack
    few.indices.push_back(1);                           // and a stray index
    out.push_back(few);
    Faces pieces{"two tetrahedra and a lone face", 11,
                 {0, 2, 1, 0, 1, 3, 0, 3, 2, 1, 2, 3, 4, 6, 5, 4, 5, 7, 4, 7, 6, 5, 6, 7, 8, 9, 10}};
    out.push_back(pieces);
    return out;
}

using Key = std::pair<uint32_t, uint32_t>;

bool validFace(const Faces& m, std::size_t f)
{
    return m.indices[3 * f] < m.vertexCount && m.indices[3 * f + 1] < m.vertexCount &&
           m.indices[3 * f + 2] < m.vertexCount;
}

// Half-edges by undirected edge, by a map.
std::map<Key, std::vector<uint32_t>> edgeMap(const Faces& m)
{
    std::map<Key, std::vector<uint32_t>> edges;
    for (uint32_t h = 0; h < m.indices.size() / 3 * 3; ++h) {
        const uint32_t a = m.indices[h], b = m.indices[h % 3 == 2 ? h - 2 : h + 1];
        if (validFace(m, h / 3) && a != b)
            edges[{std::min(a, b), std::max(a, b)}].push_back(h);
    }
    return edges;
}

// Shell labels numbered by their first face, so that two labellings of one
// partition compare equal.
std::vector<uint32_t> canonical(const std::vector<uint32_t>& label)
{
    std::map<uint32_t, uint32_t> renamed;
    std::vector<uint32_t> out;
    for (uint32_t l : label)
        out.push_back(l == MeshEdges::none ? l : renamed.emplace(l, uint32_t(renamed.size())).first->second);
    return out;
}

using bvmesh_test::expectSamePairing;

class CrowdedMeshes : public testing::TestWithParam<Faces> {};

TEST_P(CrowdedMeshes, EdgesShellsAndRingsMatchPlainReferences)
{
    const Faces& m = GetParam();
    const std::size_t faces = m.indices.size() / 3;
    const MeshEdges edges = bvmesh::pairEdges(m.indices, m.vertexCount);
    const auto reference = edgeMap(m);

    ASSERT_EQ(edges.edgeCount(), reference.size());
    std::size_t open = 0, crowded = 0;
    for (const auto& [key, halves] : reference) {
        const uint32_t e = edges.edgeOf[halves[0]];
        ASSERT_NE(e, MeshEdges::none);
        EXPECT_EQ(std::vector<uint32_t>(edges.begin(e), edges.end(e)), halves);
        EXPECT_EQ(edges.ends[2 * e], key.first);
        EXPECT_EQ(edges.ends[2 * e + 1], key.second);
        for (uint32_t h : halves) {
            EXPECT_EQ(edges.from(h), m.indices[h]);
            EXPECT_EQ(edges.partner(h), halves.size() == 2 ? (halves[0] == h ? halves[1] : halves[0]) : MeshEdges::none);
        }
        open += halves.size() == 1;
        crowded += halves.size() > 2;
    }
    EXPECT_EQ(edges.openEdges(), open);
    EXPECT_EQ(edges.crowdedEdges(), crowded);
    for (uint32_t h = 0; h < 3 * faces; ++h) {
        const uint32_t a = m.indices[h], b = m.indices[h % 3 == 2 ? h - 2 : h + 1];
        if (!validFace(m, h / 3) || a == b)
            EXPECT_EQ(edges.edgeOf[h], MeshEdges::none) << h;
    }

    // Shells by union-find over the map's edges, with and without the
    // crowded ones.
    for (bool acrossCrowded : {true, false}) {
        std::vector<uint32_t> root(faces);
        std::iota(root.begin(), root.end(), 0u);
        const std::function<uint32_t(uint32_t)> find = [&](uint32_t x) { return root[x] == x ? x : root[x] = find(root[x]); };
        for (const auto& entry : reference)
            if (entry.second.size() == 2 || (acrossCrowded && entry.second.size() > 2))
                for (uint32_t h : entry.second)
                    root[find(h / 3)] = find(entry.second[0] / 3);
        std::vector<uint32_t> expected(faces);
        for (uint32_t f = 0; f < faces; ++f)
            expected[f] = validFace(m, f) ? find(f) : MeshEdges::none;
        const bvmesh::MeshShells shells = bvmesh::findShells(edges, faces, acrossCrowded);
        EXPECT_EQ(canonical(shells.shellOf), canonical(expected)) << "across crowded edges " << acrossCrowded;
        std::set<uint32_t> distinct(expected.begin(), expected.end());
        distinct.erase(MeshEdges::none);
        EXPECT_EQ(shells.count, distinct.size());
    }

    // Rings by brute force.
    const bvmesh::VertexRings rings = bvmesh::vertexRings(m.indices, m.vertexCount);
    for (uint32_t v = 0; v < m.vertexCount; ++v) {
        std::vector<uint32_t> expected;
        for (uint32_t f = 0; f < faces; ++f)
            if (validFace(m, f) && (m.indices[3 * f] == v || m.indices[3 * f + 1] == v || m.indices[3 * f + 2] == v))
                expected.push_back(f);
        EXPECT_EQ(std::vector<uint32_t>(rings.begin(v), rings.end(v)), expected) << "vertex " << v;
    }

    // Closed and oriented by directed edges in a set.
    std::multiset<Key> directed;
    bool plain = faces > 0 && m.indices.size() % 3 == 0;
    for (uint32_t h = 0; h < 3 * faces; ++h) {
        const uint32_t a = m.indices[h], b = m.indices[h % 3 == 2 ? h - 2 : h + 1];
        plain = plain && validFace(m, h / 3) && a != b;
        directed.insert({a, b});
    }
    for (const Key& d : directed)
        plain = plain && directed.count(d) == 1 && directed.count({d.second, d.first}) == 1;
    EXPECT_EQ(bvmesh::closedAndOriented(edges, m.indices), plain);
    EXPECT_EQ(bvmesh::closedAndOriented(m.indices, m.vertexCount), plain);
}

// A caller's own pairing: across every edge the faces of the edge name each
// other (the first of the others, on a crowded edge, so that one side names
// one face), except where the caller keeps two faces apart (here: face
// numbers summing to a multiple of 5); every seventh face is left out.
TEST_P(CrowdedMeshes, NamedSidesJoinAsAPlainUnionFindAndWalkFromTheLowestFace)
{
    const Faces& m = GetParam();
    const std::size_t faces = m.indices.size() / 3;
    std::vector<uint8_t> leftOut(faces, 0);
    for (std::size_t f = 0; f < faces; f += 7)
        leftOut[f] = 1;
    std::vector<uint32_t> across(3 * faces, MeshEdges::none);
    std::vector<std::set<uint32_t>> joined(faces);
    for (const auto& entry : edgeMap(m)) {
        const std::vector<uint32_t>& halves = entry.second;
        for (uint32_t h : halves) {
            const uint32_t other = halves[0] != h ? halves[0] / 3 : halves.size() > 1 ? halves[1] / 3 : MeshEdges::none;
            if (other == MeshEdges::none || (h / 3 + other) % 5 == 0)
                continue;
            across[h] = other;
            if (!leftOut[h / 3] && !leftOut[other]) {
                joined[h / 3].insert(other);
                joined[other].insert(h / 3);
            }
        }
    }
    // Shells by a breadth-first search over the joins, numbered by their
    // lowest face.
    std::vector<uint32_t> expected(faces, MeshEdges::none);
    uint32_t count = 0;
    for (uint32_t seed = 0; seed < faces; ++seed) {
        if (leftOut[seed] || expected[seed] != MeshEdges::none)
            continue;
        std::vector<uint32_t> queue{seed};
        expected[seed] = count;
        for (std::size_t q = 0; q < queue.size(); ++q)
            for (uint32_t g : joined[queue[q]])
                if (expected[g] == MeshEdges::none) {
                    expected[g] = count;
                    queue.push_back(g);
                }
        ++count;
    }
    const bvmesh::MeshShells shells = bvmesh::findShells(across, faces, leftOut);
    ASSERT_EQ(shells.count, count);
    EXPECT_EQ(shells.shellOf, expected);

    // The walk lists each shell's faces once, its lowest face first, every
    // later one joined to a face listed before it.
    const bvmesh::ShellFaces walk = bvmesh::walkShells(across, shells);
    ASSERT_EQ(walk.first.size(), count + 1);
    std::vector<uint8_t> listed(faces, 0);
    for (uint32_t s = 0; s < count; ++s) {
        ASSERT_GT(walk.size(s), 0u);
        const uint32_t* list = walk.begin(s);
        EXPECT_EQ(list[0], static_cast<uint32_t>(std::find(expected.begin(), expected.end(), s) - expected.begin()));
        for (std::size_t i = 0; i < walk.size(s); ++i) {
            EXPECT_EQ(expected[list[i]], s);
            EXPECT_FALSE(listed[list[i]]) << "face " << list[i] << " listed twice";
            listed[list[i]] = 1;
            if (i > 0)
                EXPECT_TRUE(std::any_of(list, list + i, [&](uint32_t e) { return joined[list[i]].count(e) > 0; }))
                    << "face " << list[i] << " reached from no face listed before it";
        }
    }
    EXPECT_EQ(walk.faces.size(), faces - static_cast<std::size_t>(std::count(leftOut.begin(), leftOut.end(), 1)));

    // The walk straight from the pairing, without the shells found first,
    // meets the same shells in the same order.
    const bvmesh::ShellFaces direct = bvmesh::walkShells(across, faces, leftOut);
    EXPECT_EQ(direct.first, walk.first);
    EXPECT_EQ(direct.faces, walk.faces);
}

// The walk's order on a strip of five faces in a row, numbered out of order:
// depth first from the lowest face, the faces across its sides taken in
// side order, the last of them first.
TEST(ShellWalk, DepthFirstFromTheLowestFaceInSideOrder)
{
    // Face 0 in the middle: side 0 to face 3, side 2 to face 1; face 1 on
    // to face 4, face 3 on to face 2.
    std::vector<uint32_t> across(15, MeshEdges::none);
    const auto join = [&](uint32_t f, uint32_t k, uint32_t g, uint32_t kg) {
        across[3 * f + k] = g;
        across[3 * g + kg] = f;
    };
    join(0, 0, 3, 1);
    join(0, 2, 1, 0);
    join(1, 1, 4, 2);
    join(3, 2, 2, 0);
    const bvmesh::MeshShells shells = bvmesh::findShells(across, 5);
    ASSERT_EQ(shells.count, 1u);
    const bvmesh::ShellFaces walk = bvmesh::walkShells(across, shells);
    EXPECT_EQ(walk.faces, (std::vector<uint32_t>{0, 1, 4, 3, 2}));
    EXPECT_EQ(bvmesh::walkShells(across, 5).faces, walk.faces);
    // Every join is named from both sides: told so, the walk is the same.
    EXPECT_EQ(bvmesh::walkShells(across, 5, {}, true).faces, walk.faces);
}

// Pairing and rings filled into lists that held another mesh's: the lists
// a caller keeps between changes of its faces come out as fresh ones.
TEST_P(CrowdedMeshes, PairingAndRingsIntoHeldListsAreAsFresh)
{
    const Faces& m = GetParam();
    // The lists first hold a larger and a smaller mesh's pairing.
    for (const Faces& before : {cone(40, true), Faces{"one face", 3, {0, 1, 2}}}) {
        MeshEdges held;
        std::vector<uint32_t> scratch;
        bvmesh::pairEdges(before.indices, before.vertexCount, held, scratch);
        bvmesh::pairEdges(m.indices, m.vertexCount, held, scratch);
        SCOPED_TRACE(before.name);
        expectSamePairing(held, bvmesh::pairEdges(m.indices, m.vertexCount));

        bvmesh::VertexRings rings;
        bvmesh::vertexRings(before.indices, before.vertexCount, rings, scratch);
        bvmesh::vertexRings(m.indices, m.vertexCount, rings, scratch);
        const bvmesh::VertexRings freshRings = bvmesh::vertexRings(m.indices, m.vertexCount);
        EXPECT_EQ(rings.first, freshRings.first) << before.name;
        EXPECT_EQ(rings.faces, freshRings.faces) << before.name;
    }
}

// Faces changed after pairing (turned, moved onto other vertices, onto a
// missing one, collapsed, restored), then paired again from the old
// pairing: exactly a fresh pairing of the faces as they are, whichever and
// however many faces changed.
TEST_P(CrowdedMeshes, PairingAgainAfterChangedFacesIsAsFresh)
{
    const Faces& m = GetParam();
    const std::size_t faces = m.indices.size() / 3;
    std::mt19937 random(11);
    for (const std::size_t changes : {std::size_t(1), std::size_t(3), faces / 4 + 1, faces}) {
        Faces now = m;
        now.indices.resize(3 * faces);
        MeshEdges edges = bvmesh::pairEdges(now.indices, now.vertexCount);
        for (int round = 0; round < 3; ++round) {
            std::set<uint32_t> changed;
            while (changed.size() < std::min(changes, faces))
                changed.insert(static_cast<uint32_t>(random() % faces));
            for (const uint32_t f : changed) {
                uint32_t* c = &now.indices[3 * f];
                switch (random() % 5) {
                case 0: std::swap(c[1], c[2]); break;                                         // turned
                case 1: c[random() % 3] = static_cast<uint32_t>(random() % now.vertexCount); break; // moved
                case 2: c[random() % 3] = static_cast<uint32_t>(now.vertexCount); break;      // missing
                case 3: c[1] = c[0]; break;                                                   // collapsed
                default:
                    for (int k = 0; k < 3; ++k)
                        c[k] = m.indices[3 * f + k]; // as at first
                }
            }
            bvmesh::pairEdgesAgain(now.indices, now.vertexCount, std::vector<uint32_t>(changed.begin(), changed.end()),
                                   edges);
            SCOPED_TRACE(std::to_string(changes) + " changed, round " + std::to_string(round));
            expectSamePairing(edges, bvmesh::pairEdges(now.indices, now.vertexCount));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Topology, CrowdedMeshes, testing::ValuesIn(crowdedMeshes()),
                         [](const testing::TestParamInfo<Faces>& info) {
                             std::string name = info.param.name;
                             std::replace(name.begin(), name.end(), ' ', '_');
                             return name;
                         });

TEST(Topology, ClosedConesAreClosedAndOrientedWhicheverWayNumbered)
{
    for (bool apexFirst : {true, false}) {
        const Faces c = cone(1000, apexFirst);
        EXPECT_TRUE(bvmesh::closedAndOriented(bvmesh::pairEdges(c.indices, c.vertexCount), c.indices));
        EXPECT_TRUE(bvmesh::closedAndOriented(c.indices, c.vertexCount));
        std::vector<uint32_t> flipped = c.indices;
        std::swap(flipped[1], flipped[2]);
        EXPECT_FALSE(bvmesh::closedAndOriented(bvmesh::pairEdges(flipped, c.vertexCount), flipped));
        EXPECT_FALSE(bvmesh::closedAndOriented(flipped, c.vertexCount));
    }
}

// Axis-aligned boxes with integer corners, each side split along a diagonal
// chosen at random, so that lines through their edges and corners are
// common.
struct Scene {
    std::vector<Vector3> vertices;
    std::vector<uint32_t> indices;
    std::vector<std::array<double, 6>> boxes; // x0 y0 z0 x1 y1 z1

    void addBox(double x0, double y0, double z0, double x1, double y1, double z1, std::mt19937& random, bool inward = false)
    {
        const uint32_t base = static_cast<uint32_t>(vertices.size());
        for (int k = 0; k < 8; ++k)
            vertices.push_back(Vector3(float(k & 1 ? x1 : x0), float(k & 2 ? y1 : y0), float(k & 4 ? z1 : z0)));
        // Each side as four corners counter-clockwise from outside.
        const uint32_t sides[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
        for (const auto& s : sides) {
            const int r = random() % 2;
            const uint32_t q[4] = {s[r], s[r + 1], s[r + 2], s[(r + 3) % 4]};
            const uint32_t tri[2][3] = {{q[0], q[1], q[2]}, {q[0], q[2], q[3]}};
            for (const auto& t : tri) {
                indices.push_back(base + t[0]);
                indices.push_back(base + (inward ? t[2] : t[1]));
                indices.push_back(base + (inward ? t[1] : t[2]));
            }
        }
        boxes.push_back({x0, y0, z0, x1, y1, z1});
    }

    VerticalLines lines() const
    {
        std::vector<double> points;
        for (const Vector3& v : vertices)
            points.insert(points.end(), {double(v.x), double(v.y), double(v.z)});
        return VerticalLines(points, indices, 1.0);
    }
};

// The faces a line through (x, y) crosses, by plain barycentric sums at a
// point moved by a small step of the same shape the rule stands for.
std::set<std::pair<uint32_t, bool>> perturbedReference(const Scene& s, double x, double y)
{
    x += 1e-6;
    y += 1e-12;
    std::set<std::pair<uint32_t, bool>> out;
    for (uint32_t f = 0; f < s.indices.size() / 3; ++f) {
        const Vector3 &a = s.vertices[s.indices[3 * f]], &b = s.vertices[s.indices[3 * f + 1]],
                      &c = s.vertices[s.indices[3 * f + 2]];
        const double d = (double(b.x) - a.x) * (double(c.y) - a.y) - (double(c.x) - a.x) * (double(b.y) - a.y);
        if (d == 0)
            continue;
        const double u = ((x - a.x) * (double(c.y) - a.y) - (double(c.x) - a.x) * (y - a.y)) / d;
        const double w = ((double(b.x) - a.x) * (y - a.y) - (x - a.x) * (double(b.y) - a.y)) / d;
        if (u > 0 && w > 0 && u + w < 1)
            out.insert({f, d > 0});
    }
    return out;
}

TEST(Topology, VerticalLinesCrossSharedEdgesAndCornersOnce)
{
    std::mt19937 random(11);
    Scene s;
    s.addBox(0, 0, 0, 4, 4, 4, random);
    s.addBox(1, 1, 1, 3, 3, 2, random, true); // a cavity
    s.addBox(4, 0, 0, 6, 2, 3, random);       // touching the first along a side
    s.addBox(-3, 2, 1, -1, 5, 6, random);
    // An octahedron: eight faces meet above and below its corners.
    const uint32_t o = static_cast<uint32_t>(s.vertices.size());
    for (const Vector3& p : {Vector3(8, 2, 2), Vector3(10, 2, 2), Vector3(9, 1, 2), Vector3(9, 3, 2), Vector3(9, 2, 1),
                             Vector3(9, 2, 3)})
        s.vertices.push_back(p);
    for (uint32_t z : {4u, 5u})
        for (auto [a, b] : {std::pair<uint32_t, uint32_t>{0, 2}, {2, 1}, {1, 3}, {3, 0}}) {
            const bool top = z == 5;
            s.indices.insert(s.indices.end(), {o + a, top ? o + b : o + z, top ? o + z : o + b});
        }
    const VerticalLines lines = s.lines();
    std::vector<VerticalLines::Crossing> hits;
    std::size_t onEdges = 0;
    for (int i = 0; i < 4000; ++i) {
        // Mostly on the half-unit lattice: on edges and corners from above.
        double x = -4 + 0.5 * double(random() % 30), y = -1 + 0.5 * double(random() % 14);
        if (i % 4 == 0) {
            x += std::uniform_real_distribution<double>(0, 0.5)(random);
            y += std::uniform_real_distribution<double>(0, 0.5)(random);
        }
        lines.crossings(x, y, hits);
        std::set<std::pair<uint32_t, bool>> got;
        for (std::size_t k = 0; k < hits.size(); ++k) {
            got.insert({hits[k].face, hits[k].up});
            if (k > 0)
                EXPECT_GE(hits[k - 1].z, hits[k].z);
        }
        ASSERT_EQ(got.size(), hits.size());
        ASSERT_EQ(got, perturbedReference(s, x, y)) << x << ", " << y;
        onEdges += x == std::floor(x) || y == std::floor(y);
    }
    EXPECT_GT(onEdges, 1000u);
}

TEST(Topology, LineAboveAClosedCubeNeverCountsItsSolid)
{
    // The top split along one diagonal, the bottom along the other: a line
    // through the bottom's diagonal crosses one bottom face, so the cube is
    // entered once and left once.
    std::vector<double> points;
    for (int k = 0; k < 8; ++k)
        points.insert(points.end(), {double(k & 1 ? 10 : 0), double(k & 2 ? 10 : 0), double(k & 4 ? 10 : 0)});
    const std::vector<uint32_t> faces = {0, 2, 1, 1, 2, 3, // bottom, diagonal 1-2
                                         4, 5, 7, 4, 7, 6, // top, diagonal 4-7
                                         0, 1, 5, 0, 5, 4, 2, 6, 7, 2, 7, 3, 0, 4, 6, 0, 6, 2, 1, 3, 7, 1, 7, 5};
    const VerticalLines lines(points, faces);
    std::vector<VerticalLines::Crossing> hits;
    for (auto [x, y] : {std::pair<double, double>{2, 8}, {8, 2}, {5, 5}, {2, 2}, {0, 5}, {10, 5}, {5, 0}, {5, 10},
                        {0, 0}, {10, 10}, {0, 10}, {10, 0}}) {
        lines.crossings(x, y, hits);
        int up = 0, down = 0;
        for (const auto& h : hits)
            (h.up ? up : down) += 1;
        EXPECT_EQ(up, down) << x << ", " << y;
        EXPECT_LE(up, 1) << x << ", " << y;
        if (!hits.empty()) {
            EXPECT_TRUE(hits.front().up);
            EXPECT_DOUBLE_EQ(hits.front().z, 10);
            EXPECT_DOUBLE_EQ(hits.back().z, 0);
        }
    }
    lines.crossings(5, 5, hits);
    EXPECT_EQ(hits.size(), 2u);
    lines.crossings(10.5, 5, hits);
    EXPECT_TRUE(hits.empty());
}

// Whether the triangle seen from above meets the rectangle: no separating
// line among the rectangle's sides and the triangle's.
bool meetsFromAbove(const double* a, const double* b, const double* c, double x0, double y0, double x1, double y1)
{
    const double* p[3] = {a, b, c};
    if (std::max({a[0], b[0], c[0]}) < x0 || std::min({a[0], b[0], c[0]}) > x1 ||
        std::max({a[1], b[1], c[1]}) < y0 || std::min({a[1], b[1], c[1]}) > y1)
        return false;
    const double corners[4][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
    for (int k = 0; k < 3; ++k) {
        const double* s = p[k];
        const double* e = p[(k + 1) % 3];
        const double nx = s[1] - e[1], ny = e[0] - s[0];
        if (nx == 0 && ny == 0)
            continue;
        double triLow = 1e300, triHigh = -1e300, boxLow = 1e300, boxHigh = -1e300;
        for (const double* q : p) {
            triLow = std::min(triLow, nx * q[0] + ny * q[1]);
            triHigh = std::max(triHigh, nx * q[0] + ny * q[1]);
        }
        for (const auto& q : corners) {
            boxLow = std::min(boxLow, nx * q[0] + ny * q[1]);
            boxHigh = std::max(boxHigh, nx * q[0] + ny * q[1]);
        }
        if (boxHigh < triLow || boxLow > triHigh)
            return false;
    }
    return true;
}

// Long slivers fanned round a crowded tip and strewn across the plate,
// upright faces among them: every face that meets a rectangle from above is
// visited, and the grid keeps no sliver in the cells of its box it does not
// reach.
TEST(Topology, FacesNearARectangleAreEveryFaceMeetingIt)
{
    std::mt19937 random(5);
    std::uniform_real_distribution<double> coordinate(-20, 20);
    std::vector<double> points = {0, 0, 0};
    std::vector<uint32_t> faces;
    for (int i = 0; i < 400; ++i) {
        const double a = 2 * 3.14159265358979323846 * i / 400, b = a + 0.004;
        points.insert(points.end(), {18 * std::cos(a), 18 * std::sin(a), 5, 18 * std::cos(b), 18 * std::sin(b), 5});
        faces.insert(faces.end(), {0, uint32_t(points.size() / 3 - 2), uint32_t(points.size() / 3 - 1)});
    }
    for (int i = 0; i < 300; ++i) {
        const uint32_t v = uint32_t(points.size() / 3);
        const double x = coordinate(random), y = coordinate(random), dx = coordinate(random), dy = coordinate(random);
        if (i % 3 == 0) // upright: a segment from above
            points.insert(points.end(), {x, y, 0, x + dx, y + dy, 0, x, y, 3});
        else
            points.insert(points.end(), {x, y, 0, x + dx, y + dy, 1, x + dx + 0.01, y + dy - 0.01, 2});
        faces.insert(faces.end(), {v, v + 1, v + 2});
    }
    const VerticalLines lines(points, faces, 0.25);
    std::size_t met = 0;
    for (int q = 0; q < 300; ++q) {
        const double x = coordinate(random), y = coordinate(random);
        const double r = q % 4 == 0 ? 0.0 : std::uniform_real_distribution<double>(0.01, 4)(random);
        std::vector<uint32_t> visited;
        lines.facesNear(x - r, y - r, x + r, y + r, [&](uint32_t f) { visited.push_back(f); });
        std::sort(visited.begin(), visited.end());
        visited.erase(std::unique(visited.begin(), visited.end()), visited.end());
        for (uint32_t f = 0; f < lines.faceCount(); ++f) {
            double c[3][3];
            lines.corners(f, c);
            if (!meetsFromAbove(c[0], c[1], c[2], x - r, y - r, x + r, y + r))
                continue;
            ++met;
            ASSERT_TRUE(std::binary_search(visited.begin(), visited.end(), f)) << "face " << f << " near " << x << ", " << y;
        }
        // A small square off the tip meets a few of the fan's slivers (ten
        // at most here); their boxes would bring in 13 to 71.
        if (r < 0.5 && std::hypot(x, y) > 6 && std::hypot(x, y) < 17) {
            const auto fan = std::count_if(visited.begin(), visited.end(), [](uint32_t f) { return f < 400; });
            EXPECT_LE(fan, 12) << x << ", " << y;
        }
    }
    EXPECT_GT(met, 500u);
}

// A box as a part written with one vertex per face corner, each corner moved
// by up to `jitter` (mm), inside out or not.
std::pair<std::vector<Vector3>, std::vector<uint32_t>> jitteredBox(double jitter, bool inward, std::mt19937& random)
{
    Scene s;
    s.addBox(0, 0, 0, 30, 20, 10, random, inward);
    std::vector<Vector3> vertices;
    std::vector<uint32_t> indices;
    std::uniform_real_distribution<double> move(-jitter, jitter);
    for (uint32_t i : s.indices) {
        const Vector3& p = s.vertices[i];
        indices.push_back(static_cast<uint32_t>(vertices.size()));
        vertices.push_back(Vector3(float(p.x + move(random)), float(p.y + move(random)), float(p.z + move(random))));
    }
    return {vertices, indices};
}

TEST(Topology, HairlineGapsAreClosedForPairingOnly)
{
    std::mt19937 random(3);
    const auto [vertices, indices] = jitteredBox(1e-5, true, random);
    const MeshEdges loose = bvmesh::pairEdges(indices, vertices.size());
    EXPECT_EQ(loose.openEdges(), indices.size());
    const MeshEdges welded = bvmesh::pairEdgesAcrossGaps(vertices, indices, 1e-4);
    EXPECT_EQ(welded.openEdges(), 0u);
    EXPECT_EQ(welded.crowdedEdges(), 0u);
    EXPECT_EQ(welded.edgeCount(), 18u);
    // Too tight a tolerance leaves the gaps.
    EXPECT_GT(bvmesh::pairEdgesAcrossGaps(vertices, indices, 1e-7).openEdges(), 0u);

    // Welded, the inside-out box is turned as a whole.
    const bvmesh::ShellOrientation side = bvmesh::orientOutward(vertices, indices, welded);
    EXPECT_EQ(side.shells, 1u);
    EXPECT_EQ(side.turnedFaces, indices.size() / 3);
}

TEST(Topology, WeldJoinsChainsToTheirLowestVertexAndOnlyTheMarked)
{
    const std::vector<Vector3> v = {{0, 0, 0}, {5, 0, 0}, {0.6f, 0, 0}, {0.3f, 0, 0}, {5.2f, 0, 0}, {0, 0, 0}};
    EXPECT_EQ(bvmesh::weldVertices(v, 0.35), (std::vector<uint32_t>{0, 1, 0, 0, 1, 0}));
    EXPECT_EQ(bvmesh::weldVertices(v, 0.35, {1, 1, 1, 0, 0, 1}), (std::vector<uint32_t>{0, 1, 2, 3, 4, 0}));
}

// Vertices at one position are welded to the lowest of them, as operator==
// compares positions: +0 and -0 are one coordinate, and a coordinate that
// is not a number equals nothing.
TEST(Topology, WeldAtOnePositionTakesTheLowestVertex)
{
    std::mt19937 random(11);
    const float nan = std::nanf("");
    const std::vector<Vector3> spots = {{0, 0, 0},   {-0.0f, 0, 0}, {0, -0.0f, -0.0f}, {1, 2, 3},
                                        {1, 2, 3.0000002f}, {nan, 0, 0}, {5, nan, 1},  {-1e30f, 1e-30f, 7}};
    for (std::size_t n : {std::size_t(0), std::size_t(1), std::size_t(7), std::size_t(2000)}) {
        std::vector<Vector3> v(n);
        for (Vector3& p : v)
            p = spots[random() % spots.size()];
        std::vector<uint32_t> expected(n);
        for (std::size_t i = 0; i < n; ++i) {
            expected[i] = static_cast<uint32_t>(i);
            for (std::size_t j = 0; j < i; ++j)
                if (v[j] == v[i]) {
                    expected[i] = static_cast<uint32_t>(j);
                    break;
                }
        }
        EXPECT_EQ(bvmesh::weldVertices(v, 0.0), expected) << n;
    }
}

TEST(Topology, ShellsLookOutAndCavitiesIn)
{
    std::mt19937 random(5);
    struct Case {
        const char* name;
        bool outerInward, cavityInward;
        std::vector<uint32_t> flipped; // single faces given reversed
    };
    for (const Case& c : {Case{"sound", false, true, {}}, Case{"inside out", true, false, {}},
                          Case{"patch reversed", false, true, {0, 13}}}) {
        Scene s;
        s.addBox(0, 0, 0, 10, 10, 10, random, c.outerInward);
        s.addBox(3, 3, 3, 6, 6, 6, random, c.cavityInward);
        for (uint32_t f : c.flipped)
            std::swap(s.indices[3 * f + 1], s.indices[3 * f + 2]);
        const auto side = bvmesh::orientOutward(s.vertices, s.indices, bvmesh::pairEdges(s.indices, s.vertices.size()));
        EXPECT_EQ(side.shells, 2u) << c.name;
        for (uint32_t f = 0; f < 24; ++f) {
            const bool given = f < 12 ? c.outerInward : !c.cavityInward;
            const bool flipped = std::count(c.flipped.begin(), c.flipped.end(), f) > 0;
            EXPECT_EQ(side.turn[f], uint8_t(given != flipped)) << c.name << " face " << f;
        }
    }
}

} // namespace

namespace {

// Nested boxes, each level inside the one before; `given` bit i set: level i
// written inside out. After orientOutward each level's signed volume, by a
// plain sum over its faces as turned, is its box's volume, positive at an
// even depth and negative at an odd one.
struct Nesting {
    std::string name;
    std::vector<std::array<double, 6>> levels; // outermost first
    unsigned given = 0;
    bool innermostFirst = false; // the faces written from the innermost level out
    bool tilted = false;
};

std::vector<Nesting> nestings()
{
    const std::vector<std::pair<std::string, std::vector<std::array<double, 6>>>> layouts = {
        {"cube in cube", {{0, 0, 0, 10, 10, 10}, {3, 3, 3, 7, 7, 7}}},
        {"captive part in a cavity", {{0, 0, 0, 20, 20, 20}, {2, 2, 2, 18, 18, 18}, {6, 6, 6, 14, 14, 14}}},
        {"four levels", {{0, 0, 0, 30, 30, 30}, {3, 3, 3, 27, 27, 27}, {6, 6, 6, 24, 24, 24}, {9, 9, 9, 21, 21, 21}}},
        // Its bottom in the cavity's floor: the two planes meet the lines at
        // one height.
        {"captive part resting on the cavity floor",
         {{0, 0, 0, 20, 20, 20}, {2, 2, 2, 18, 18, 18}, {6, 6, 2, 14, 14, 10}}},
    };
    std::vector<Nesting> out;
    for (const auto& [name, levels] : layouts)
        for (unsigned given = 0; given < (1u << levels.size()); ++given)
            for (bool innermostFirst : {false, true})
                for (bool tilted : {false, true}) {
                    // Exactly touching planes stay exact only upright.
                    if (tilted && name.find("resting") != std::string::npos)
                        continue;
                    out.push_back({name, levels, given, innermostFirst, tilted});
                }
    return out;
}

std::string nestingName(const testing::TestParamInfo<Nesting>& info)
{
    std::string s;
    for (char c : info.param.name)
        s += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    s += "_given";
    for (std::size_t i = 0; i < info.param.levels.size(); ++i)
        s += info.param.given >> i & 1 ? 'I' : 'O';
    s += info.param.innermostFirst ? "_innermostFirst" : "_outermostFirst";
    s += info.param.tilted ? "_tilted" : "_upright";
    return s;
}

// Turned by a fixed rotation about an oblique axis.
void tilt(std::vector<Vector3>& vertices)
{
    const double ax = 1 / std::sqrt(14.0), ay = 2 / std::sqrt(14.0), az = 3 / std::sqrt(14.0), t = 0.7;
    const double c = std::cos(t), s = std::sin(t), k = 1 - c;
    const double r[3][3] = {{c + ax * ax * k, ax * ay * k - az * s, ax * az * k + ay * s},
                            {ay * ax * k + az * s, c + ay * ay * k, ay * az * k - ax * s},
                            {az * ax * k - ay * s, az * ay * k + ax * s, c + az * az * k}};
    for (Vector3& v : vertices) {
        const double p[3] = {v.x, v.y, v.z};
        v = Vector3(float(r[0][0] * p[0] + r[0][1] * p[1] + r[0][2] * p[2]),
                    float(r[1][0] * p[0] + r[1][1] * p[1] + r[1][2] * p[2]),
                    float(r[2][0] * p[0] + r[2][1] * p[1] + r[2][2] * p[2]));
    }
}

// Signed volume of faces first .. first + count - 1, by plain sums.
double signedVolume(const std::vector<Vector3>& v, const std::vector<uint32_t>& f, std::size_t first, std::size_t count)
{
    double sum = 0;
    for (std::size_t t = first; t < first + count; ++t) {
        const Vector3 &a = v[f[3 * t]], &b = v[f[3 * t + 1]], &c = v[f[3 * t + 2]];
        sum += (double(a.x) * (double(b.y) * c.z - double(b.z) * c.y) - double(a.y) * (double(b.x) * c.z - double(b.z) * c.x) +
                double(a.z) * (double(b.x) * c.y - double(b.y) * c.x)) / 6;
    }
    return sum;
}

void PrintTo(const Nesting& n, std::ostream* os)
{
    *os << n.name << ", given " << n.given;
}

class NestedShells : public testing::TestWithParam<Nesting> {};

TEST_P(NestedShells, EachShellLooksOutAtAnEvenDepthAndInAtAnOddOne)
{
    const Nesting& n = GetParam();
    std::mt19937 random(17 + n.given);
    Scene s;
    std::vector<std::size_t> levelOfBox;
    for (std::size_t k = 0; k < n.levels.size(); ++k) {
        const std::size_t level = n.innermostFirst ? n.levels.size() - 1 - k : k;
        const auto& b = n.levels[level];
        s.addBox(b[0], b[1], b[2], b[3], b[4], b[5], random, (n.given >> level & 1) != 0);
        levelOfBox.push_back(level);
    }
    if (n.tilted)
        tilt(s.vertices);
    const auto side = bvmesh::orientOutward(s.vertices, s.indices, bvmesh::pairEdges(s.indices, s.vertices.size()));
    ASSERT_EQ(side.shells, n.levels.size());
    std::vector<uint32_t> turned = s.indices;
    for (std::size_t t = 0; t < turned.size() / 3; ++t)
        if (side.turn[t])
            std::swap(turned[3 * t + 1], turned[3 * t + 2]);
    for (std::size_t k = 0; k < n.levels.size(); ++k) {
        const std::size_t level = levelOfBox[k];
        const auto& b = n.levels[level];
        const double size = (b[3] - b[0]) * (b[4] - b[1]) * (b[5] - b[2]);
        const double wanted = level % 2 == 0 ? size : -size;
        EXPECT_NEAR(signedVolume(s.vertices, turned, 12 * k, 12), wanted, 1e-3 * size) << "level " << level;
    }
}

INSTANTIATE_TEST_SUITE_P(Topology, NestedShells, testing::ValuesIn(nestings()), nestingName);

TEST(Topology, OverlappingPartsEachLookOut)
{
    // Neither holds the other: each looks out, whichever side it was given.
    for (unsigned given = 0; given < 4; ++given) {
        std::mt19937 random(given);
        Scene s;
        s.addBox(0, 0, 0, 10, 10, 10, random, given & 1);
        s.addBox(5, 5, 5, 15, 15, 15, random, given & 2);
        const auto side = bvmesh::orientOutward(s.vertices, s.indices, bvmesh::pairEdges(s.indices, s.vertices.size()));
        std::vector<uint32_t> turned = s.indices;
        for (std::size_t t = 0; t < turned.size() / 3; ++t)
            if (side.turn[t])
                std::swap(turned[3 * t + 1], turned[3 * t + 2]);
        EXPECT_NEAR(signedVolume(s.vertices, turned, 0, 12), 1000, 1e-3) << given;
        EXPECT_NEAR(signedVolume(s.vertices, turned, 12, 12), 1000, 1e-3) << given;
    }
}

TEST(Topology, AnOpenPatchInsideAPartKeepsItsSideTowardsIt)
{
    // A box inside out around a loose square (two faces): the box is turned,
    // and the square with it.
    for (bool squareUp : {false, true}) {
        std::mt19937 random(1);
        Scene s;
        s.addBox(0, 0, 0, 10, 10, 10, random, true);
        const uint32_t o = static_cast<uint32_t>(s.vertices.size());
        for (const Vector3& p : {Vector3(3, 3, 5), Vector3(7, 3, 5.5f), Vector3(7, 7, 5), Vector3(3, 7, 5.5f)})
            s.vertices.push_back(p);
        if (squareUp)
            s.indices.insert(s.indices.end(), {o, o + 1, o + 2, o, o + 2, o + 3});
        else
            s.indices.insert(s.indices.end(), {o, o + 2, o + 1, o, o + 3, o + 2});
        const auto side = bvmesh::orientOutward(s.vertices, s.indices, bvmesh::pairEdges(s.indices, s.vertices.size()));
        EXPECT_EQ(side.shells, 2u);
        for (uint32_t t = 0; t < 14; ++t)
            EXPECT_EQ(side.turn[t], 1) << "face " << t << (squareUp ? " square up" : " square down");
    }
}

// Faces met at one height by a vertical line: each a triangle with a corner
// on the line and the line's step (ε, ε²) inside it, rising by (dx, dy).
struct Fan {
    std::string name;
    std::vector<std::pair<double, double>> rises;
};

void PrintTo(const Fan& f, std::ostream* os)
{
    *os << f.name;
}

class CrossingsOrder : public testing::TestWithParam<Fan> {};

TEST_P(CrossingsOrder, FacesAtOneHeightComeInTheOrderOfTheStep)
{
    const double x0 = 2.5, y0 = -1.25, z0 = 0.5;
    std::vector<double> points;
    std::vector<uint32_t> faces;
    const auto rises = GetParam().rises;
    for (const auto& [dx, dy] : rises) {
        const uint32_t v = static_cast<uint32_t>(points.size() / 3);
        for (const auto& [ox, oy] : {std::pair<double, double>{0, 0}, {1, -1}, {1, 1}})
            points.insert(points.end(), {x0 + ox, y0 + oy, z0 + dx * ox + dy * oy});
        faces.insert(faces.end(), {v, v + 1, v + 2});
    }
    const VerticalLines lines(points, faces);
    std::vector<VerticalLines::Crossing> hits;
    lines.crossings(x0, y0, hits);
    // The plain reference: each plane's height a small step away.
    std::vector<std::pair<double, uint32_t>> stepped;
    for (uint32_t f = 0; f < rises.size(); ++f)
        stepped.push_back({-(z0 + rises[f].first * 1e-6 + rises[f].second * 1e-12), f});
    std::sort(stepped.begin(), stepped.end());
    ASSERT_EQ(hits.size(), rises.size());
    for (std::size_t k = 0; k < hits.size(); ++k) {
        EXPECT_EQ(hits[k].z, z0);
        EXPECT_EQ(hits[k].face, stepped[k].second) << "place " << k;
    }
}

INSTANTIATE_TEST_SUITE_P(Topology, CrossingsOrder,
                         testing::Values(Fan{"risingAlongXFirst", {{-1, 0}, {1, 0}}},
                                         Fan{"alongYWhenXTies", {{0.5, -2}, {0.5, 3}, {0.5, 0}}},
                                         Fan{"steepAndFlat", {{0, 0}, {-3, 1}, {2, -1}, {0.25, 0}, {-0.25, 0}}},
                                         Fan{"mixed", {{1, 1}, {1, -1}, {-1, 1}, {-1, -1}, {0, 0.5}, {0, -0.5}}}),
                         [](const testing::TestParamInfo<Fan>& info) { return info.param.name; });

} // namespace
