// Hole filling: minimum-weight triangulation of planar loops, the diagonal of
// four-vertex loops, the size limit of the small-hole mode, the advancing
// front on an open tube end, and a table of rim shapes (planar, concave,
// long and thin, saddles, hundreds of corners) closed against a reference.

#include <gtest/gtest.h>

#include <array>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "DegenerateFace.h"
#include "FillHole.h"
#include "ModelRepairImpl.h"
#include "Workers.h"
#include "support/RepairFixtures.h"
#include "support/SoundShapes.h"

#ifdef BVREPAIR_HAVE_CGAL
#include "SelfIntersection.h"
#endif

using bvmesh::Vector3;
using repairtest::MeshPtr;

namespace {

constexpr float kTwoPi = 6.2831853f;

// Holds spare worker threads so that a pass finds at most `left` of them.
class HeldThreads {
public:
    explicit HeldThreads(int left)
    {
        while (bvrepair::spareThreads().load() > left && bvrepair::takeSpareThread()) {
            ++m_held;
        }
    }
    ~HeldThreads()
    {
        for (; m_held > 0; --m_held) {
            bvrepair::returnSpareThread();
        }
    }
    HeldThreads(const HeldThreads&) = delete;
    HeldThreads& operator=(const HeldThreads&) = delete;

private:
    int m_held = 0;
};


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

namespace {

// A cup whose rim is the hole: the rim's corners rim(k), k = 0 ... n - 1
// counter-clockwise seen from above, walls straight down to z = -4 and a
// bottom fanned from the rim's centre (the rim is star-shaped about it).
struct RimShape {
    const char* name;
    int corners;
    bool planar;  // the rim lies in z = 0, so its shoelace area is the fill's
    Vector3 (*rim)(int k, int n);
};

MeshPtr makeCup(const RimShape& shape)
{
    const int n = shape.corners;
    std::vector<Vector3> v;
    Vector3 centre;
    for (int k = 0; k < n; ++k) {
        v.push_back(shape.rim(k, n));
        centre += v.back();
    }
    centre = centre / static_cast<float>(n);
    for (int k = 0; k < n; ++k) {
        v.emplace_back(v[static_cast<std::size_t>(k)].x, v[static_cast<std::size_t>(k)].y, -4.0f);
    }
    v.emplace_back(centre.x, centre.y, -4.0f);
    const uint32_t c = static_cast<uint32_t>(2 * n);
    std::vector<uint32_t> idx;
    for (int k = 0; k < n; ++k) {
        const uint32_t p0 = k, p1 = (k + 1) % n, q0 = n + k, q1 = n + (k + 1) % n;
        idx.insert(idx.end(), {p0, q0, q1, p0, q1, p1, c, q1, q0});
    }
    return repairtest::makeMesh(v, idx);
}

double fillArea(const std::vector<bvrepair::Face>& faces, std::size_t from)
{
    double area = 0.0;
    for (std::size_t f = from; f < faces.size(); ++f) {
        if (!faces[f].isRemoved()) {
            area += 0.5 * (faces[f].corner(1) - faces[f].corner(0)).crossProduct(faces[f].corner(2) - faces[f].corner(0)).length();
        }
    }
    return area;
}

// The area of the full minimum-weight search of our own on a fresh binding
// of the same cup: the plain reference for a rim that is not planar.
double fullSearchArea(const MeshPtr& cup)
{
    Bound b;
    EXPECT_TRUE(b.impl.setMeshPtr(std::make_shared<bvmesh::Mesh>(*cup), true));
    EXPECT_TRUE(b.impl.checkModel(b.check, 0, nullptr, nullptr));
    bvrepair::FillHole filler(b.impl.m_repairMesh, openHoles(b));
    if (filler.m_loops.size() != 1) {
        ADD_FAILURE() << "the reference sees " << filler.m_loops.size() << " loops";
        return 0.0;
    }
    const std::size_t before = b.impl.m_repairMesh.m_faces.size();
    std::vector<bvrepair::weightDihedralArea_t> cells;
    std::vector<int> splits;
    filler.minAreaAndDihedral(filler.m_loops[0], cells, splits);
    filler.trianleHoleMinArea(filler.m_loops[0], splits, 0, static_cast<int>(filler.m_loops[0].size()) - 1,
                              filler.m_loopShells[0]);
    return fillArea(b.impl.m_repairMesh.m_faces, before);
}

class FillRimShapes : public ::testing::TestWithParam<RimShape> {};

// Rim corner k of n of a star in z = 0: radius 5 at even corners, `inner`
// at odd ones.
Vector3 starRim(int k, int n, float inner)
{
    const float t = kTwoPi * float(k) / float(n);
    const float r = k % 2 ? inner : 5.0f;
    return Vector3(r * std::cos(t), r * std::sin(t), 0.0f);
}

const RimShape kRimShapes[] = {
    {"convex_40", 40, true,
     [](int k, int n) {
         const float t = kTwoPi * float(k) / float(n);
         return Vector3(5.0f * std::cos(t), 5.0f * std::sin(t), 0.0f);
     }},
    {"concave_star_24", 24, true, [](int k, int n) { return starRim(k, n, 2.0f); }},
    // A slot 40 mm long and 0.25 mm wide, with a corner every millimetre
    // along both long sides.
    {"long_thin_slot_82", 82, true,
     [](int k, int) {
         return k <= 40 ? Vector3(float(k), 0.0f, 0.0f) : Vector3(float(81 - k), 0.25f, 0.0f);
     }},
    {"saddle_48", 48, false,
     [](int k, int n) {
         const float t = kTwoPi * float(k) / float(n);
         return Vector3(5.0f * std::cos(t), 5.0f * std::sin(t), 1.5f * std::cos(2.0f * t));
     }},
    {"saddle_99", 99, false,
     [](int k, int n) {
         const float t = kTwoPi * float(k) / float(n);
         return Vector3(5.0f * std::cos(t), 5.0f * std::sin(t), 2.5f * std::cos(3.0f * t));
     }},
    {"wavy_400", 400, true,
     [](int k, int n) {
         const float t = kTwoPi * float(k) / float(n);
         const float r = 5.0f + 0.8f * std::sin(9.0f * t);
         return Vector3(r * std::cos(t), r * std::sin(t), 0.0f);
     }},
};

}  // namespace

// Each rim is closed by n - 2 faces wound as the cup, with no face cutting
// another, and with about the area of the plain reference: the shoelace
// area of a planar rim, the full search's area otherwise. The filler is
// called as the small-hole mode calls it, for any size.
TEST_P(FillRimShapes, MinimumWeightFillClosesTheCupOutward)
{
    const RimShape& shape = GetParam();
    const MeshPtr cup = makeCup(shape);
    Bound b;
    bindAndCheck(b, std::make_shared<bvmesh::Mesh>(*cup));
    const std::vector<bvmesh::hole_t> holes = openHoles(b);
    ASSERT_EQ(holes.size(), 1u);
    ASSERT_EQ(holes[0].vertexIds.size(), static_cast<std::size_t>(shape.corners));
    bvrepair::FillHole filler(b.impl.m_repairMesh, holes);
    ASSERT_EQ(filler.m_loops.size(), 1u);
    const std::size_t before = b.impl.m_repairMesh.m_faces.size();
    EXPECT_TRUE(filler.fillHoleMinArea(filler.m_loops[0], filler.m_loopShells[0]));
    EXPECT_EQ(filler.m_fullSearches, 0);  // the Delaunay faces held the answer
    const std::vector<bvrepair::Face>& faces = b.impl.m_repairMesh.m_faces;
    EXPECT_EQ(faces.size() - before, static_cast<std::size_t>(shape.corners - 2));

    double reference = 0.0;
    if (shape.planar) {
        for (int k = 0; k < shape.corners; ++k) {
            const Vector3 a = shape.rim(k, shape.corners);
            const Vector3 c = shape.rim((k + 1) % shape.corners, shape.corners);
            reference += 0.5 * (double(a.x) * c.y - double(c.x) * a.y);
        }
    } else {
        reference = fullSearchArea(cup);
    }
    const double area = fillArea(faces, before);
    EXPECT_NEAR(area, reference, (shape.planar ? 1e-4 : 1e-2) * reference);

    // The write-back takes a shell's faces from its list, as the hole steps leave it.
    for (std::size_t f = before; f < faces.size(); ++f) {
        b.impl.m_shells.at(static_cast<std::size_t>(faces[f].m_shell)).faces.push_back(static_cast<int>(f));
    }
    ASSERT_TRUE(b.impl.updateRepairMeshData());
    const bvmesh::Mesh& out = *b.impl.getMeshPtr();
    const repairtest::EdgeCensus census = repairtest::edgeCensus(out);
    EXPECT_TRUE(repairtest::isClosedOriented(out)) << census.boundary << " open, " << census.nonManifold
                                                   << " crowded, " << census.misoriented << " misoriented edges";
    EXPECT_GT(repairtest::signedVolume(out), 0.0);
#ifdef BVREPAIR_HAVE_CGAL
    EXPECT_FALSE(bvmesh_test::selfIntersects(out.vertices(), out.indices()));
#endif
}

// The full search asks whether a face may be chosen only of a face that
// would become the best: its weights and choices must be, to the last bit,
// those of weighing every face in full.
class FullSearchRimShapes : public ::testing::TestWithParam<RimShape> {};

TEST_P(FullSearchRimShapes, ChoosesAsWeighingEveryFace)
{
    const RimShape& shape = GetParam();
    const MeshPtr cup = makeCup(shape);
    Bound b;
    bindAndCheck(b, std::make_shared<bvmesh::Mesh>(*cup));
    bvrepair::FillHole filler(b.impl.m_repairMesh, openHoles(b));
    ASSERT_EQ(filler.m_loops.size(), 1u);
    const bvrepair::FillHole::HoleLoop& loop = filler.m_loops[0];
    std::vector<bvrepair::weightDihedralArea_t> cells;
    std::vector<int> splits;
    filler.minAreaAndDihedral(loop, cells, splits);

    // Every face weighed in full, the best taken in order.
    const int n = static_cast<int>(loop.size());
    auto at = [n](int i, int k) { return static_cast<std::size_t>(i) * n + k; };
    std::vector<bvrepair::weightDihedralArea_t> refCells(static_cast<std::size_t>(n) * n);
    std::vector<int> refSplits(static_cast<std::size_t>(n) * n, 0);
    const std::vector<int> apex = filler.boundaryApexes(loop);
    int rejected = 0;
    for (int span = 2; span <= n - 1; ++span) {
        for (int i = 0; i + span <= n - 1; ++i) {
            const int k = i + span;
            bvrepair::weightDihedralArea_t best{180.0f, FLT_MAX, 1.0f};
            int middle = -1;
            for (int m = i + 1; m < k; ++m) {
                const bvrepair::weightDihedralArea_t w = filler.calWeight(loop, i, m, k, refSplits, apex);
                rejected += w.area == FLT_MAX ? 1 : 0;
                const float dihedral = std::max(w.dihedral, std::max(refCells[at(i, m)].dihedral, refCells[at(m, k)].dihedral));
                const float area = w.area + refCells[at(i, m)].area + refCells[at(m, k)].area;
                if (dihedral < best.dihedral || (dihedral == best.dihedral && area < best.area)) {
                    best = {dihedral, area, std::min(w.aspect, std::min(refCells[at(i, m)].aspect, refCells[at(m, k)].aspect))};
                    middle = m;
                }
            }
            refCells[at(i, k)] = best;
            refSplits[at(i, k)] = middle;
        }
    }
    EXPECT_EQ(splits, refSplits);
    ASSERT_EQ(cells.size(), refCells.size());
    EXPECT_EQ(std::memcmp(cells.data(), refCells.data(), cells.size() * sizeof cells[0]), 0);
    // The same table on one thread, two and all.
    for (int spare : {0, 1, bvrepair::spareThreads().load()}) {
        SCOPED_TRACE(spare + 1);
        HeldThreads held(spare);
        std::vector<bvrepair::weightDihedralArea_t> threadCells;
        std::vector<int> threadSplits;
        filler.minAreaAndDihedral(loop, threadCells, threadSplits);
        EXPECT_EQ(threadSplits, refSplits);
        ASSERT_EQ(threadCells.size(), refCells.size());
        EXPECT_EQ(std::memcmp(threadCells.data(), refCells.data(), cells.size() * sizeof cells[0]), 0);
    }
    if (std::string(shape.name).find("star") != std::string::npos) {
        EXPECT_GT(rejected, 0);  // the star's inner corners rule faces out
    }
}

INSTANTIATE_TEST_SUITE_P(Shapes, FillRimShapes, ::testing::ValuesIn(kRimShapes),
                         [](const ::testing::TestParamInfo<RimShape>& info) { return std::string(info.param.name); });

// Rims for the full search alone: deep spikes, whose inner corners lie in
// most of the faces that weigh least, so that many a span's best faces are
// ruled out before one may be chosen; and the same tilted off every axis.
const RimShape kSpikedRimShapes[] = {
    {"deep_star_64", 64, true, [](int k, int n) { return starRim(k, n, 1.2f); }},
    {"tilted_deep_star_48", 48, false,
     [](int k, int n) {
         const Vector3 p = starRim(k, n, 1.5f);
         // 30 degrees about x, then 40 about z.
         const float y1 = 0.8660254f * p.y;
         const float z1 = 0.5f * p.y;
         return Vector3(0.7660444f * p.x - 0.6427876f * y1, 0.6427876f * p.x + 0.7660444f * y1, z1);
     }},
    // So large that areas overflow: the weights are then weighed in full.
    {"huge_star_24", 24, false,
     [](int k, int n) {
         const Vector3 p = starRim(k, n, 2.0f) * 4e18f;
         return Vector3(p.x, p.y, 3e18f * std::cos(2.0f * kTwoPi * float(k) / float(n)));
     }},
};

// The rims the small-hole mode fills by the full search (up to 99 corners).
std::vector<RimShape> searchedRimShapes()
{
    std::vector<RimShape> shapes;
    for (const RimShape& shape : kRimShapes) {
        if (shape.corners <= 99) {
            shapes.push_back(shape);
        }
    }
    shapes.insert(shapes.end(), std::begin(kSpikedRimShapes), std::end(kSpikedRimShapes));
    return shapes;
}

INSTANTIATE_TEST_SUITE_P(Shapes, FullSearchRimShapes, ::testing::ValuesIn(searchedRimShapes()),
                         [](const ::testing::TestParamInfo<RimShape>& info) { return std::string(info.param.name); });

namespace {

// A box of 16 x 16 cells a side with holes punched in it: single faces,
// cell pairs, square patches of several sizes, and holes that meet others
// at a corner, so that some loops share vertices with the loops before them.
MeshPtr makeHoledGridBox()
{
    constexpr int n = 16;
    const MeshPtr box = repairtest::makeGridBox(n, 16.0f);
    auto faceOf = [](int sideIndex, int u, int w, int t) { return ((sideIndex * n + u) * n + w) * 2 + t; };
    std::vector<int> gone;
    auto patch = [&](int sideIndex, int u0, int w0, int size) {
        for (int u = u0; u < u0 + size; ++u) {
            for (int w = w0; w < w0 + size; ++w) {
                gone.push_back(faceOf(sideIndex, u, w, 0));
                gone.push_back(faceOf(sideIndex, u, w, 1));
            }
        }
    };
    for (int sideIndex = 0; sideIndex < 6; ++sideIndex) {
        gone.push_back(faceOf(sideIndex, 1, 1, 0));     // a triangle
        patch(sideIndex, 3, 1, 1);                      // a square cell
        patch(sideIndex, 4, 2, 1);                      // and one meeting it at a corner
        patch(sideIndex, 6, 6, 2 + sideIndex);          // patches of 8 to 28 loop vertices
        gone.push_back(faceOf(sideIndex, 13, 13, 1));   // triangles at one corner of each other
        gone.push_back(faceOf(sideIndex, 14, 14, 0));
    }
    return repairtest::removeFaces(*box, gone);
}

struct ThreadedFillCase {
    const char* name;
    MeshPtr (*mesh)();
};

MeshPtr scanOrNull(const char* name) { return repairtest::loadScan(name); }

const ThreadedFillCase kThreadedFillCases[] = {
    {"holed_grid_box", makeHoledGridBox},
    {"bunny", [] { return scanOrNull("stanford-bunny.obj"); }},
    {"beetle_alt", [] { return scanOrNull("beetle-alt.obj"); }},
};

struct FilledFace {
    std::array<int, 3> corners;
    int shell;
    bool removed;
    bool operator==(const FilledFace& o) const
    {
        return corners == o.corners && shell == o.shell && removed == o.removed;
    }
};

std::vector<FilledFace> facesOf(const bvrepair::RepairMesh& rm)
{
    std::vector<FilledFace> out;
    for (const bvrepair::Face& face : rm.m_faces) {
        out.push_back({{face.m_corners[0], face.m_corners[1], face.m_corners[2]}, face.m_shell, face.isRemoved()});
    }
    return out;
}

}  // namespace

class FillOnThreads : public ::testing::TestWithParam<ThreadedFillCase> {};

// The small-hole mode fills loops side by side: on one thread, two and as
// many as there are, the faces (their ids, corners and shells) are those of
// filling one loop after the other.
TEST_P(FillOnThreads, SameFacesAsOneLoopAfterTheOther)
{
    const MeshPtr source = GetParam().mesh();
    if (!source || source->faceCount() == 0) {
        GTEST_SKIP() << "the shared models are not beside the source tree";
    }
    std::vector<FilledFace> reference;
    std::size_t before = 0;
    {
        Bound b;
        bindAndCheck(b, std::make_shared<bvmesh::Mesh>(*source));
        before = b.impl.m_repairMesh.m_faces.size();
        bvrepair::FillHole filler(b.impl.m_repairMesh, b.impl.m_holes);
        ASSERT_GT(filler.m_loops.size(), 3u);
        for (std::size_t i = 0; i < filler.m_loops.size(); ++i) {
            if (filler.m_loops[i].size() <= 99) {
                filler.fillHoleMinArea(filler.m_loops[i], filler.m_loopShells[i]);
            }
        }
        filler.collapseNeedles();
        reference = facesOf(b.impl.m_repairMesh);
    }
    ASSERT_GT(reference.size(), before);
    const int most = bvrepair::spareThreads().load();
    for (int spare : {0, 1, most}) {
        SCOPED_TRACE(spare + 1);
        Bound b;
        bindAndCheck(b, std::make_shared<bvmesh::Mesh>(*source));
        {
            HeldThreads held(spare);
            bvrepair::FillHole filler(b.impl.m_repairMesh, b.impl.m_holes);
            filler.fillAllHole(bvmesh::HOLEFIX_SMALL, true);
        }
        const std::vector<FilledFace> faces = facesOf(b.impl.m_repairMesh);
        ASSERT_EQ(faces.size(), reference.size());
        for (std::size_t f = 0; f < faces.size(); ++f) {
            ASSERT_TRUE(faces[f] == reference[f]) << "face " << f;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Meshes, FillOnThreads, ::testing::ValuesIn(kThreadedFillCases),
                         [](const ::testing::TestParamInfo<ThreadedFillCase>& info) { return std::string(info.param.name); });
