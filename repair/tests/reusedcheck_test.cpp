// The checks after a repair round take over what the last check worked out
// wherever the round cannot have changed the answer (the shells' and the
// windings' pairing of the faces' sides away from the faces it removed or
// added, the verdicts on pairs of faces it left as they were). Every round must find exactly what
// a check working everything out afresh finds, on any number of processors.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ModelRepairImpl.h"
#include "bvmesh/Cpus.h"
#include "bvrepair/RepairModel.h"
#include "support/CheckRecords.h"
#include "support/CrowdedMeshes.h"
#include "support/Processors.h"
#include "support/RepairFixtures.h"
#include "support/SoundShapes.h"

using repairtest::MeshPtr;
using repairtest::onProcessors;

namespace {

struct Source {
    const char* name;
    MeshPtr (*make)();
    bool insideOut;
    bool reuses;  // a later check takes over work of the one before
};

void PrintTo(const Source& source, std::ostream* os) { *os << source.name; }

MeshPtr bunny() { return repairtest::loadScan("stanford-bunny.obj"); }
MeshPtr beetle() { return repairtest::loadScan("beetle-alt.obj"); }
// Crossing faces every round: the pair search after a round keeps the
// verdicts on pairs of faces the round left alone.
MeshPtr beast() { return repairtest::loadScan("beast.obj"); }
// A fan-capped cone with a hole beside the base's centre and three side
// faces turned.
MeshPtr coneWithHole()
{
    const MeshPtr cone = repairtest::makeFanCone(3000);
    return repairtest::removeFaces(*repairtest::flipFaces(*cone, {1000, 1002, 1004}), {2 * 20 + 1, 2 * 21 + 1});
}
// A sphere with a patch of turned faces on one side and a hole on the
// other: a round turns the patch far from the faces it adds.
MeshPtr sphereWithTurnedPatch()
{
    // 48 slices of 46 faces: two cap faces, then two per band.
    const MeshPtr sphere = repairtest::makeSphere(48, 24);
    const MeshPtr turned = repairtest::flipFaces(*sphere, {10 * 46 + 20, 10 * 46 + 21, 10 * 46 + 22, 10 * 46 + 23});
    return repairtest::removeFaces(*turned, {34 * 46 + 10, 34 * 46 + 11});
}
// Faces on a few vertices: crowded edges everywhere, shells split and
// joined as the rounds take faces away.
MeshPtr crowdedSoup() { return repairtest::randomOnFewVertices(6000, 400); }
// Every corner its own, half of them moved by rounding errors.
MeshPtr coneSoup() { return repairtest::jitteredSoup(*repairtest::makeFanCone(2000), 0.5, 1e-7, 7u); }

MeshPtr insideOut(const bvmesh::Mesh& mesh)
{
    std::vector<int> all(mesh.faceCount());
    for (std::size_t f = 0; f < all.size(); ++f) {
        all[f] = static_cast<int>(f);
    }
    return repairtest::flipFaces(mesh, all);
}


class ReusedCheckWork : public ::testing::TestWithParam<Source> {};

}  // namespace

// The scene's rounds (check and repair up to three times, a last check, the
// compacted write-back) on a model whose checks take over the last check's
// work, on one processor, two and all, and on a model whose every check and
// topology build starts from nothing: every check record, the marks the
// checks leave in the mesh and the written mesh are the same.
TEST_P(ReusedCheckWork, EveryRoundFindsWhatAFreshCheckFinds)
{
    MeshPtr source = GetParam().make();
    if (!source || source->faceCount() == 0) {
        GTEST_SKIP() << "the shared models are not beside the source tree";
    }
    if (GetParam().insideOut) {
        source = insideOut(*source);
    }
    const std::vector<int> cpus = bvmesh::allowedCpus();
    ASSERT_FALSE(cpus.empty());
    std::size_t shellPairings = 0;
    std::size_t windingPairings = 0;
    std::size_t pairSearches = 0;
    for (std::size_t take : repairtest::processorCounts(cpus)) {
        SCOPED_TRACE("processors " + std::to_string(take));
        auto reusedMesh = std::make_shared<bvmesh::Mesh>(*source);
        auto freshMesh = std::make_shared<bvmesh::Mesh>(*source);
        bvrepair::RepairModel reused;
        bvrepair::RepairModel fresh;
        testing::internal::CaptureStdout();
        ASSERT_TRUE(reused.setMeshPtr(reusedMesh, true));
        ASSERT_TRUE(fresh.setMeshPtr(freshMesh, true));
        bvrepair::ModelRepairImpl& impl = fresh.impl();
        impl.setReusesCheckWork(false);
        impl.m_repairMesh.setUpdatesBuilds(false);
        testing::internal::GetCapturedStdout();
        for (int round = 0; round < 4; ++round) {
            SCOPED_TRACE("check " + std::to_string(round));
            bvmesh::meshCheck_t a;
            bvmesh::meshCheck_t b;
            bool errorsA = false;
            testing::internal::CaptureStdout();
            onProcessors(cpus, take, [&] { errorsA = reused.checkModel(a, 0, nullptr, nullptr); });
            impl.forgetKeptCheck();
            impl.m_searchedFaces.clear();
            const bool errorsB = fresh.checkModel(b, 0, nullptr, nullptr);
            testing::internal::GetCapturedStdout();
            EXPECT_EQ(errorsA, errorsB);
            repairtest::expectSameCheck(a, b);
            repairtest::expectSameMesh(*reusedMesh, *freshMesh);
            if (!errorsA || round == 3) {
                break;
            }
            testing::internal::CaptureStdout();
            onProcessors(cpus, take,
                         [&] { reused.repairAuto(bvmesh::HOLEFIX_SMALL, 0.0025f, 1, nullptr, nullptr); });
            impl.forgetKeptCheck();
            impl.m_searchedFaces.clear();
            fresh.repairAuto(bvmesh::HOLEFIX_SMALL, 0.0025f, 1, nullptr, nullptr);
            testing::internal::GetCapturedStdout();
        }
        testing::internal::CaptureStdout();
        const bool writtenA = reused.updateRepairMeshData();
        const bool writtenB = fresh.updateRepairMeshData();
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(writtenA, writtenB);
        repairtest::expectSameMesh(*reusedMesh, *freshMesh);
        EXPECT_EQ(impl.m_shellPairingsReused, 0u);
        EXPECT_EQ(impl.m_windingPairingsReused, 0u);
        EXPECT_EQ(impl.m_searchesSinceLast, 0u);
        shellPairings += reused.impl().m_shellPairingsReused;
        windingPairings += reused.impl().m_windingPairingsReused;
        pairSearches += reused.impl().m_searchesSinceLast;
    }
    std::printf("%zu shell and %zu winding pairings and %zu pair searches took over the last one's\n", shellPairings,
                windingPairings, pairSearches);
    if (GetParam().reuses) {
        EXPECT_GT(shellPairings, 0u);
        EXPECT_GT(windingPairings, 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Rounds, ReusedCheckWork,
                         ::testing::Values(Source{"bunny", bunny, false, true},
                                           Source{"bunny_insideOut", bunny, true, true},
                                           Source{"beetle_alt", beetle, false, true},
                                           Source{"beetle_alt_insideOut", beetle, true, true},
                                           Source{"beast", beast, false, true},
                                           Source{"beast_insideOut", beast, true, true},
                                           Source{"cone_with_hole", coneWithHole, false, true},
                                           Source{"cone_with_hole_insideOut", coneWithHole, true, true},
                                           Source{"sphere_turned_patch", sphereWithTurnedPatch, false, true},
                                           Source{"sphere_turned_patch_insideOut", sphereWithTurnedPatch, true, true},
                                           Source{"crowded_soup", crowdedSoup, false, true},
                                           Source{"crowded_soup_insideOut", crowdedSoup, true, true},
                                           Source{"cone_soup", coneSoup, false, false},
                                           Source{"cone_soup_insideOut", coneSoup, true, false}),
                         [](const auto& info) { return std::string(info.param.name); });
