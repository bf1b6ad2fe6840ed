#include "bvmesh/HalfEdgeMesh.h"
#include "bvmesh/Mesh.h"
#include "bvmesh/MeshLevel.h"
#include "bvmesh/Simple3DObject.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

using bvmesh::HalfEdgeMesh;
using bvmesh::MeshLevel;
using bvmesh::Plane;
using bvmesh::Vector3;

namespace {

// A triangle soup built from outward-facing pieces. Each piece is given with
// a direction pointing out of the solid, and its winding is chosen from that,
// so the fixtures cannot be wound wrongly by hand.
struct Solid {
    std::vector<Vector3> vertices;
    std::vector<uint32_t> indices;

    uint32_t add(const Vector3& p)
    {
        vertices.push_back(p);
        return static_cast<uint32_t>(vertices.size() - 1);
    }
    void triangle(uint32_t a, uint32_t b, uint32_t c, const Vector3& outward)
    {
        const Vector3 n = (vertices[b] - vertices[a]).crossProduct(vertices[c] - vertices[a]);
        if (n.dotProduct(outward) < 0.0f)
            std::swap(b, c);
        indices.insert(indices.end(), {a, b, c});
    }
    void quad(uint32_t a, uint32_t b, uint32_t c, uint32_t d, const Vector3& outward)
    {
        triangle(a, b, c, outward);
        triangle(a, c, d, outward);
    }

    // Axis-aligned box between lo and hi.
    void box(const Vector3& lo, const Vector3& hi)
    {
        uint32_t c[8];
        for (int i = 0; i < 8; ++i)
            c[i] = add({i & 1 ? hi.x : lo.x, i & 2 ? hi.y : lo.y, i & 4 ? hi.z : lo.z});
        quad(c[0], c[2], c[6], c[4], Vector3::negativeUnitX);
        quad(c[1], c[3], c[7], c[5], Vector3::unitX);
        quad(c[0], c[1], c[5], c[4], Vector3::negativeUnitY);
        quad(c[2], c[3], c[7], c[6], Vector3::unitY);
        quad(c[0], c[1], c[3], c[2], Vector3::negativeUnitZ);
        quad(c[4], c[5], c[7], c[6], Vector3::unitZ);
    }

    // A prism over a counter-clockwise profile in the x-z plane, extruded
    // from y = 0 to y = length. The caps are fans from profile[apex], which
    // must see the whole profile.
    void prismXZ(const std::vector<std::pair<float, float>>& profile, size_t apex, float length)
    {
        const size_t n = profile.size();
        std::vector<uint32_t> front(n), back(n);
        for (size_t i = 0; i < n; ++i) {
            front[i] = add({profile[i].first, 0.0f, profile[i].second});
            back[i] = add({profile[i].first, length, profile[i].second});
        }
        for (size_t k = 1; k + 1 < n; ++k) {
            const size_t i = (apex + k) % n, j = (apex + k + 1) % n;
            triangle(front[apex], front[i], front[j], Vector3::negativeUnitY);
            triangle(back[apex], back[i], back[j], Vector3::unitY);
        }
        for (size_t i = 0; i < n; ++i) {
            const size_t j = (i + 1) % n;
            const float dx = profile[j].first - profile[i].first;
            const float dz = profile[j].second - profile[i].second;
            // Right of a counter-clockwise edge is outside.
            quad(front[i], front[j], back[j], back[i], Vector3(dz, 0.0f, -dx));
        }
    }

    void transform(const std::function<Vector3(const Vector3&)>& f)
    {
        for (Vector3& v : vertices)
            v = f(v);
    }

    std::vector<Vector3> normals() const
    {
        std::vector<Vector3> out;
        for (size_t i = 0; i + 2 < indices.size(); i += 3) {
            const Vector3& a = vertices[indices[i]];
            Vector3 n = (vertices[indices[i + 1]] - a).crossProduct(vertices[indices[i + 2]] - a);
            n.normalise();
            out.push_back(n);
        }
        return out;
    }
};

Vector3 rotateXY(const Vector3& v, float ax, float ay)
{
    const Vector3 r1(v.x, std::cos(ax) * v.y - std::sin(ax) * v.z, std::sin(ax) * v.y + std::cos(ax) * v.z);
    return {std::cos(ay) * r1.x + std::sin(ay) * r1.z, r1.y, -std::sin(ay) * r1.x + std::cos(ay) * r1.z};
}

void expectPlane(const Plane& p, const Vector3& normal, float d)
{
    EXPECT_NEAR(p.normal.x, normal.x, 1e-5f);
    EXPECT_NEAR(p.normal.y, normal.y, 1e-5f);
    EXPECT_NEAR(p.normal.z, normal.z, 1e-5f);
    EXPECT_NEAR(p.d, d, 1e-4f);
}

TEST(MeshLevel, CubeOnItsBaseLiesOnTheBase)
{
    Solid cube;
    cube.box({-5, -5, 0}, {5, 5, 10});
    HalfEdgeMesh mesh(cube.vertices, cube.indices);
    ASSERT_TRUE(mesh.isClosedAndOriented());

    std::vector<MeshLevel::PlaneInfo> planes;
    MeshLevel::getPlanes(mesh, cube.normals(), planes);
    ASSERT_EQ(planes.size(), 6u);
    for (const auto& p : planes)
        EXPECT_FLOAT_EQ(p.area, 100.0f);

    Plane out;
    ASSERT_TRUE(MeshLevel::getLevelPlane(mesh, cube.normals(), out));
    expectPlane(out, Vector3::negativeUnitZ, 0.0f);
}

TEST(MeshLevel, EdgesSharedByManyTrianglesKeepEveryFaceInOneRegion)
{
    // A box with hundreds of fins inside it on one bottom edge, wound both
    // ways, and copies of a bottom triangle: the bottom edges are shared by
    // many triangles. Every face must count in exactly one region, and the
    // box still lies on its base.
    Solid solid;
    solid.box({-5, -5, 0}, {5, 5, 10});
    const uint32_t c0 = 0, c1 = 1;
    for (int k = 0; k < 400; ++k) {
        const uint32_t p = solid.add({-4.0f + 0.02f * k, -4.0f, 0.5f + 0.02f * k});
        solid.indices.insert(solid.indices.end(), {c0, c1, p});
        if (k % 2 == 0)
            solid.indices.insert(solid.indices.end(), {c1, c0, p});
    }
    const std::vector<uint32_t> bottom(solid.indices.begin() + 24, solid.indices.begin() + 27);
    for (int k = 0; k < 50; ++k)
        solid.indices.insert(solid.indices.end(), bottom.begin(), bottom.end());

    HalfEdgeMesh mesh(solid.vertices, solid.indices);
    const std::vector<Vector3> normals = solid.normals();
    std::vector<MeshLevel::PlaneInfo> planes;
    MeshLevel::getPlanes(mesh, normals, planes);
    double regions = 0.0, faces = 0.0;
    for (const auto& p : planes)
        regions += p.area;
    for (size_t i = 0; i + 2 < solid.indices.size(); i += 3) {
        const Vector3& a = solid.vertices[solid.indices[i]];
        faces += 0.5 * (solid.vertices[solid.indices[i + 1]] - a)
                           .crossProduct(solid.vertices[solid.indices[i + 2]] - a)
                           .length();
    }
    EXPECT_NEAR(regions, faces, 1e-3 * faces);

    Plane out;
    ASSERT_TRUE(MeshLevel::getLevelPlane(mesh, normals, out));
    expectPlane(out, Vector3::negativeUnitZ, 0.0f);
}

TEST(MeshLevel, TiltedCubeLiesOnTheFacePointingFurthestDown)
{
    Solid cube;
    cube.box({-5, -5, -5}, {5, 5, 5});
    cube.transform([](const Vector3& v) { return rotateXY(v, 0.3f, 0.2f) + Vector3(1, 2, 3); });
    const std::vector<Vector3> normals = cube.normals();

    Vector3 lowest = normals[0];
    for (const Vector3& n : normals)
        if (n.z < lowest.z)
            lowest = n;
    ASSERT_GT(lowest.z, -0.99f);  // no face points straight down

    HalfEdgeMesh mesh(cube.vertices, cube.indices);
    Plane out;
    ASSERT_TRUE(MeshLevel::getLevelPlane(mesh, normals, out));
    EXPECT_NEAR(out.normal.dotProduct(lowest), 1.0f, 1e-5f);
    for (const Vector3& v : cube.vertices)
        EXPECT_LE(out.getDistance(v), 0.005f);
}

TEST(MeshLevel, LargestRegionWithVerticesInFrontIsSkipped)
{
    // A Γ-shaped prism: the underside of the overhang (80 mm², facing down,
    // so counted as 120) is the largest candidate but the stem reaches below
    // it. Left and top faces tie at 100; the left one points further down.
    Solid l;
    l.prismXZ({{0, 0}, {2, 0}, {2, 8}, {10, 8}, {10, 10}, {0, 10}}, 2, 10.0f);
    HalfEdgeMesh mesh(l.vertices, l.indices);
    ASSERT_TRUE(mesh.isClosedAndOriented());

    Plane out;
    ASSERT_TRUE(MeshLevel::getLevelPlane(mesh, l.normals(), out));
    expectPlane(out, Vector3::negativeUnitX, 0.0f);
}

TEST(MeshLevel, CoplanarFeetMergeIntoOneCandidate)
{
    Solid feet;
    feet.box({0, 0, 0}, {10, 10, 10});
    feet.box({20, 0, 0}, {30, 10, 10});
    HalfEdgeMesh mesh(feet.vertices, feet.indices);

    std::vector<MeshLevel::PlaneInfo> planes;
    MeshLevel::getPlanes(mesh, feet.normals(), planes);
    ASSERT_EQ(planes.size(), 12u);
    MeshLevel::selLargePlanes(planes);
    MeshLevel::mergePlanes(planes);
    // Bottoms, tops, fronts and backs merge; the four x faces stay apart.
    ASSERT_EQ(planes.size(), 8u);
    for (size_t i = 0; i < planes.size(); ++i)
        EXPECT_FLOAT_EQ(planes[i].area, i < 4 ? 200.0f : 100.0f) << i;

    bool bottomFound = false;
    for (const auto& p : planes) {
        if (p.plane.normal.z < -0.999f) {
            bottomFound = true;
            EXPECT_FLOAT_EQ(p.area, 200.0f);
        }
    }
    EXPECT_TRUE(bottomFound);
}

TEST(MeshLevel, NothingQualifies)
{
    const Plane sentinel(Vector3(1, 2, 3), 4.0f);

    // A fine sphere: every region is far below the size threshold.
    auto sphere = bvmesh::Simple3DObject::makeSphere(10.0f, 64, 32);
    HalfEdgeMesh sphereMesh(sphere->vertices(), sphere->indices());
    Plane out = sentinel;
    EXPECT_FALSE(MeshLevel::getLevelPlane(sphereMesh, sphere->normals(), out));
    expectPlane(out, sentinel.normal, sentinel.d);

    // No triangles at all.
    const std::vector<Vector3> noVertices;
    const std::vector<uint32_t> noIndices;
    HalfEdgeMesh empty(noVertices, noIndices);
    EXPECT_FALSE(MeshLevel::getLevelPlane(empty, {}, out));
    expectPlane(out, sentinel.normal, sentinel.d);

    // Fewer normals than triangles.
    Solid cube;
    cube.box({0, 0, 0}, {1, 1, 1});
    HalfEdgeMesh cubeMesh(cube.vertices, cube.indices);
    std::vector<Vector3> normals = cube.normals();
    normals.pop_back();
    EXPECT_FALSE(MeshLevel::getLevelPlane(cubeMesh, normals, out));
    expectPlane(out, sentinel.normal, sentinel.d);
}

struct ThresholdCase {
    float total;
    float below;  // just under the threshold: dropped
    float above;  // just over it: kept
};

TEST(MeshLevel, SmallRegionThresholdDependsOnTotalArea)
{
    // Threshold max(0.2 %, min(25 mm², 1 %)) of the total: 10 for 1000 mm²,
    // 25 for 5000 mm², 40 for 20000 mm².
    const ThresholdCase cases[] = {{1000, 9.5f, 10.5f}, {5000, 24.5f, 25.5f}, {20000, 39.5f, 40.5f}};
    for (const ThresholdCase& c : cases) {
        SCOPED_TRACE(c.total);
        std::vector<MeshLevel::PlaneInfo> planes(3);
        planes[0].area = c.below;
        planes[1].area = c.total - c.below - c.above;
        planes[2].area = c.above;
        MeshLevel::selLargePlanes(planes);
        ASSERT_EQ(planes.size(), 2u);
        EXPECT_FLOAT_EQ(planes[0].area, c.total - c.below - c.above);
        EXPECT_FLOAT_EQ(planes[1].area, c.above);
    }
}

MeshLevel::PlaneInfo candidate(float area, float nz)
{
    MeshLevel::PlaneInfo p;
    p.plane = Plane(Vector3(std::sqrt(1.0f - nz * nz), 0.0f, nz), 0.0f);
    p.area = area;
    return p;
}

struct OrderCase {
    std::string name;
    std::vector<MeshLevel::PlaneInfo> input;
    std::vector<float> expectedAreas;  // after the bonus, in the chosen order
};

TEST(MeshLevel, CandidateOrder)
{
    const OrderCase cases[] = {
        {"within_5_percent_lower_normal_first", {candidate(100, 0), candidate(98, -0.5f)}, {98, 100}},
        {"beyond_5_percent_larger_first", {candidate(100, 0), candidate(90, -0.5f)}, {100, 90}},
        {"straight_down_gets_half_again", {candidate(100, 0), candidate(70, -1)}, {105, 100}},
        {"equal_areas_by_normal", {candidate(50, 0.5f), candidate(50, 0), candidate(50, -0.5f)},
         {50, 50, 50}},
    };
    const std::vector<Vector3> noVertices;
    const std::vector<uint32_t> noIndices;
    HalfEdgeMesh empty(noVertices, noIndices);  // no vertex can rule a candidate out
    for (const OrderCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<MeshLevel::PlaneInfo> planes = c.input;
        EXPECT_EQ(MeshLevel::findLevelPlane(empty, planes), 0u);
        ASSERT_EQ(planes.size(), c.expectedAreas.size());
        for (size_t i = 0; i < planes.size(); ++i)
            EXPECT_FLOAT_EQ(planes[i].area, c.expectedAreas[i]);
        for (size_t i = 1; i < planes.size(); ++i) {
            if (planes[i].area == planes[i - 1].area)
                EXPECT_LT(planes[i - 1].plane.normal.z, planes[i].plane.normal.z);
        }
    }
}

TEST(MeshLevel, OrderKeepsEveryClearAreaDecisionForManyNearEqualCandidates)
{
    // Chains of areas each within 5 % of the next make the "within 5 %, then
    // by normal" rule intransitive; the order must still be a valid one in
    // which a candidate more than 5 % larger always comes first.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> area(10.0f, 30.0f), z(-0.99f, 0.99f);
    std::vector<MeshLevel::PlaneInfo> planes;
    for (int i = 0; i < 500; ++i)
        planes.push_back(candidate(area(rng), z(rng)));
    const std::vector<Vector3> noVertices;
    const std::vector<uint32_t> noIndices;
    HalfEdgeMesh empty(noVertices, noIndices);
    EXPECT_EQ(MeshLevel::findLevelPlane(empty, planes), 0u);
    ASSERT_EQ(planes.size(), 500u);
    for (size_t i = 0; i < planes.size(); ++i)
        for (size_t j = i + 1; j < planes.size(); ++j)
            ASSERT_FALSE(planes[j].area > 1.05f * planes[i].area) << i << " " << j;
}

TEST(MeshLevel, FindLevelPlaneWithoutCandidatesHasNoAnswer)
{
    Solid cube;
    cube.box({0, 0, 0}, {1, 1, 1});
    HalfEdgeMesh mesh(cube.vertices, cube.indices);
    std::vector<MeshLevel::PlaneInfo> planes;
    EXPECT_EQ(MeshLevel::findLevelPlane(mesh, planes), MeshLevel::noPlane);
}

} // namespace
