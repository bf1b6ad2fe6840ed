// The mesh check: error levels, shells, bad edges, holes and their types,
// reversed faces, intersections, and the progress it reports.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

#include "ModelRepairImpl.h"
#include "bvrepair/RepairModel.h"
#include "support/RepairFixtures.h"

using bvmesh::Vector3;
using repairtest::MeshPtr;

namespace {

struct Checked {
    bvrepair::RepairModel model;
    bvmesh::meshCheck_t check;
    bool hasErrors = false;
};

// Binds the mesh and runs one check of kind 0 without progress.
void runCheck(Checked& out, const MeshPtr& mesh)
{
    ASSERT_TRUE(out.model.setMeshPtr(mesh, true));
    out.hasErrors = out.model.checkModel(out.check, 0, nullptr, nullptr);
}

bool sameSet(std::vector<int> a, std::vector<int> b)
{
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    return a == b;
}

std::vector<int> progressOf(const MeshPtr& mesh, int kind)
{
    std::vector<int> seen;
    bvrepair::RepairModel model;
    EXPECT_TRUE(model.setMeshPtr(mesh, true));
    bvmesh::meshCheck_t check;
    model.checkModel(
        check, kind, [](int percent, void* user) { static_cast<std::vector<int>*>(user)->push_back(percent); },
        &seen);
    return seen;
}

}  // namespace

TEST(CheckLevels, UnitCubeIsCleanWithVolumeOne)
{
    Checked c;
    runCheck(c, repairtest::makeCube());
    EXPECT_FALSE(c.hasErrors);
    EXPECT_EQ(c.check.errLevel, 0u);
    EXPECT_EQ(c.check.errEdgeNum, 0);
    EXPECT_EQ(c.check.faceNum, 12);
    EXPECT_TRUE(c.check.holes.empty());
    EXPECT_TRUE(c.check.antiNormalFaces.empty());
    EXPECT_TRUE(c.check.intersectFaces.empty());
    EXPECT_TRUE(c.check.overlapFaces.empty());
    ASSERT_EQ(c.check.shells.size(), 1u);
    EXPECT_EQ(c.check.shells[0].faceNum, 12);
    EXPECT_TRUE(c.check.shells[0].isClosed);
    EXPECT_FALSE(c.check.shells[0].isNoise);
    EXPECT_NEAR(c.check.shells[0].volume, 1.0f, 1e-5f);
    EXPECT_NEAR(c.check.shells[0].area, 6.0f, 1e-5f);
}

TEST(CheckLevels, InsideOutCubeHasNegativeVolume)
{
    MeshPtr cube = repairtest::makeCube();
    std::vector<int> all(12);
    for (int i = 0; i < 12; ++i) {
        all[i] = i;
    }
    Checked c;
    runCheck(c, repairtest::flipFaces(*cube, all));
    ASSERT_EQ(c.check.shells.size(), 1u);
    EXPECT_NEAR(c.check.shells[0].volume, -1.0f, 1e-5f);
    // Consistently wound, only the wrong way round: the whole shell is one
    // reversed group, so the repair turns it outward.
    ASSERT_EQ(c.check.antiNormalFaces.size(), 1u);
    EXPECT_EQ(c.check.antiNormalFaces[0].size(), 12u);
    EXPECT_EQ(c.check.errLevel, 1u);
}

TEST(CheckLevels, SingleTriangleIsOneSmallHole)
{
    Checked c;
    runCheck(c, repairtest::makeMesh({Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(0, 1, 0)}, {0, 1, 2}));
    EXPECT_TRUE(c.hasErrors);
    EXPECT_EQ(c.check.errLevel, 1u);
    EXPECT_EQ(c.check.errEdgeNum, 3);
    ASSERT_EQ(c.check.holes.size(), 1u);
    const bvmesh::hole_t& hole = c.check.holes[0];
    EXPECT_EQ(hole.vertexIds, (std::vector<uint32_t>{2, 1, 0}));
    EXPECT_EQ(hole.type, 0);  // nothing around it to fill against
    ASSERT_EQ(c.check.shells.size(), 1u);
    EXPECT_FALSE(c.check.shells[0].isClosed);
    EXPECT_EQ(c.check.isolateFaces, std::vector<int>{0});
}

TEST(CheckLevels, CubeMissingASideHasFourVertexHole)
{
    MeshPtr open = repairtest::removeFaces(*repairtest::makeCube(), {2, 3});  // the top, z = 1
    Checked c;
    runCheck(c, open);
    EXPECT_EQ(c.check.errLevel, 2u);
    EXPECT_EQ(c.check.errEdgeNum, 4);
    ASSERT_EQ(c.check.holes.size(), 1u);
    EXPECT_EQ(c.check.holes[0].type, 1);
    EXPECT_EQ(std::set<uint32_t>(c.check.holes[0].vertexIds.begin(), c.check.holes[0].vertexIds.end()),
              (std::set<uint32_t>{4, 5, 6, 7}));
    for (const Vector3& p : c.check.holes[0].points) {
        EXPECT_FLOAT_EQ(p.z, 1.0f);
    }
    ASSERT_EQ(c.check.shells.size(), 1u);
    EXPECT_FALSE(c.check.shells[0].isClosed);
}

TEST(CheckLevels, FlatPatchOutlineIsNotAHole)
{
    Checked c;
    runCheck(c, repairtest::makeMesh({Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(1, 1, 0), Vector3(0, 1, 0)},
                                     {0, 1, 2, 0, 2, 3}));
    ASSERT_EQ(c.check.holes.size(), 1u);
    EXPECT_EQ(c.check.holes[0].vertexIds.size(), 4u);
    EXPECT_EQ(c.check.holes[0].type, 0);
    EXPECT_EQ(c.check.errLevel, 1u);
}

TEST(CheckLevels, HolesMeetingAtOneVertexAreSeparateLoops)
{
    // Two triangles of the top side that touch only at the centre vertex.
    MeshPtr box = repairtest::makeGridBox(2);
    const uint32_t centre = repairtest::nearestVertex(*box, Vector3(0.5f, 0.5f, 1.0f));
    std::vector<int> around;
    for (std::size_t f = 0; f < box->faceCount(); ++f) {
        const uint32_t* t = &box->indices()[3 * f];
        if (t[0] == centre || t[1] == centre || t[2] == centre) {
            around.push_back(static_cast<int>(f));
        }
    }
    ASSERT_EQ(around.size(), 6u);  // the centre of a 2 x 2 side has a fan of six triangles
    // Pick two fan triangles without a common edge.
    int a = around[0];
    int b = -1;
    for (int f : around) {
        std::set<uint32_t> shared;
        for (int k = 0; k < 3; ++k) {
            for (int j = 0; j < 3; ++j) {
                if (box->indices()[3 * a + k] == box->indices()[3 * f + j]) {
                    shared.insert(box->indices()[3 * a + k]);
                }
            }
        }
        if (shared.size() == 1) {
            b = f;
            break;
        }
    }
    ASSERT_GE(b, 0);
    Checked c;
    runCheck(c, repairtest::removeFaces(*box, {a, b}));
    ASSERT_EQ(c.check.holes.size(), 2u);
    for (const bvmesh::hole_t& hole : c.check.holes) {
        EXPECT_EQ(hole.vertexIds.size(), 3u);
        EXPECT_EQ(std::count(hole.vertexIds.begin(), hole.vertexIds.end(), centre), 1);
    }
}

TEST(CheckLevels, CrackIsAStitchHole)
{
    // The top side has a vertex in the middle of its front edge that the
    // front side lacks.
    MeshPtr cube = repairtest::makeCube();
    std::vector<Vector3> v = cube->vertices();
    v.push_back(Vector3(0.5f, 0.0f, 1.0f));
    const std::vector<uint32_t>& idx = cube->indices();
    // Replace top (4,5,7),(4,7,6) by a fan through the new vertex 8.
    std::vector<uint32_t> out;
    for (std::size_t i = 0; i < idx.size(); i += 3) {
        const bool top = v[idx[i]].z == 1.0f && v[idx[i + 1]].z == 1.0f && v[idx[i + 2]].z == 1.0f;
        if (!top) {
            out.insert(out.end(), idx.begin() + static_cast<long>(i), idx.begin() + static_cast<long>(i) + 3);
        }
    }
    out.insert(out.end(), {4, 8, 6, 8, 7, 6, 8, 5, 7});
    Checked c;
    runCheck(c, repairtest::makeMesh(v, out));
    ASSERT_EQ(c.check.holes.size(), 1u);
    EXPECT_EQ(c.check.holes[0].type, 2);
    EXPECT_EQ(c.check.holes[0].vertexIds.size(), 3u);
    const bvrepair::ModelRepairImpl& impl = c.model.impl();
    ASSERT_EQ(impl.m_stitchHoles.size(), 1u);
    EXPECT_EQ(impl.m_stitchHoles[0].innerVertices, std::vector<int>{8});
    EXPECT_GE(impl.m_stitchHoles[0].edgeId, 0);
    EXPECT_EQ(c.check.errLevel, 1u);
}

TEST(CheckShells, SeparateAndEdgeSharingCubesAreSeveralShells)
{
    struct Case {
        const char* name;
        MeshPtr mesh;
        std::size_t nonManifold;
    };
    MeshPtr cube = repairtest::makeCube();
    auto twoCubes = [&](const Vector3& offset) {
        std::vector<Vector3> v = cube->vertices();
        std::vector<uint32_t> idx = cube->indices();
        for (const Vector3& p : cube->vertices()) {
            v.push_back(p + offset);
        }
        for (uint32_t i : cube->indices()) {
            idx.push_back(i + 8);
        }
        return repairtest::makeMesh(v, idx);
    };
    // Faces of different shells are never tested against each other.
    const Case cases[] = {
        {"apart", twoCubes(Vector3(3, 0, 0)), 0},
        {"interpenetrating", twoCubes(Vector3(0.5f, 0.3f, 0.2f)), 0},
        {"sharing an edge", repairtest::twoCubesSharingEdge(), 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Checked c;
        runCheck(c, k.mesh);
        EXPECT_EQ(c.check.errLevel, 1u);
        EXPECT_EQ(c.check.errEdgeNum, 0);
        EXPECT_EQ(c.check.shells.size(), 2u);
        EXPECT_EQ(c.model.impl().m_nonManifoldEdges.size(), k.nonManifold);
        EXPECT_TRUE(c.check.holes.empty());
        EXPECT_TRUE(c.check.intersectFaces.empty());
    }
}

TEST(CheckShells, SmallShellsAreNoise)
{
    MeshPtr box = repairtest::makeGridBox(4);
    // A stray triangle and a stray open pair of triangles.
    std::vector<Vector3> v = box->vertices();
    std::vector<uint32_t> idx = box->indices();
    const uint32_t base = static_cast<uint32_t>(v.size());
    for (const Vector3& p : {Vector3(5, 5, 5), Vector3(5.1f, 5, 5), Vector3(5, 5.1f, 5), Vector3(-3, 0, 0),
                             Vector3(-3, 1, 0), Vector3(-3, 0, 1), Vector3(-3, 1, 1)}) {
        v.push_back(p);
    }
    idx.insert(idx.end(), {base, base + 1, base + 2, base + 3, base + 4, base + 5, base + 4, base + 6, base + 5});
    MeshPtr noisy = repairtest::makeMesh(v, idx);
    Checked c;
    runCheck(c, noisy);
    ASSERT_EQ(c.check.shells.size(), 3u);
    EXPECT_FALSE(c.check.shells[0].isNoise);
    EXPECT_EQ(c.check.shells[0].faceNum, 192);
    int noise = 0;
    for (const bvmesh::shell_t& shell : c.check.shells) {
        noise += shell.isNoise ? 1 : 0;
    }
    EXPECT_EQ(noise, 2);
}

// Whether a shell is noise does not depend on the units of the file: the
// same model from a micrometre to a metre across keeps its solid and loses
// its loose triangles. A solid alone, or turned inside out, is never noise
// of itself; beside a real solid a speck still is.
TEST(CheckShells, NoiseIsJudgedByTheModelsOwnSize)
{
    const double volume = 4.0 / 3.0 * 125.0;  // radius 5
    for (float scale : {1e-3f, 1e-2f, 1e-1f, 1.0f, 1e1f, 1e2f, 1e3f}) {
        SCOPED_TRACE(scale);
        Checked c;
        runCheck(c, repairtest::makeOctahedron(5.0f * scale, Vector3(), 5));
        ASSERT_EQ(c.check.shells.size(), 6u);
        for (const bvmesh::shell_t& shell : c.check.shells) {
            if (shell.faceNum == 8) {
                EXPECT_TRUE(shell.isClosed);
                EXPECT_NEAR(shell.volume, volume * scale * scale * scale, 1e-4 * volume * scale * scale * scale);
                EXPECT_FALSE(shell.isNoise);
            } else {
                EXPECT_EQ(shell.faceNum, 1);
                // Metres away from the origin the volume of a flat triangle
                // is float rounding, which can pass the open-shell limit; a
                // single face goes in the repair whatever its mark.
                if (scale <= 1.0f) {
                    EXPECT_TRUE(shell.isNoise);
                }
            }
        }
    }

    struct Case {
        const char* what;
        MeshPtr mesh;
        std::vector<bool> noise;  // by shell, largest first
    };
    MeshPtr speck = repairtest::makeOctahedron(0.1f, Vector3(20, 20, 20));  // 0.0013 mm^3
    MeshPtr inward = repairtest::flipFaces(*repairtest::makeOctahedron(0.005f), {0, 1, 2, 3, 4, 5, 6, 7});
    std::vector<Vector3> v = repairtest::makeCube(10.0f)->vertices();
    std::vector<uint32_t> idx = repairtest::makeCube(10.0f)->indices();
    for (uint32_t i : speck->indices()) {
        idx.push_back(i + 8);
    }
    v.insert(v.end(), speck->vertices().begin(), speck->vertices().end());
    MeshPtr open = repairtest::removeFaces(*repairtest::makeGridBox(4, 10.0f), {0, 1});
    std::vector<Vector3> ov = open->vertices();
    std::vector<uint32_t> oidx = open->indices();
    for (uint32_t i : speck->indices()) {
        oidx.push_back(i + static_cast<uint32_t>(open->vertices().size()));
    }
    ov.insert(ov.end(), speck->vertices().begin(), speck->vertices().end());
    const Case cases[] = {
        {"a speck alone", speck, {false}},
        {"a speck beside an open box", repairtest::makeMesh(ov, oidx), {false, true}},
        {"an inside-out octahedron in metres", inward, {false}},
        {"a speck beside a 10 mm cube", repairtest::makeMesh(v, idx), {false, true}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Checked c;
        runCheck(c, k.mesh);
        ASSERT_EQ(c.check.shells.size(), k.noise.size());
        for (std::size_t i = 0; i < k.noise.size(); ++i) {
            EXPECT_EQ(c.check.shells[i].isNoise, k.noise[i]) << "shell " << i;
        }
    }
}

TEST(CheckNormals, FlippedSphereCapIsOneReversedGroup)
{
    MeshPtr sphere = repairtest::makeSphere(24, 12);
    // The cap: every triangle whose corners all lie above z = 0.7.
    std::vector<int> cap;
    for (std::size_t f = 0; f < sphere->faceCount(); ++f) {
        Vector3 a, b, cc;
        sphere->getTriangle(f, a, b, cc);
        if (a.z > 0.7f && b.z > 0.7f && cc.z > 0.7f) {
            cap.push_back(static_cast<int>(f));
        }
    }
    ASSERT_GT(cap.size(), 10u);
    Checked c;
    runCheck(c, repairtest::flipFaces(*sphere, cap));
    EXPECT_EQ(c.check.errLevel, 1u);
    ASSERT_EQ(c.check.antiNormalFaces.size(), 1u);
    EXPECT_TRUE(sameSet(c.check.antiNormalFaces[0], cap));
}

TEST(CheckNormals, SharpRimIsNotReversed)
{
    // Faces on either side of the rim meet at about 17 degrees, their
    // normals about 163 degrees apart; the winding agrees, so nothing is
    // reversed.
    Checked c;
    runCheck(c, repairtest::makeBicone(32, 10.0f, 1.6f, 1.4f));
    EXPECT_TRUE(c.check.antiNormalFaces.empty());
    EXPECT_EQ(c.check.errLevel, 0u);
}

TEST(CheckIntersections, PushedThroughVertexIsSevere)
{
    MeshPtr box = repairtest::makeGridBox(4);
    const uint32_t v = repairtest::nearestVertex(*box, Vector3(0.5f, 0.5f, 1.0f));
    Checked c;
    runCheck(c, repairtest::moveVertex(*box, v, Vector3(0.5f, 0.5f, -0.2f)));
    EXPECT_EQ(c.check.errLevel, 2u);
    ASSERT_EQ(c.check.intersectFaces.size(), c.check.shells.size());
    ASSERT_FALSE(c.check.intersectFaces[0].empty());
    // Every fan face of the pushed vertex cuts the bottom side.
    int fan = 0;
    for (const bvmesh::intersectface_t& entry : c.check.intersectFaces[0]) {
        const uint32_t* t = &box->indices()[3 * entry.faceId];
        if (t[0] == v || t[1] == v || t[2] == v) {
            ++fan;
            EXPECT_FALSE(entry.faces.empty());
        }
    }
    EXPECT_EQ(fan, 6);
}

TEST(CheckIntersections, VerdictDoesNotDependOnFaceOrder)
{
    // Faces a and b lie flat at z = 0, share only o and overlap: b's far side
    // crosses a, a's far side lies outside b. Two faces up to t join them
    // into one shell. The pair test looks at the far side of its first face
    // only, so the verdict on a would follow the order of the faces; a mesh
    // written back and bound again has its faces in another order and must
    // be judged the same.
    const std::vector<Vector3> points = {Vector3(0, 0, 0), Vector3(4, 0, 0), Vector3(4, 1, 0), Vector3(2, -1, 0),
                                         Vector3(2, 3, 0), Vector3(1, 1, 5)};
    const uint32_t a[] = {0, 1, 2}, b[] = {0, 3, 4}, up[] = {0, 2, 5}, down[] = {0, 5, 3};
    auto intersecting = [&](std::initializer_list<const uint32_t*> order) {
        std::vector<uint32_t> idx;
        for (const uint32_t* f : order) {
            idx.insert(idx.end(), f, f + 3);
        }
        Checked c;
        runCheck(c, repairtest::makeMesh(points, idx));
        EXPECT_EQ(c.check.shells.size(), 1u);
        std::set<std::vector<uint32_t>> faces;  // by corners, whatever their slot
        for (const std::vector<bvmesh::intersectface_t>& shell : c.check.intersectFaces) {
            for (const bvmesh::intersectface_t& entry : shell) {
                const auto first = idx.begin() + 3 * entry.faceId;
                faces.insert(std::vector<uint32_t>(first, first + 3));
            }
        }
        return faces;
    };
    const auto aFirst = intersecting({a, up, b, down});
    const auto bFirst = intersecting({b, up, a, down});
    EXPECT_EQ(aFirst, bFirst);
    EXPECT_EQ(aFirst.count(std::vector<uint32_t>(a, a + 3)), 1u);
}

TEST(CheckRecord, ReusedRecordHoldsOnlyTheLastCheck)
{
    // A stray triangle is isolated in the first check; once removed it is a
    // removed face in every later check, listed once.
    MeshPtr mesh = repairtest::cubeWithStrayTriangle();
    bvrepair::RepairModel model;
    ASSERT_TRUE(model.setMeshPtr(mesh, true));
    bvmesh::meshCheck_t check;
    EXPECT_TRUE(model.checkModel(check, 0, nullptr, nullptr));
    EXPECT_EQ(check.isolateFaces, std::vector<int>{12});
    EXPECT_TRUE(check.deleteFaces.empty());
    ASSERT_TRUE(model.repairShells(nullptr, nullptr));
    for (int round = 0; round < 2; ++round) {
        EXPECT_FALSE(model.checkModel(check, 0, nullptr, nullptr));
        EXPECT_TRUE(check.isolateFaces.empty());
        EXPECT_EQ(check.deleteFaces, std::vector<int>{12});
        EXPECT_EQ(check.shells.size(), 1u);
    }
}

// What a check found, in numbers that a stale list left from an earlier
// binding would change.
struct CheckSummary {
    unsigned errLevel;
    int errEdges;
    int faces;
    std::size_t shells;
    std::size_t holes;
    std::size_t reversedGroups;
    std::size_t overlaps;
    std::size_t intersectGroups;
    std::vector<int> deleted;
    bool operator==(const CheckSummary& o) const
    {
        return errLevel == o.errLevel && errEdges == o.errEdges && faces == o.faces && shells == o.shells &&
               holes == o.holes && reversedGroups == o.reversedGroups && overlaps == o.overlaps &&
               intersectGroups == o.intersectGroups && deleted == o.deleted;
    }
};

CheckSummary summaryOf(const bvmesh::meshCheck_t& c)
{
    std::size_t groups = 0;
    for (const auto& list : c.intersectFaces) {
        groups += list.empty() ? 0 : 1;
    }
    return CheckSummary{static_cast<unsigned>(c.errLevel), c.errEdgeNum, c.faceNum, c.shells.size(), c.holes.size(),
                        c.antiNormalFaces.size(), c.overlapFaces.size(), groups, c.deleteFaces};
}

TEST(CheckRecord, FreshCheckOnAUsedModelAgreesWithANewModel)
{
    // The fresh check rebinds a model that has held a larger mesh and been
    // repaired, reusing its storage: what it finds, and what a later check
    // of the same binding finds, must be what a new model finds.
    const std::vector<MeshPtr> meshes = {
        repairtest::makeCube(),           repairtest::cubeMissingSide(),
        repairtest::boxWithFlippedFace(), repairtest::boxWithStrayTriangles(),
        repairtest::boxWithDuplicatedFace(true), repairtest::cubeWithCrack(),
        repairtest::boxWithPushedVertex(), repairtest::twoCubesSharingEdge(),
    };
    for (std::size_t m = 0; m < meshes.size(); ++m) {
        SCOPED_TRACE(m);
        const bvmesh::Mesh& mesh = *meshes[m];
        const bvmesh::Mesh before = mesh;

        Checked fresh;
        runCheck(fresh, std::make_shared<bvmesh::Mesh>(mesh));

        bvrepair::RepairModel used;
        ASSERT_TRUE(used.setMeshPtr(repairtest::boxWithPushedVertex(), true));
        bvmesh::meshCheck_t scratch;
        used.checkModel(scratch, 0, nullptr, nullptr);
        used.repairAuto(bvmesh::HOLEFIX_SMALL, 0.0025f, 1, nullptr, nullptr);
        EXPECT_EQ(used.freshCheckFindsErrors(mesh), fresh.hasErrors);
        bvmesh::meshCheck_t again;
        EXPECT_EQ(used.checkModel(again, 0, nullptr, nullptr), fresh.hasErrors);
        EXPECT_TRUE(summaryOf(again) == summaryOf(fresh.check));

        // The mesh checked is a copy: the one passed keeps its lists.
        EXPECT_EQ(mesh.vertices(), before.vertices());
        EXPECT_EQ(mesh.indices(), before.indices());
        EXPECT_EQ(mesh.faceFlags(), before.faceFlags());
        EXPECT_EQ(mesh.shellIds(), before.shellIds());
    }
}

TEST(CheckRecord, PartnersOfRemovedFacesAreNotReportedAgain)
{
    // A top vertex slid sideways in its plane: its fan folds over the
    // neighbouring faces, which then overlap and cross each other.
    MeshPtr box = repairtest::makeGridBox(4);
    const uint32_t v = repairtest::nearestVertex(*box, Vector3(0.5f, 0.5f, 1.0f));
    bvrepair::RepairModel model;
    ASSERT_TRUE(model.setMeshPtr(repairtest::moveVertex(*box, v, Vector3(0.93f, 0.6f, 1.0f)), true));
    bvrepair::ModelRepairImpl& impl = model.impl();
    bvmesh::meshCheck_t check;
    EXPECT_TRUE(model.checkModel(check, 0, nullptr, nullptr));
    ASSERT_FALSE(check.overlapFaces.empty());
    impl.fixIntersectFace(false, nullptr, nullptr);
    EXPECT_TRUE(model.checkModel(check, 0, nullptr, nullptr));
    for (const bvrepair::Face& face : impl.m_repairMesh.m_faces) {
        for (int partner : face.m_intersectFaces) {
            EXPECT_FALSE(impl.m_repairMesh.m_faces[static_cast<std::size_t>(partner)].isRemoved());
        }
        for (unsigned partner : face.m_overlapFaces) {
            EXPECT_FALSE(impl.m_repairMesh.m_faces[partner].isRemoved());
        }
    }
    for (int f : check.overlapFaces) {
        EXPECT_FALSE(impl.m_repairMesh.m_faces[static_cast<std::size_t>(f)].isRemoved());
    }
}

TEST(CheckProgress, FixedPercentagesPerKind)
{
    MeshPtr cube = repairtest::makeCube();
    EXPECT_EQ(progressOf(cube, 0), (std::vector<int>{20, 25, 30, 50, 60, 70, 80, 90, 95}));
    EXPECT_EQ(progressOf(cube, 1), (std::vector<int>{55, 60, 65, 70, 75, 80, 85, 90, 95}));
    EXPECT_EQ(progressOf(cube, 2), (std::vector<int>{4, 6, 8, 10, 12, 14, 16, 18, 20}));
    EXPECT_TRUE(progressOf(cube, 3).empty());
}

TEST(CheckRecord, UnboundModelLeavesRecordUntouched)
{
    bvrepair::RepairModel model;
    bvmesh::meshCheck_t check;
    check.errLevel = 7;
    check.errEdgeNum = 5;
    EXPECT_FALSE(model.checkModel(check, 0, nullptr, nullptr));
    EXPECT_EQ(check.errLevel, 7u);
    EXPECT_EQ(check.errEdgeNum, 5);
}
