// Hole filling: minimum-weight triangulation of planar loops, the diagonal of
// four-vertex loops, the size limit of the small-hole mode, and the
// advancing front on an open tube end.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "DegenerateFace.h"
#include "FillHole.h"
#include "ModelRepairImpl.h"
#include "support/RepairFixtures.h"

#ifdef BVREPAIR_HAVE_CGAL
#include "SelfIntersection.h"
#endif

using bvmesh::Vector3;
using repairtest::MeshPtr;

namespace {

constexpr float kTwoPi = 6.2831853f;

// A flat ring in z = 0 between an inner polygon (radius of vertex k given by
// innerRadius(k)) and an outer circle of radius 10, both with n vertices,
// all faces facing +z. The inner polygon is the hole.
template <typename Radius>
MeshPtr makeFlatRing(int n, Radius innerRadius)
{
    std::vector<Vector3> v;
    std::vector<uint32_t> idx;
    for (int k = 0; k < n; ++k) {
        const float t = kTwoPi * float(k) / float(n);
        v.emplace_back(innerRadius(k) * std::cos(t), innerRadius(k) * std::sin(t), 0.0f);
    }
    for (int k = 0; k < n; ++k) {
        const float t = kTwoPi * float(k) / float(n);
        v.emplace_back(10.0f * std::cos(t), 10.0f * std::sin(t), 0.0f);
    }
    for (int k = 0; k < n; ++k) {
        const uint32_t s0 = k, s1 = (k + 1) % n, o0 = n + k, o1 = n + (k + 1) % n;
        idx.insert(idx.end(), {s0, o0, o1, s0, o1, s1});
    }
    return repairtest::makeMesh(v, idx);
}

// Shoelace area of the first n vertices of the mesh (the inner polygon).
double polygonArea(const bvmesh::Mesh& mesh, int n)
{
    double twice = 0.0;
    for (int k = 0; k < n; ++k) {
        const Vector3& a = mesh.vertices()[k];
        const Vector3& b = mesh.vertices()[(k + 1) % n];
        twice += double(a.x) * b.y - double(b.x) * a.y;
    }
    return 0.5 * std::abs(twice);
}

struct Bound {
    bvrepair::ModelRepairImpl impl;
    bvmesh::meshCheck_t check;
};

void bindAndCheck(Bound& b, const MeshPtr& mesh)
{
    ASSERT_TRUE(b.impl.setMeshPtr(mesh, true));
    ASSERT_TRUE(b.impl.checkModel(b.check, 0, nullptr, nullptr));
}

// The holes of type 1 (open holes) of the last check.
std::vector<bvmesh::hole_t> openHoles(const Bound& b)
{
    std::vector<bvmesh::hole_t> out;
    for (const bvmesh::hole_t& hole : b.impl.m_holes) {
        if (hole.type == 1) {
            out.push_back(hole);
        }
    }
    return out;
}

}  // namespace

TEST(FillMinArea, PlanarLoopsAreCoveredExactly)
{
    struct Case {
        const char* name;
        int n;
        bool star;
    };
    const Case cases[] = {{"40-gon", 40, false}, {"concave 20-point star", 20, true}, {"99-gon", 99, false}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        MeshPtr ring = makeFlatRing(k.n, [&](int i) { return k.star && i % 2 ? 2.0f : 5.0f; });
        Bound b;
        bindAndCheck(b, ring);
        const std::vector<bvmesh::hole_t> holes = openHoles(b);
        ASSERT_EQ(holes.size(), 1u);
        ASSERT_EQ(holes[0].vertexIds.size(), static_cast<std::size_t>(k.n));

        const std::size_t before = b.impl.m_repairMesh.m_faces.size();
        bvrepair::FillHole filler(b.impl.m_repairMesh, holes);
        EXPECT_EQ(filler.fillAllHole(bvmesh::HOLEFIX_SMALL, true), 1);
        const std::vector<bvrepair::Face>& faces = b.impl.m_repairMesh.m_faces;
        ASSERT_EQ(faces.size() - before, static_cast<std::size_t>(k.n - 2));
        double added = 0.0;
        for (std::size_t f = before; f < faces.size(); ++f) {
            const Vector3 a = faces[f].corner(0), bb = faces[f].corner(1), c = faces[f].corner(2);
            const Vector3 n = (bb - a).crossProduct(c - a);
            EXPECT_GT(n.z, 0.0f) << "face " << f << " faces down";  // same side as the ring
            added += 0.5 * n.length();
        }
        EXPECT_NEAR(added, polygonArea(*ring, k.n), 1e-4 * polygonArea(*ring, k.n));
    }
}

TEST(FillMinArea, SmallHoleModeLeavesHundredVertexLoopsOpen)
{
    MeshPtr ring = makeFlatRing(100, [](int) { return 5.0f; });
    Bound b;
    bindAndCheck(b, ring);
    const std::vector<bvmesh::hole_t> holes = openHoles(b);
    ASSERT_EQ(holes.size(), 1u);
    const std::size_t before = b.impl.m_repairMesh.m_faces.size();
    bvrepair::FillHole filler(b.impl.m_repairMesh, holes);
    EXPECT_EQ(filler.fillAllHole(bvmesh::HOLEFIX_SMALL, true), 0);
    EXPECT_EQ(filler.m_openLoops, 1);
    EXPECT_EQ(b.impl.m_repairMesh.m_faces.size(), before);
}

TEST(FillMinArea, QuadIsSplitAtItsReflexCorner)
{
    // Corner 1 points into the quad; only the diagonal 1-3 keeps both
    // triangles inside it.
    MeshPtr mesh = repairtest::makeMesh(
        {Vector3(0, 0, 0), Vector3(2, 1, 0), Vector3(4, 0, 0), Vector3(2, 3, 0), Vector3(9, 9, 9)}, {0, 1, 4});
    Bound b;
    bindAndCheck(b, mesh);
    bvrepair::FillHole filler(b.impl.m_repairMesh, {});
    bvrepair::FillHole::HoleLoop loop(4);
    for (int i = 0; i < 4; ++i) {
        loop[static_cast<std::size_t>(i)].vertex = i;
    }
    const std::size_t before = b.impl.m_repairMesh.m_faces.size();
    filler.fillHoleMinArea(loop, 0);
    const std::vector<bvrepair::Face>& faces = b.impl.m_repairMesh.m_faces;
    ASSERT_EQ(faces.size(), before + 2);
    for (std::size_t f = before; f < faces.size(); ++f) {
        EXPECT_GE(faces[f].cornerOf(1), 0);
        EXPECT_GE(faces[f].cornerOf(3), 0);
        EXPECT_GT(faces[f].m_normal.z, 0.0f);
    }
}

TEST(FillMinArea, TriangleAndMissingCubeSideCloseTheMesh)
{
    struct Case {
        const char* name;
        std::vector<int> removed;
        std::size_t loop;
    };
    const Case cases[] = {{"one triangle", {2}, 3}, {"one side", {2, 3}, 4}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Bound b;
        bindAndCheck(b, repairtest::removeFaces(*repairtest::makeCube(), k.removed));
        const std::vector<bvmesh::hole_t> holes = openHoles(b);
        ASSERT_EQ(holes.size(), 1u);
        EXPECT_EQ(holes[0].vertexIds.size(), k.loop);
        b.impl.fixAllHole(bvmesh::HOLEFIX_SMALL, nullptr, nullptr);
        ASSERT_TRUE(b.impl.updateRepairMeshData());
        const bvmesh::Mesh& out = *b.impl.getMeshPtr();
        EXPECT_TRUE(repairtest::isClosedOriented(out));
        EXPECT_NEAR(repairtest::signedVolume(out), 1.0, 1e-6);
    }
}

TEST(FillAdvancingFront, OpenEndsAreClosedCleanly)
{
    MeshPtr sphere = repairtest::makeSphere(32, 16, 5.0f);
    std::vector<int> cap;
    for (std::size_t f = 0; f < sphere->faceCount(); ++f) {
        Vector3 a, b, c;
        sphere->getTriangle(f, a, b, c);
        if (a.z > 3.5f || b.z > 3.5f || c.z > 3.5f) {
            cap.push_back(static_cast<int>(f));
        }
    }
    struct Case {
        const char* name;
        MeshPtr mesh;
        std::size_t loop;
    };
    const Case cases[] = {
        {"64-vertex tube end", repairtest::makeOpenCylinder(64, 5.0f, 10.0f), 64},
        {"sphere without its cap", repairtest::removeFaces(*sphere, cap), 32},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const std::vector<Vector3> original = k.mesh->vertices();
        k.mesh->updateBoundingBox();
        const bvmesh::AABB box = k.mesh->getAABB();
        Bound b;
        bindAndCheck(b, k.mesh);
        const std::vector<bvmesh::hole_t> holes = openHoles(b);
        ASSERT_EQ(holes.size(), 1u);
        ASSERT_EQ(holes[0].vertexIds.size(), k.loop);

        b.impl.fixAllHole(bvmesh::HOLEFIX_ALL, nullptr, nullptr);
        const std::vector<Vector3>& positions = b.impl.m_repairMesh.m_positions;
        ASSERT_GT(positions.size(), original.size());  // the front created vertices
        for (std::size_t i = 0; i < original.size(); ++i) {
            EXPECT_EQ(positions[i], original[i]) << "vertex " << i << " moved";
        }
        // The patch stays within the part: a front that runs off extends the
        // surface instead of closing it.
        for (std::size_t i = original.size(); i < positions.size(); ++i) {
            for (std::size_t axis = 0; axis < 3; ++axis) {
                EXPECT_GE(positions[i][axis], box.min[axis] - 1e-3f);
                EXPECT_LE(positions[i][axis], box.max[axis] + 1e-3f);
            }
        }

        ASSERT_TRUE(b.impl.updateRepairMeshData());
        const bvmesh::Mesh& out = *b.impl.getMeshPtr();
        EXPECT_TRUE(repairtest::isClosedOriented(out));
        EXPECT_GT(repairtest::signedVolume(out), 0.0);
#ifdef BVREPAIR_HAVE_CGAL
        EXPECT_FALSE(bvmesh_test::selfIntersects(out.vertices(), out.indices()));
#endif
    }
}

TEST(FillAdvancingFront, LoopWithoutAreaIsLeftOpen)
{
    // Five vertices on a line: there is nothing to close, and the front
    // must say so instead of searching.
    MeshPtr mesh = repairtest::makeMesh({Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(2, 0, 0), Vector3(3, 0, 0),
                                         Vector3(4, 0, 0), Vector3(0, 1, 0)},
                                        {0, 1, 5});
    Bound b;
    bindAndCheck(b, mesh);
    bvrepair::FillHole filler(b.impl.m_repairMesh, {});
    bvrepair::FillHole::HoleLoop loop(5);
    for (int i = 0; i < 5; ++i) {
        loop[static_cast<std::size_t>(i)].vertex = i;
    }
    const std::size_t before = b.impl.m_repairMesh.m_faces.size();
    EXPECT_FALSE(filler.fillHoleAFM(loop, 0));
    EXPECT_EQ(b.impl.m_repairMesh.m_faces.size(), before);
}

TEST(FillAdvancingFront, FrontOverItsBudgetLeavesTheHoleAsItWas)
{
    Bound b;
    bindAndCheck(b, repairtest::makeOpenCylinder(64, 5.0f, 10.0f));
    bvrepair::FillHole filler(b.impl.m_repairMesh, openHoles(b));
    filler.m_newVertexLimit = 5;
    EXPECT_EQ(filler.fillAllHole(bvmesh::HOLEFIX_ALL, true), 0);
    EXPECT_EQ(filler.m_openLoops, 1);
    bvmesh::meshCheck_t again;
    ASSERT_TRUE(b.impl.checkModel(again, 0, nullptr, nullptr));
    ASSERT_EQ(again.holes.size(), 1u);
    EXPECT_EQ(again.holes[0].vertexIds.size(), 64u);
    EXPECT_EQ(again.errEdgeNum, 64);
}

TEST(FillMinArea, NeedleTheCleanUpWouldTakeIsSplitAway)
{
    // A unit cube whose top has a three-vertex hole P, M, Q with M 2 um off
    // the line P-Q: the only face that fits is a needle that binding the
    // mesh again would remove. The face beyond P-Q is split at M instead.
    MeshPtr cube = repairtest::makeCube();
    std::vector<Vector3> v = cube->vertices();
    const uint32_t c00 = 4, c10 = 5, c01 = 6, c11 = 7;
    const uint32_t p = 8, m = 9, q = 10;
    v.emplace_back(0.3f, 0.5f, 1.0f);
    v.emplace_back(0.45f, 0.500002f, 1.0f);
    v.emplace_back(0.7f, 0.5f, 1.0f);
    std::vector<uint32_t> idx;
    for (std::size_t f = 0; f < cube->faceCount(); ++f) {
        if (f != 2 && f != 3) {
            idx.insert(idx.end(), cube->indices().begin() + 3 * f, cube->indices().begin() + 3 * f + 3);
        }
    }
    for (const auto& t : std::vector<std::array<uint32_t, 3>>{{c00, c10, q}, {c00, q, p}, {c01, p, m}, {c01, m, c11},
                                                              {m, q, c11}, {c00, p, c01}, {c10, c11, q}}) {
        const float z = (v[t[1]] - v[t[0]]).crossProduct(v[t[2]] - v[t[0]]).z;
        idx.insert(idx.end(), {t[0], z > 0 ? t[1] : t[2], z > 0 ? t[2] : t[1]});
    }
    Bound b;
    bindAndCheck(b, repairtest::makeMesh(v, idx));
    ASSERT_EQ(b.impl.m_holes.size(), 1u);
    std::vector<bvmesh::hole_t> holes = b.impl.m_holes;
    holes[0].type = 1;  // filled as an open hole, whatever its type
    bvrepair::FillHole filler(b.impl.m_repairMesh, holes);
    EXPECT_EQ(filler.fillAllHole(bvmesh::HOLEFIX_SMALL, true), 1);
    for (const bvrepair::Face& face : b.impl.m_repairMesh.m_faces) {
        if (!face.isRemoved()) {
            EXPECT_FALSE(bvrepair::isRemovedOnBinding(face.corner(0), face.corner(1), face.corner(2),
                                                      b.impl.m_repairMesh.degenerateLimits()))
                << "face " << face.m_id;
        }
    }
    bvmesh::meshCheck_t again;
    ASSERT_TRUE(b.impl.checkModel(again, 0, nullptr, nullptr));
    EXPECT_EQ(again.errEdgeNum, 0);
    EXPECT_TRUE(again.holes.empty());
}
