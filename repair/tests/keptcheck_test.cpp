// A check gives its last findings again, without working them out, when the
// faces, positions and vertex records are exactly those it saw: after a
// repair that changed nothing, or a second check with nothing between. The
// findings must be those a full check of a fresh model finds, and a mesh a
// repair did change must be checked anew.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ModelRepairImpl.h"
#include "bvrepair/RepairModel.h"
#include "support/CheckRecords.h"
#include "support/RepairFixtures.h"
#include "support/SoundShapes.h"

using bvmesh::Vector3;
using repairtest::expectSameCheck;
using repairtest::expectSameMesh;
using repairtest::MeshPtr;

namespace {

struct Scan {
    const char* file;  // a shared scan, or null for a shape made in code
    int variant;  // 0 as published, 1 upside down, 2 inside out, 3 half the corners moved
    const char* name;
    MeshPtr (*make)() = nullptr;
};

// Fan-capped shapes with defects the rounds mend beside the fans' centres,
// where many faces share one vertex.
MeshPtr cylinderWithHoleAtCentre()
{
    // Faces 4k + 2 form the bottom fan, 4k and 4k + 1 the side.
    const MeshPtr cylinder = repairtest::makeFanCylinder(3000);
    const MeshPtr flipped = repairtest::flipFaces(*cylinder, {400, 401, 404});
    return repairtest::removeFaces(*flipped, {4 * 10 + 2, 4 * 11 + 2, 4 * 12 + 2});
}

MeshPtr coneWithApexThroughBase()
{
    const MeshPtr cone = repairtest::makeFanCone(3000);
    return repairtest::moveVertex(*cone, 0, Vector3(0.5f, 0.25f, -2.0f));
}

MeshPtr coneWithHoleAtCentre()
{
    // Faces 2k are the side, 2k + 1 the base fan.
    const MeshPtr cone = repairtest::makeFanCone(3000);
    const MeshPtr flipped = repairtest::flipFaces(*cone, {1000, 1002, 1004});
    return repairtest::removeFaces(*flipped, {2 * 20 + 1, 2 * 21 + 1});
}

MeshPtr coneAsSoup() { return repairtest::jitteredSoup(*repairtest::makeFanCone(2000), 0.5, 1e-7, 7u); }

void PrintTo(const Scan& scan, std::ostream* os) { *os << scan.name; }

MeshPtr variantOf(const bvmesh::Mesh& scan, int variant)
{
    if (variant == 3) {
        return repairtest::jitteredSoup(scan, 0.5, 1e-7, 7u);
    }
    auto copy = std::make_shared<bvmesh::Mesh>(scan);
    if (variant == 1) {
        for (Vector3& p : copy->vertices()) {
            p = Vector3(p.x, -p.y, -p.z);
        }
    } else if (variant == 2) {
        std::vector<int> all(scan.faceCount());
        for (std::size_t f = 0; f < all.size(); ++f) {
            all[f] = static_cast<int>(f);
        }
        copy = repairtest::flipFaces(scan, all);
    }
    copy->generateNormal();
    copy->updateBoundingBox();
    return copy;
}

class KeptCheck : public ::testing::TestWithParam<Scan> {
protected:
    void SetUp() override
    {
        if (GetParam().make != nullptr) {
            source = variantOf(*GetParam().make(), GetParam().variant);
            return;
        }
        const MeshPtr scan = repairtest::loadScan(GetParam().file);
        if (!scan) {
            GTEST_SKIP() << "the shared models are not beside the source tree";
        }
        source = variantOf(*scan, GetParam().variant);
    }
    MeshPtr source;
};

// The scene's rounds (check, repair up to three times, a last check, the
// write-back) on one model, and on a fresh model whose every check works
// everything out again: every check record, the marks in the mesh and the
// written mesh are the same. Where a repair changed the faces or positions
// the check saw, the next check is a full one; where it changed nothing,
// the next check is given the kept findings.
TEST_P(KeptCheck, EveryRoundEqualsAFullCheckOfAFreshModel)
{
    auto keptMesh = std::make_shared<bvmesh::Mesh>(*source);
    auto fullMesh = std::make_shared<bvmesh::Mesh>(*source);
    bvrepair::RepairModel kept;
    bvrepair::RepairModel full;
    ASSERT_TRUE(kept.setMeshPtr(keptMesh, true));
    ASSERT_TRUE(full.setMeshPtr(fullMesh, true));
    bvrepair::ModelRepairImpl& impl = kept.impl();
    std::size_t idleRepairs = 0;
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE("check " + std::to_string(round));
        const bool unchanged = round > 0 && impl.topologyUnchangedSinceCheck();
        const std::size_t keptBefore = impl.m_checksKept;
        bvmesh::meshCheck_t a;
        bvmesh::meshCheck_t b;
        const bool errorsA = kept.checkModel(a, 0, nullptr, nullptr);
        full.impl().forgetKeptCheck();
        // Nor the pairs its last search found: every pair is searched anew.
        full.impl().m_searchedFaces.clear();
        const bool errorsB = full.checkModel(b, 0, nullptr, nullptr);
        EXPECT_EQ(errorsA, errorsB);
        expectSameCheck(a, b);
        expectSameMesh(*keptMesh, *fullMesh);
        // A changed mesh is never given the findings of the one before.
        EXPECT_EQ(impl.m_checksKept - keptBefore, std::size_t{unchanged ? 1u : 0u});
        idleRepairs += unchanged ? 1 : 0;
        if (!errorsA || round == 3) {
            break;
        }
        kept.repairAuto(bvmesh::HOLEFIX_SMALL, 0.0025f, 1, nullptr, nullptr);
        full.repairAuto(bvmesh::HOLEFIX_SMALL, 0.0025f, 1, nullptr, nullptr);
    }
    EXPECT_EQ(kept.updateRepairMeshData(), full.updateRepairMeshData());
    expectSameMesh(*keptMesh, *fullMesh);
    std::printf("%zu of the later checks followed a repair that changed nothing, %zu tested only the pairs with "
                "a changed face\n",
                idleRepairs, impl.m_searchesSinceLast);
}

// Two checks with nothing between: the second gives the first's findings,
// which a fresh model's check finds too; a repair step that turns faces
// makes the next check a full one, whose findings are the fresh model's.
TEST_P(KeptCheck, SecondCheckIsKeptUntilARepairChangesTheMesh)
{
    auto mesh = std::make_shared<bvmesh::Mesh>(*source);
    bvrepair::RepairModel model;
    ASSERT_TRUE(model.setMeshPtr(mesh, true));
    bvmesh::meshCheck_t first;
    bvmesh::meshCheck_t second;
    model.checkModel(first, 0, nullptr, nullptr);
    const std::size_t keptBefore = model.impl().m_checksKept;
    model.checkModel(second, 0, nullptr, nullptr);
    EXPECT_EQ(model.impl().m_checksKept, keptBefore + std::size_t{1});
    expectSameCheck(first, second);

    auto freshMesh = std::make_shared<bvmesh::Mesh>(*source);
    bvrepair::RepairModel fresh;
    ASSERT_TRUE(fresh.setMeshPtr(freshMesh, true));
    bvmesh::meshCheck_t once;
    fresh.checkModel(once, 0, nullptr, nullptr);
    expectSameCheck(second, once);
    expectSameMesh(*mesh, *freshMesh);

    // Turning the first live faces changes the mesh: checked anew, on both.
    std::vector<int> turn;
    for (std::size_t f = 0; f < mesh->faceCount() && turn.size() < 3; ++f) {
        if (!mesh->faceFlags()[f].test(bvmesh::FaceBitRemoved)) {
            turn.push_back(static_cast<int>(f));
        }
    }
    std::vector<int> sameTurn = turn;
    model.repairAntiNormals(turn);
    fresh.repairAntiNormals(sameTurn);
    bvmesh::meshCheck_t after;
    bvmesh::meshCheck_t afterFresh;
    model.checkModel(after, 0, nullptr, nullptr);
    EXPECT_EQ(model.impl().m_checksKept, keptBefore + std::size_t{1});
    fresh.impl().forgetKeptCheck();
    fresh.checkModel(afterFresh, 0, nullptr, nullptr);
    expectSameCheck(after, afterFresh);
    expectSameMesh(*mesh, *freshMesh);
    EXPECT_NE(after.antiNormalFaces, second.antiNormalFaces);
}

const Scan kScans[] = {
    {"spot.obj", 0, "spot"},
    {"spot.obj", 1, "spot_upsideDown"},
    {"spot.obj", 2, "spot_insideOut"},
    {"spot.obj", 3, "spot_halfMoved"},
    {"stanford-bunny.obj", 0, "bunny"},
    {"stanford-bunny.obj", 2, "bunny_insideOut"},
    {"stanford-bunny.obj", 3, "bunny_halfMoved"},
    {"beetle-alt.obj", 0, "beetle_alt"},
    {"beetle-alt.obj", 1, "beetle_alt_upsideDown"},
    {"beast.obj", 0, "beast"},
    {"beast.obj", 2, "beast_insideOut"},
    {"ogre.obj", 0, "ogre"},
    {"ogre.obj", 1, "ogre_upsideDown"},
    {"adis16480.stl", 0, "adis16480"},
    {"adis16480.stl", 3, "adis16480_halfMoved"},
    {nullptr, 0, "fanCylinder_holeAtCentre", cylinderWithHoleAtCentre},
    {nullptr, 2, "fanCylinder_holeAtCentre_insideOut", cylinderWithHoleAtCentre},
    {nullptr, 0, "fanCone_apexThroughBase", coneWithApexThroughBase},
    {nullptr, 1, "fanCone_apexThroughBase_upsideDown", coneWithApexThroughBase},
    {nullptr, 0, "fanCone_holeAtCentre", coneWithHoleAtCentre},
    {nullptr, 1, "fanCone_holeAtCentre_upsideDown", coneWithHoleAtCentre},
    {nullptr, 0, "fanCone_halfMoved", coneAsSoup},
};

INSTANTIATE_TEST_SUITE_P(SharedScans, KeptCheck, ::testing::ValuesIn(kScans),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
