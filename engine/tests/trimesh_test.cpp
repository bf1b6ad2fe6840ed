// Engine triangle mesh: vertex merging of triangle soups, bounding box and
// face adjacency through opposite edges.

#include "TriMesh.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <limits>
#include <tuple>
#include <deque>
#include <map>
#include <random>
#include <set>
#include <stdexcept>
#include <utility>

using namespace bvslicer;

namespace {

std::vector<Point3i32> soupOf(const std::vector<std::array<Point3i32, 3>>& triangles)
{
    std::vector<Point3i32> soup;
    for (const auto& t : triangles)
        soup.insert(soup.end(), t.begin(), t.end());
    return soup;
}

// The twelve outward-facing triangles of an axis-aligned cube.
std::vector<Point3i32> cubeSoup(int s)
{
    const Point3i32 p[8] = {{0, 0, 0}, {s, 0, 0}, {s, s, 0}, {0, s, 0},
                            {0, 0, s}, {s, 0, s}, {s, s, s}, {0, s, s}};
    const int tri[12][3] = {{0, 2, 1}, {0, 3, 2}, {4, 5, 6}, {4, 6, 7}, {0, 1, 5}, {0, 5, 4},
                            {1, 2, 6}, {1, 6, 5}, {2, 3, 7}, {2, 7, 6}, {3, 0, 4}, {3, 4, 7}};
    std::vector<Point3i32> soup;
    for (const auto& t : tri)
        for (int k : t)
            soup.push_back(p[k]);
    return soup;
}

std::vector<int32_t> neighbours(const tri_face_t& f)
{
    std::vector<int32_t> n;
    for (int32_t a : f.adjacent)
        if (a != kNoAdjacentFace)
            n.push_back(a);
    return n;
}

} // namespace

TEST(TriMesh, TwoTrianglesSharingAnEdge)
{
    // The shared edge (1,0,0)-(0,1,0) runs in opposite directions.
    TriMesh mesh(soupOf({{{{0, 0, 0}, {1000, 0, 0}, {0, 1000, 0}}}, {{{1000, 0, 0}, {1000, 1000, 0}, {0, 1000, 0}}}}));
    ASSERT_EQ(mesh.vertices.size(), 4u);
    ASSERT_EQ(mesh.faces.size(), 2u);
    // Vertex indices in order of first appearance.
    EXPECT_EQ(mesh.vertices[3], (Point3i32{1000, 1000, 0}));
    EXPECT_EQ(mesh.faces[1].index[0], 1);
    EXPECT_EQ(mesh.faces[1].index[1], 3);
    EXPECT_EQ(mesh.faces[1].index[2], 2);
    EXPECT_EQ(mesh.faces[0].adjacent[0], 1);
    EXPECT_EQ(mesh.faces[1].adjacent[0], 0);
    EXPECT_EQ(mesh.faces[0].adjacent[1], kNoAdjacentFace);
    EXPECT_EQ(mesh.faces[1].adjacent[2], kNoAdjacentFace);

    // Same edge run the same way in both faces: not neighbours.
    TriMesh flipped(soupOf({{{{0, 0, 0}, {1000, 0, 0}, {0, 1000, 0}}}, {{{1000, 0, 0}, {0, 1000, 0}, {1000, 1000, 0}}}}));
    EXPECT_EQ(flipped.vertices.size(), 4u);
    EXPECT_TRUE(neighbours(flipped.faces[0]).empty());
    EXPECT_TRUE(neighbours(flipped.faces[1]).empty());
}

TEST(TriMesh, ClosedCubeIsFullyLinked)
{
    TriMesh mesh(cubeSoup(2000));
    EXPECT_EQ(mesh.vertices.size(), 8u);
    ASSERT_EQ(mesh.faces.size(), 12u);
    EXPECT_EQ(mesh.aabb.minX, 0);
    EXPECT_EQ(mesh.aabb.minZ, 0);
    EXPECT_EQ(mesh.aabb.maxY, 2000);
    EXPECT_EQ(mesh.aabb.maxZ, 2000);

    for (size_t f = 0; f < mesh.faces.size(); ++f) {
        const std::vector<int32_t> n = neighbours(mesh.faces[f]);
        ASSERT_EQ(n.size(), 3u) << "face " << f;
        for (int32_t g : n) {
            // Symmetric, and the two faces really share an opposite edge.
            const std::vector<int32_t> back = neighbours(mesh.faces[static_cast<size_t>(g)]);
            EXPECT_NE(std::find(back.begin(), back.end(), static_cast<int32_t>(f)), back.end());
            std::set<int32_t> a(mesh.faces[f].index, mesh.faces[f].index + 3);
            int shared = 0;
            for (int32_t v : mesh.faces[static_cast<size_t>(g)].index)
                shared += a.count(v) ? 1 : 0;
            EXPECT_EQ(shared, 2);
        }
    }
}

TEST(TriMesh, CrowdedEdgeLinksNone)
{
    // Four faces on the edge a-b, two running it a->b and two b->a, in
    // either order: no face can tell which one is across, and none is linked
    // there, as the mesh core pairs edges for every other part.
    const Point3i32 a{0, 0, 0}, b{1000, 0, 0};
    for (bool queued : {false, true}) {
        TriMesh mesh(soupOf({{{a, b, {0, 1000, 0}}},
                             {{queued ? a : b, queued ? b : a, {0, -1000, 0}}},
                             {{queued ? b : a, queued ? a : b, {0, 0, 1000}}},
                             {{b, a, {0, 0, -1000}}}}));
        for (const tri_face_t& f : mesh.faces)
            EXPECT_TRUE(neighbours(f).empty()) << queued;
    }
    // Three faces likewise; two alone on an edge are linked.
    TriMesh three(soupOf({{{a, b, {0, 1000, 0}}}, {{b, a, {0, -1000, 0}}}, {{a, b, {0, 0, 1000}}}}));
    for (const tri_face_t& f : three.faces)
        EXPECT_TRUE(neighbours(f).empty());
    TriMesh two(soupOf({{{a, b, {0, 1000, 0}}}, {{b, a, {0, -1000, 0}}}}));
    EXPECT_EQ(neighbours(two.faces[0]), std::vector<int32_t>{1});
    EXPECT_EQ(neighbours(two.faces[1]), std::vector<int32_t>{0});
}

TEST(TriMesh, GridMeshMergesEveryRepeatedPosition)
{
    // A terrain of n x n cells on a regular grid, where x + y + z is the same
    // along whole diagonals: every grid point must still be one vertex.
    const int n = 60, step = 100;
    std::vector<Point3i32> soup;
    auto at = [&](int i, int j) { return Point3i32{i * step, j * step, (i + j) % 7 * step}; };
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            const Point3i32 p00 = at(i, j), p10 = at(i + 1, j), p11 = at(i + 1, j + 1), p01 = at(i, j + 1);
            soup.insert(soup.end(), {p00, p10, p11, p00, p11, p01});
        }
    }
    TriMesh mesh(std::move(soup));
    EXPECT_TRUE(soup.empty());
    EXPECT_EQ(mesh.vertices.size(), static_cast<size_t>((n + 1) * (n + 1)));
    EXPECT_EQ(mesh.faces.size(), static_cast<size_t>(2 * n * n));
    std::set<std::tuple<int, int, int>> distinct;
    for (const Point3i32& p : mesh.vertices)
        distinct.emplace(p.x, p.y, p.z);
    EXPECT_EQ(distinct.size(), mesh.vertices.size());
    // Interior edges are shared by exactly two faces: count the linked slots.
    size_t links = 0;
    for (const tri_face_t& f : mesh.faces)
        links += neighbours(f).size();
    const size_t interiorEdges = static_cast<size_t>(3 * n * n - 2 * n); // diagonals + inner grid lines
    EXPECT_EQ(links, 2 * interiorEdges);
    // The faces still describe the original triangles.
    const tri_face_t& last = mesh.faces.back();
    EXPECT_EQ(mesh.vertices[static_cast<size_t>(last.index[2])], at(n - 1, n));
}

TEST(TriMesh, MatchesEdgeByEdgeReference)
{
    // Random triangles over a handful of positions: many shared, non-manifold
    // and degenerate edges. Compare with a plain reading of the rules: merge
    // positions in order of first appearance; an edge of two distinct ends
    // used by exactly two faces links them when they run it opposite ways,
    // the link made (both faces, in that order) when the directed edges are
    // fed face by face and the second of the two comes.
    std::mt19937 rng(12345);
    std::uniform_int_distribution<int> coord(0, 2);
    for (int round = 0; round < 20; ++round) {
        std::vector<Point3i32> soup;
        const int triangles = 50 + round * 10;
        for (int i = 0; i < triangles * 3; ++i)
            soup.push_back({coord(rng) * 1000, coord(rng) * 1000, coord(rng) % 2 * 1000});

        std::map<std::tuple<int, int, int>, int32_t> ids;
        std::vector<std::array<int32_t, 3>> refFaces(static_cast<size_t>(triangles));
        for (size_t k = 0; k < soup.size(); ++k) {
            const auto key = std::make_tuple(soup[k].x, soup[k].y, soup[k].z);
            auto it = ids.emplace(key, static_cast<int32_t>(ids.size())).first;
            refFaces[k / 3][k % 3] = it->second;
        }
        std::vector<std::array<int32_t, 3>> refAdj(refFaces.size(), {kNoAdjacentFace, kNoAdjacentFace, kNoAdjacentFace});
        auto link = [&](size_t f, int32_t g) {
            for (int32_t& slot : refAdj[f])
                if (slot == kNoAdjacentFace) {
                    slot = g;
                    return;
                }
            refAdj[f][2] = g;
        };
        std::map<std::pair<int32_t, int32_t>, int> uses;
        for (const auto& face : refFaces)
            for (int k = 0; k < 3; ++k) {
                const int32_t a = face[static_cast<size_t>(k)], b = face[static_cast<size_t>((k + 1) % 3)];
                ++uses[{std::min(a, b), std::max(a, b)}];
            }
        std::map<std::pair<int32_t, int32_t>, std::deque<int32_t>> open;
        for (size_t f = 0; f < refFaces.size(); ++f) {
            for (int k = 0; k < 3; ++k) {
                const int32_t a = refFaces[f][static_cast<size_t>(k)], b = refFaces[f][static_cast<size_t>((k + 1) % 3)];
                if (a == b || uses[{std::min(a, b), std::max(a, b)}] != 2)
                    continue;
                auto& waiting = open[{b, a}];
                if (!waiting.empty()) {
                    const int32_t g = waiting.front();
                    waiting.pop_front();
                    link(f, g);
                    link(static_cast<size_t>(g), static_cast<int32_t>(f));
                } else {
                    open[{a, b}].push_back(static_cast<int32_t>(f));
                }
            }
        }

        TriMesh mesh(std::move(soup));
        ASSERT_EQ(mesh.vertices.size(), ids.size());
        ASSERT_EQ(mesh.faces.size(), refFaces.size());
        for (size_t f = 0; f < refFaces.size(); ++f) {
            for (size_t k = 0; k < 3; ++k) {
                EXPECT_EQ(mesh.faces[f].index[k], refFaces[f][k]) << "round " << round << " face " << f;
                EXPECT_EQ(mesh.faces[f].adjacent[k], refAdj[f][k]) << "round " << round << " face " << f;
            }
        }
    }
}

TEST(TriMesh, IndexedMeshAndBadInput)
{
    std::vector<Point3i32> v{{0, 0, 0}, {10, 0, -5}, {0, 10, 7}, {10, 10, 0}};
    std::vector<tri_face_t> f(2);
    f[0].index[0] = 0, f[0].index[1] = 1, f[0].index[2] = 2;
    f[1].index[0] = 1, f[1].index[1] = 3, f[1].index[2] = 2;
    f[1].adjacent[0] = 77; // stale values are cleared
    TriMesh mesh(std::move(v), std::move(f));
    EXPECT_EQ(mesh.aabb.minZ, -5);
    EXPECT_EQ(mesh.aabb.maxZ, 7);
    EXPECT_EQ(neighbours(mesh.faces[0]), std::vector<int32_t>{1});
    EXPECT_EQ(neighbours(mesh.faces[1]), std::vector<int32_t>{0});

    for (int32_t bad : {4, -1}) {
        std::vector<tri_face_t> faces(1);
        faces[0].index[2] = bad;
        EXPECT_THROW(TriMesh(std::vector<Point3i32>{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 1}}, std::move(faces)),
                     std::runtime_error);
    }

    // Stray points after the last whole triangle belong to no face.
    TriMesh stray(std::vector<Point3i32>{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {5, 5, 5}});
    EXPECT_EQ(stray.faces.size(), 1u);
    EXPECT_EQ(stray.vertices.size(), 3u);
    EXPECT_EQ(stray.aabb.maxX, 1);

    TriMesh empty(std::vector<Point3i32>{});
    EXPECT_TRUE(empty.faces.empty());
    EXPECT_TRUE(empty.aabb.isEmpty());
    EXPECT_EQ(empty.aabb.maxZ, std::numeric_limits<int32_t>::min());
}

TEST(TriMesh, MoveTakesEverything)
{
    TriMesh a(cubeSoup(10));
    TriMesh b(std::move(a));
    EXPECT_EQ(b.vertices.size(), 8u);
    EXPECT_EQ(b.faces.size(), 12u);
    EXPECT_EQ(b.aabb.maxX, 10);
    std::vector<TriMesh> list;
    list.push_back(std::move(b));
    EXPECT_EQ(list[0].faces.size(), 12u);
}
