// What a user gets from the automatic repair on meshes broken in ways the
// other tests do not cover: the result is closed, outward, stable when it is
// checked afresh, and clean meshes with sharp creases stay one clean shell.
// The single repair steps of the facade are driven here as well.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

#include "ModelRepairImpl.h"
#include "bvmesh/MeshLoader.h"
#include "bvrepair/RepairModel.h"
#include "support/RepairFixtures.h"
#include "support/RepairRounds.h"

using bvmesh::Vector3;
using repairtest::MeshPtr;
using repairtest::Repaired;
using repairtest::levelOf;
using repairtest::repairLikeTheScene;

namespace {

// Faces the clean-up at binding takes away from a mesh.
int removedOnBinding(const MeshPtr& mesh)
{
    bvrepair::RepairModel model;
    EXPECT_TRUE(model.setMeshPtr(std::make_shared<bvmesh::Mesh>(*mesh), true));
    const std::vector<bvrepair::Face>& faces = model.impl().m_repairMesh.m_faces;
    return static_cast<int>(std::count_if(faces.begin(), faces.end(),
                                          [](const bvrepair::Face& f) { return f.isRemoved(); }));
}

void expectSoundOutward(const Repaired& r, double volume, double tolerance)
{
    EXPECT_FALSE(r.hasErrors);
    EXPECT_TRUE(repairtest::isClosedOriented(*r.mesh));
    EXPECT_NEAR(repairtest::signedVolume(*r.mesh), volume, tolerance);
    // Checked afresh twice: nothing to clean up, nothing to report.
    EXPECT_EQ(removedOnBinding(r.mesh), 0);
    EXPECT_EQ(levelOf(r.mesh), 0u);
    EXPECT_EQ(levelOf(r.mesh), 0u);
}

std::vector<int> range(int from, int to)
{
    std::vector<int> out;
    for (int i = from; i < to; ++i) {
        out.push_back(i);
    }
    return out;
}

// A closed prism over a polygon (counter-clockwise in xy), caps fanned from
// polygon vertex `apex`, which must see the whole polygon.
MeshPtr prism(const std::vector<std::pair<float, float>>& polygon, float height, std::size_t apex)
{
    const uint32_t n = static_cast<uint32_t>(polygon.size());
    std::vector<Vector3> v;
    for (float z : {0.0f, height}) {
        for (const auto& p : polygon) {
            v.emplace_back(p.first, p.second, z);
        }
    }
    std::vector<uint32_t> idx;
    const uint32_t a = static_cast<uint32_t>(apex);
    for (uint32_t k = 1; k + 1 < n; ++k) {
        const uint32_t b = (a + k) % n;
        const uint32_t c = (a + k + 1) % n;
        idx.insert(idx.end(), {a, c, b});              // bottom, facing -z
        idx.insert(idx.end(), {a + n, b + n, c + n});  // top, facing +z
    }
    for (uint32_t k = 0; k < n; ++k) {
        const uint32_t b = (k + 1) % n;
        idx.insert(idx.end(), {k, b, b + n, k, b + n, k + n});
    }
    return repairtest::makeMesh(v, idx);
}

// A unit cube whose top holds a slit: one straight side of nine vertices and
// one of seven a hair (gap) beside it, joined at both ends; sixteen edges
// around, each side 0.1 mm long.
MeshPtr cubeWithSlit(float gap)
{
    MeshPtr cube = repairtest::makeCube();
    std::vector<Vector3> v = cube->vertices();
    const uint32_t c00 = 4, c10 = 5, c01 = 6, c11 = 7;
    std::vector<uint32_t> a;  // x = 0.5
    std::vector<uint32_t> right;  // the other side, from a's first to a's last vertex
    for (int i = 0; i <= 8; ++i) {
        a.push_back(static_cast<uint32_t>(v.size()));
        v.emplace_back(0.5f, 0.45f + 0.0125f * float(i), 1.0f);
    }
    right.push_back(a.front());
    for (int i = 1; i <= 7; ++i) {
        right.push_back(static_cast<uint32_t>(v.size()));
        v.emplace_back(0.5f + gap, 0.45f + 0.0125f * float(i), 1.0f);
    }
    right.push_back(a.back());
    const uint32_t pl = static_cast<uint32_t>(v.size());
    v.emplace_back(0.25f, 0.5f, 1.0f);
    const uint32_t pr = static_cast<uint32_t>(v.size());
    v.emplace_back(0.75f, 0.5f, 1.0f);

    std::vector<uint32_t> idx;
    for (std::size_t f = 0; f < cube->faceCount(); ++f) {
        if (f != 2 && f != 3) {
            idx.insert(idx.end(), cube->indices().begin() + 3 * f, cube->indices().begin() + 3 * f + 3);
        }
    }
    auto up = [&](uint32_t p, uint32_t q, uint32_t r) {
        const float z = (v[q] - v[p]).crossProduct(v[r] - v[p]).z;
        if (z > 0.0f) {
            idx.insert(idx.end(), {p, q, r});
        } else {
            idx.insert(idx.end(), {p, r, q});
        }
    };
    for (std::size_t i = 0; i + 1 < a.size(); ++i) {
        up(pl, a[i], a[i + 1]);
    }
    up(pl, a.back(), c01);
    up(pl, c01, c00);
    up(pl, c00, a.front());
    for (std::size_t i = 0; i + 1 < right.size(); ++i) {
        up(pr, right[i], right[i + 1]);
    }
    up(pr, a.back(), c11);
    up(pr, c11, c10);
    up(pr, c10, a.front());
    up(a.back(), c11, c01);
    up(a.front(), c00, c10);
    return repairtest::makeMesh(v, idx);
}

// The sphere with the vertices of one meridian (at y = 0, x > 0) given
// twice: the faces west of it (y < 0) use the copies, as a file written per
// patch has them. Rings firstRing .. firstRing + rings - 1 are doubled (all
// of them when rings is 0); a shift of the copies opens a slit there.
MeshPtr sphereWithDuplicatedSeam(int slices, int stacks, float radius = 5.0f, int firstRing = 1, int rings = 0,
                                 const Vector3& shift = Vector3())
{
    MeshPtr sphere = repairtest::makeSphere(slices, stacks, radius);
    std::vector<Vector3> v = sphere->vertices();
    std::vector<uint32_t> idx = sphere->indices();
    std::vector<uint32_t> copyOf(v.size(), 0);
    const int lastRing = rings > 0 ? firstRing + rings - 1 : stacks - 1;
    for (int s = firstRing; s <= lastRing; ++s) {
        const uint32_t seam = static_cast<uint32_t>(1 + (s - 1) * slices);
        copyOf[seam] = static_cast<uint32_t>(v.size());
        v.push_back(v[seam] + shift);
    }
    // Faces of the last slice (k = slices - 1) reach the seam vertices.
    for (std::size_t f = 0; f < sphere->faceCount(); ++f) {
        bool lastSlice = false;
        for (int k = 0; k < 3; ++k) {
            const uint32_t c = idx[3 * f + k];
            if (c != 0 && c + 1 != sphere->vertices().size() && (c - 1) % slices == uint32_t(slices - 1)) {
                lastSlice = true;
            }
        }
        if (!lastSlice) {
            continue;
        }
        for (int k = 0; k < 3; ++k) {
            uint32_t& c = idx[3 * f + k];
            if (copyOf[c] != 0) {
                c = copyOf[c];
            }
        }
    }
    return repairtest::makeMesh(v, idx);
}

}  // namespace

TEST(RepairOutcome, InsideOutShellsEndOutward)
{
    MeshPtr sphere = repairtest::makeSphere(24, 12, 5.0f);
    const double volume = repairtest::signedVolume(*sphere);
    const int faces = static_cast<int>(sphere->faceCount());
    // The faces are listed slice by slice, so the first 60 % form one wedge.
    struct Case {
        const char* name;
        std::vector<int> flipped;
    } const cases[] = {
        {"entirely inside out", range(0, faces)},
        {"60 % reversed", range(0, faces * 6 / 10)},
        {"cube inside out", range(0, 12)},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const bool cube = std::string(k.name).find("cube") != std::string::npos;
        MeshPtr source = repairtest::flipFaces(cube ? *repairtest::makeCube() : *sphere, k.flipped);
        ASSERT_LT(repairtest::signedVolume(*source), 0.0);
        EXPECT_NE(levelOf(source), 0u);
        const Repaired r = repairLikeTheScene(source);
        expectSoundOutward(r, cube ? 1.0 : volume, 1e-3 * (cube ? 1.0 : volume));
    }
}

TEST(RepairOutcome, CavitiesKeepFacingInwards)
{
    // A hollow part: its inner wall faces into the cavity on purpose. A
    // separate part that is inside out is turned; the hollow part is not,
    // unless it is given wholly inside out: then its cavity turns with it.
    auto merged = [](const std::vector<MeshPtr>& parts) {
        std::vector<Vector3> v;
        std::vector<uint32_t> idx;
        for (const MeshPtr& part : parts) {
            const uint32_t base = static_cast<uint32_t>(v.size());
            v.insert(v.end(), part->vertices().begin(), part->vertices().end());
            for (uint32_t i : part->indices()) {
                idx.push_back(base + i);
            }
        }
        return repairtest::makeMesh(v, idx);
    };
    const std::vector<int> all = range(0, 12);
    MeshPtr outer = repairtest::makeCube(3.0f);
    MeshPtr cavity = repairtest::flipFaces(*repairtest::makeCube(1.0f, Vector3(1, 1, 1)), all);
    MeshPtr insideOut = repairtest::flipFaces(*repairtest::makeCube(1.0f, Vector3(5, 0, 0)), all);
    struct Case {
        const char* name;
        MeshPtr mesh;
        std::size_t reversedGroups;
        int firstReversed; // no face listed before it is reversed
    } const cases[] = {
        {"hollow part", merged({outer, cavity}), 0, 0},
        {"hollow part beside an inside-out cube", merged({outer, cavity, insideOut}), 1, 24},
        {"hollow part wholly inside out",
         merged({repairtest::flipFaces(*outer, all), repairtest::flipFaces(*cavity, all)}), 2, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        bvrepair::RepairModel model;
        ASSERT_TRUE(model.setMeshPtr(std::make_shared<bvmesh::Mesh>(*k.mesh), true));
        bvmesh::meshCheck_t check;
        model.checkModel(check, 0, nullptr, nullptr);
        ASSERT_EQ(check.antiNormalFaces.size(), k.reversedGroups);
        for (const std::vector<int>& group : check.antiNormalFaces) {
            for (int f : group) {
                EXPECT_GE(f, k.firstReversed);
            }
        }
    }
}

TEST(RepairOutcome, SlitFilledWithoutNeedlesTheCleanUpWouldTake)
{
    MeshPtr slit = cubeWithSlit(1e-4f);
    ASSERT_EQ(repairtest::edgeCensus(*slit).boundary, 16);
    ASSERT_EQ(removedOnBinding(slit), 0);
    const Repaired r = repairLikeTheScene(slit);
    expectSoundOutward(r, 1.0, 1e-4);
}

TEST(RepairOutcome, VertexPushedThroughTheFarWallConverges)
{
    MeshPtr sphere = repairtest::makeSphere(24, 12, 5.0f);
    const double volume = repairtest::signedVolume(*sphere);
    // The north pole, pushed out through the south cap: its whole fan
    // crosses the sphere and pierces the far side.
    MeshPtr pushed = repairtest::moveVertex(*sphere, 0, Vector3(0.0f, 0.0f, -5.6f));
    ASSERT_EQ(levelOf(pushed), 2u);
    const Repaired r = repairLikeTheScene(pushed);
    // Losing the pole's cap is the price of the repair.
    expectSoundOutward(r, volume, 0.03 * volume);
}

TEST(RepairOutcome, CoincidentSeamVerticesAreWelded)
{
    MeshPtr seam = sphereWithDuplicatedSeam(24, 12);
    MeshPtr sphere = repairtest::makeSphere(24, 12, 5.0f);
    ASSERT_EQ(repairtest::edgeCensus(*seam).boundary, 2 * 12);
    // Through the OBJ reader, which keeps the vertices as the file lists them.
    char path[] = "/tmp/bvrepairseamXXXXXX.obj";
    const int fd = mkstemps(path, 4);
    ASSERT_GE(fd, 0);
    close(fd);
    {
        std::ofstream out(path);
        for (const Vector3& p : seam->vertices()) {
            out << "v " << p.x << ' ' << p.y << ' ' << p.z << '\n';
        }
        for (std::size_t f = 0; f < seam->faceCount(); ++f) {
            out << "f " << seam->indices()[3 * f] + 1 << ' ' << seam->indices()[3 * f + 1] + 1 << ' '
                << seam->indices()[3 * f + 2] + 1 << '\n';
        }
    }
    MeshPtr loaded = bvmesh::MeshLoader::loadMesh(path, nullptr, nullptr);
    std::remove(path);
    ASSERT_NE(loaded, nullptr);
    for (const MeshPtr& source : {seam, loaded}) {
        const Repaired r = repairLikeTheScene(source);
        EXPECT_EQ(r.checks, 1);  // closed as soon as it is bound
        EXPECT_EQ(r.mesh->faceCount(), sphere->faceCount());
        EXPECT_EQ(r.mesh->vertices().size(), sphere->vertices().size());
        expectSoundOutward(r, repairtest::signedVolume(*sphere), 1e-3);
    }
}

TEST(RepairOutcome, SlitSphereRatedCleanStaysCleanWhenBoundAgain)
{
    // Eight vertices of a meridian given twice, the copies 1e-4 mm west: the
    // stitching of the slit makes faces that thin (under 1e-6 mm^2, their
    // corners all but on a line) which a new binding lays flat and removes.
    // The repair's own checks see them the same way, so "clean" holds for
    // the written mesh bound afresh.
    struct Case {
        const char* name;
        int slices;
        int stacks;
    } const cases[] = {
        {"32 x 16", 32, 16},
        {"40 x 20", 40, 20},
        {"48 x 24", 48, 24},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        MeshPtr slit = sphereWithDuplicatedSeam(k.slices, k.stacks, 1.0f, 3, 8, Vector3(0.0f, -1e-4f, 0.0f));
        ASSERT_EQ(repairtest::edgeCensus(*slit).boundary, 18);
        const Repaired r = repairLikeTheScene(slit);
        expectSoundOutward(r, repairtest::signedVolume(*repairtest::makeSphere(k.slices, k.stacks, 1.0f)), 1e-4);
    }
}

TEST(RepairOutcome, SharpCreasesStayOneCleanShell)
{
    struct Case {
        const char* name;
        MeshPtr mesh;
    } const cases[] = {
        {"L-shaped bar (90 degree folds)", prism({{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}}, 0.5f, 3)},
        {"knife edge of 3 degrees", prism({{0, 0}, {10, -0.26f}, {10, 0.26f}}, 1.0f, 0)},
        {"thin V bracket", prism({{0, 0}, {3, 3}, {3, 3.2f}, {0, 0.28f}, {-3, 3.2f}, {-3, 3}}, 1.0f, 0)},
        // The rim's faces meet at under 6 degrees, so their normals are
        // nearly opposite and their far corners lie on the same side.
        {"lens with a sharp rim", repairtest::makeBicone(32, 10.0f, 0.5f, 0.5f)},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        ASSERT_TRUE(repairtest::isClosedOriented(*k.mesh));
        ASSERT_GT(repairtest::signedVolume(*k.mesh), 0.0);
        bvrepair::RepairModel model;
        ASSERT_TRUE(model.setMeshPtr(std::make_shared<bvmesh::Mesh>(*k.mesh), true));
        bvmesh::meshCheck_t check;
        EXPECT_FALSE(model.checkModel(check, 0, nullptr, nullptr));
        EXPECT_EQ(check.errLevel, 0u);
        EXPECT_EQ(check.shells.size(), 1u);
        EXPECT_TRUE(check.antiNormalFaces.empty());
    }
}

// --- Single steps of the facade ---------------------------------------------

namespace {

struct Bound {
    bvrepair::RepairModel model;
    bvmesh::meshCheck_t check;
    explicit Bound(const MeshPtr& mesh)
    {
        EXPECT_TRUE(model.setMeshPtr(std::make_shared<bvmesh::Mesh>(*mesh), true));
        model.checkModel(check, 0, nullptr, nullptr);
    }
    const bvmesh::Mesh& mesh() { return *model.getMeshPtr(); }
};

}  // namespace

TEST(RepairSteps, CubeMissingOneTriangleIsMinorAndOneHoleFillsIt)
{
    Bound b(repairtest::removeFaces(*repairtest::makeCube(), {4}));
    EXPECT_EQ(b.check.errLevel, 1u);  // a hole of exactly three points is minor
    ASSERT_EQ(b.check.holes.size(), 1u);
    EXPECT_EQ(b.check.holes[0].points.size(), 3u);
    std::vector<int> holes{0};
    EXPECT_TRUE(b.model.repairHole(holes, bvmesh::HOLEFIX_SMALL));
    EXPECT_TRUE(repairtest::isClosedOriented(b.mesh()));
    EXPECT_NEAR(repairtest::signedVolume(b.mesh()), 1.0, 1e-5);
}

TEST(RepairSteps, RepairHoleFillsOnlyTheChosenHoles)
{
    // Two separate holes in the sphere; filling the second leaves the first.
    MeshPtr sphere = repairtest::makeSphere(24, 12, 5.0f);
    Bound b(repairtest::removeFaces(*sphere, {100, 101, 200, 201}));
    ASSERT_EQ(b.check.holes.size(), 2u);
    std::vector<int> second{1};
    EXPECT_TRUE(b.model.repairHole(second, bvmesh::HOLEFIX_SMALL));
    EXPECT_EQ(repairtest::edgeCensus(b.mesh()).boundary, 4);
    EXPECT_TRUE(b.model.checkModel(b.check, 0, nullptr, nullptr));
    EXPECT_EQ(b.check.holes.size(), 1u);
    // Every hole, in both modes.
    for (bvmesh::HOLEFIX_MOD mode : {bvmesh::HOLEFIX_SMALL, bvmesh::HOLEFIX_ALL}) {
        Bound all(repairtest::removeFaces(*sphere, {100, 101, 200, 201}));
        EXPECT_TRUE(all.model.repairAllHole(mode, nullptr, nullptr));
        EXPECT_TRUE(repairtest::isClosedOriented(all.mesh()));
        EXPECT_NEAR(repairtest::signedVolume(all.mesh()), repairtest::signedVolume(*sphere),
                    0.01 * repairtest::signedVolume(*sphere));
    }
}

TEST(RepairSteps, RepairAntiNormalsFlipsTheGivenFaces)
{
    Bound b(repairtest::flipFaces(*repairtest::makeGridBox(2), {3, 7}));
    ASSERT_EQ(b.check.antiNormalFaces.size(), 2u);
    std::vector<int> faces{3, 7};
    EXPECT_TRUE(b.model.repairAntiNormals(faces));
    EXPECT_TRUE(repairtest::isClosedOriented(b.mesh()));
    EXPECT_FALSE(b.model.checkModel(b.check, 0, nullptr, nullptr));
}

TEST(RepairSteps, RepairStitchClosesACrack)
{
    Bound b(repairtest::cubeWithCrack());
    ASSERT_GT(b.check.errEdgeNum, 0);
    EXPECT_TRUE(b.model.repairStitch(nullptr, nullptr));
    EXPECT_TRUE(repairtest::isClosedOriented(b.mesh()));
    EXPECT_NEAR(repairtest::signedVolume(b.mesh()), 1.0, 1e-5);
    EXPECT_FALSE(b.model.checkModel(b.check, 0, nullptr, nullptr));
}

TEST(RepairSteps, CheckSeesAnAddedSliverAsANewBindingWould)
{
    // A repair step splits one top triangle of a cube at a point 1e-7 mm
    // off its diagonal, so that one of the three new faces is a sliver of
    // about 7e-8 mm^2 along the diagonal. The mesh is closed and wound
    // alike, but binding it again lays the point onto the diagonal and
    // removes the sliver, leaving a hole: the check says so too.
    Bound b(repairtest::makeCube());
    ASSERT_EQ(b.check.errLevel, 0u);
    bvrepair::RepairMesh& mesh = b.model.impl().m_repairMesh;
    std::vector<int> top;
    for (std::size_t f = 0; f < mesh.m_faces.size(); ++f) {
        const int* c = mesh.m_faces[f].m_corners;
        if (c[0] >= 4 && c[1] >= 4 && c[2] >= 4) {  // z = 1
            top.push_back(static_cast<int>(f));
        }
    }
    ASSERT_EQ(top.size(), 2u);
    bvrepair::Face split = mesh.m_faces[static_cast<std::size_t>(top[0])];
    const int* other = mesh.m_faces[static_cast<std::size_t>(top[1])].m_corners;
    int apart = -1;  // the corner of the split face off the diagonal
    for (int k = 0; k < 3; ++k) {
        if (std::find(other, other + 3, split.m_corners[k]) == other + 3) {
            apart = k;
        }
    }
    ASSERT_GE(apart, 0);
    const int a = split.m_corners[(apart + 1) % 3];
    const int c = split.m_corners[(apart + 2) % 3];
    const Vector3 towards = mesh.position(static_cast<unsigned>(split.m_corners[apart])) -
                            (mesh.position(static_cast<unsigned>(a)) + mesh.position(static_cast<unsigned>(c))) * 0.5f;
    const Vector3 p = mesh.position(static_cast<unsigned>(a)) * 0.7f + mesh.position(static_cast<unsigned>(c)) * 0.3f +
                      towards * (1e-7f / towards.length());
    const int m = static_cast<int>(mesh.m_positions.size());
    mesh.m_positions.push_back(p);
    mesh.m_vertices.emplace_back(&mesh.m_positions, static_cast<unsigned>(m), m);
    mesh.m_faces[static_cast<std::size_t>(top[0])].setRemoved(true);
    for (int k = 0; k < 3; ++k) {
        bvrepair::Face face(&mesh.m_positions, split.m_corners[k], split.m_corners[(k + 1) % 3], m);
        face.calArea();
        face.calNormal();
        face.calGirth();
        face.calBBox();
        mesh.m_faces.push_back(face);
    }
    EXPECT_LT(mesh.m_faces.back().m_area, 1e-6f);  // the side a-c is the sliver's

    EXPECT_TRUE(b.model.checkModel(b.check, 0, nullptr, nullptr));
    EXPECT_EQ(b.check.errLevel, 1u);
    EXPECT_EQ(b.check.errEdgeNum, 3);
    // The next round closes what the check found, for good.
    b.model.repairAuto(bvmesh::HOLEFIX_SMALL, 0.0025f, 1, nullptr, nullptr);
    EXPECT_FALSE(b.model.checkModel(b.check, 0, nullptr, nullptr));
    ASSERT_TRUE(b.model.updateRepairMeshData());
    const MeshPtr written = std::make_shared<bvmesh::Mesh>(b.mesh());
    EXPECT_EQ(removedOnBinding(written), 0);
    EXPECT_EQ(levelOf(written), 0u);
    EXPECT_NEAR(repairtest::signedVolume(*written), 1.0, 1e-5);
}

TEST(RepairSteps, RepairIntersectFaceRemovesTheCrossingFan)
{
    Bound b(repairtest::boxWithPushedVertex());
    ASSERT_EQ(b.check.errLevel, 2u);
    EXPECT_TRUE(b.model.repairIntersectFace(false, nullptr, nullptr));
    EXPECT_TRUE(b.model.checkModel(b.check, 0, nullptr, nullptr));
    EXPECT_TRUE(b.check.intersectFaces.empty());
    EXPECT_EQ(b.check.holes.size(), 1u);  // where the fan was
    EXPECT_EQ(b.check.errLevel, 2u);
}

// The whole neighbour table handed to the mesh at once: faces naming one
// vertex read the same list; an id without a list or a corner count that
// does not fit the faces is refused and leaves no table.
TEST(RepairSteps, MeshTakesTheWholeNeighbourTable)
{
    MeshPtr cube = repairtest::makeCube();  // 12 faces
    std::vector<int> corners(36, 1);
    corners[4] = 0;
    const std::vector<uint32_t> start{0, 2, 5};
    const std::vector<uint32_t> lists{7, 8, 1, 2, 3};
    ASSERT_TRUE(cube->setVertexAdjTable(corners, start, lists));
    int id = -1;
    std::vector<uint32_t> list;
    ASSERT_TRUE(cube->getVertexAdjVertexs(1, 1, id, list));  // corner 4
    EXPECT_EQ(id, 0);
    EXPECT_EQ(list, (std::vector<uint32_t>{7, 8}));
    ASSERT_TRUE(cube->getVertexAdjVertexs(11, 2, id, list));
    EXPECT_EQ(id, 1);
    EXPECT_EQ(list, (std::vector<uint32_t>{1, 2, 3}));

    corners[7] = 2;  // vertex 2 has no list
    EXPECT_FALSE(cube->setVertexAdjTable(corners, start, lists));
    EXPECT_FALSE(cube->getVertexAdjVertexs(11, 2, id, list));
    corners[7] = 1;
    corners.pop_back();
    EXPECT_FALSE(cube->setVertexAdjTable(corners, start, lists));
    EXPECT_FALSE(cube->getVertexAdjVertexs(0, 0, id, list));
}

TEST(RepairSteps, TopologyAndVertexNeighbours)
{
    MeshPtr cube = repairtest::makeCube();
    bvrepair::RepairModel model;
    int vertex = -1;
    std::vector<unsigned> neighbours;
    EXPECT_FALSE(model.createTopology());
    EXPECT_FALSE(model.getVertexAdjVertexs(0, 0, vertex, neighbours));
    ASSERT_TRUE(model.setMeshPtr(std::make_shared<bvmesh::Mesh>(*cube), true));
    ASSERT_TRUE(model.createTopology());
    // Expected from the index list alone: the corner and every vertex it
    // shares a triangle side with.
    for (int face : {0, 5, 11}) {
        for (int corner = 0; corner < 3; ++corner) {
            const uint32_t v = cube->indices()[3 * face + corner];
            std::set<unsigned> expected{v};
            for (std::size_t f = 0; f < cube->faceCount(); ++f) {
                for (int k = 0; k < 3; ++k) {
                    if (cube->indices()[3 * f + k] == v) {
                        expected.insert(cube->indices()[3 * f + (k + 1) % 3]);
                        expected.insert(cube->indices()[3 * f + (k + 2) % 3]);
                    }
                }
            }
            ASSERT_TRUE(model.getVertexAdjVertexs(face, corner, vertex, neighbours));
            EXPECT_EQ(vertex, static_cast<int>(v));
            EXPECT_EQ(std::set<unsigned>(neighbours.begin(), neighbours.end()), expected);
            EXPECT_TRUE(std::is_sorted(neighbours.begin(), neighbours.end()));
            // The mesh's own table was filled by the same topology build.
            int fromMesh = -1;
            std::vector<uint32_t> list;
            ASSERT_TRUE(model.getMeshPtr()->getVertexAdjVertexs(face, corner, fromMesh, list));
            EXPECT_EQ(fromMesh, static_cast<int>(v));
            EXPECT_EQ(std::set<unsigned>(list.begin(), list.end()), expected);
        }
    }
}
