// The hole check reads the edges' faces from the build's compact list while
// no face has changed since the build: the loops it finds are those the
// edge records give.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ModelRepairImpl.h"
#include "bvrepair/RepairModel.h"
#include "support/RepairFixtures.h"
#include "support/SoundShapes.h"

using namespace repairtest;

namespace {

struct Found {
    std::vector<bvmesh::hole_t> holes;
    std::vector<bvrepair::stitch_hole_t> stitches;
    std::vector<bool> closed;  // per shell
};

Found holesOf(bvrepair::ModelRepairImpl& impl)
{
    impl.checkHoles();
    Found found{impl.m_holes, impl.m_stitchHoles, {}};
    for (const bvmesh::shell_t& shell : impl.m_shells) {
        found.closed.push_back(shell.isClosed);
    }
    return found;
}

void expectSameHoles(const Found& a, const Found& b)
{
    ASSERT_EQ(a.holes.size(), b.holes.size());
    for (std::size_t h = 0; h < a.holes.size(); ++h) {
        EXPECT_EQ(a.holes[h].shellId, b.holes[h].shellId) << "hole " << h;
        EXPECT_EQ(a.holes[h].type, b.holes[h].type) << "hole " << h;
        EXPECT_EQ(a.holes[h].vertexIds, b.holes[h].vertexIds) << "hole " << h;
    }
    ASSERT_EQ(a.stitches.size(), b.stitches.size());
    for (std::size_t s = 0; s < a.stitches.size(); ++s) {
        EXPECT_EQ(a.stitches[s].edgeId, b.stitches[s].edgeId);
        EXPECT_EQ(a.stitches[s].innerVertices, b.stitches[s].innerVertices);
    }
    EXPECT_EQ(a.closed, b.closed);
}

struct Source {
    const char* name;
    MeshPtr (*make)();
};

void PrintTo(const Source& source, std::ostream* os) { *os << source.name; }

class HoleEdges : public ::testing::TestWithParam<Source> {};

}  // namespace

// After every check of the scene's rounds, and after every refresh before a
// fill (the rounds' own calls), the hole check from the compact list and
// from the edge records find the same loops, types and stitches.
TEST_P(HoleEdges, CompactListGivesTheRecordsLoops)
{
    const MeshPtr source = GetParam().make();
    if (!source || source->faceCount() == 0) {
        GTEST_SKIP() << "the shared models are not beside the source tree";
    }
    auto mesh = std::make_shared<bvmesh::Mesh>(*source);
    bvrepair::RepairModel model;
    bvrepair::ModelRepairImpl& impl = model.impl();
    // The library's own messages are kept off the test's output.
    auto quietly = [](auto call) {
        testing::internal::CaptureStdout();
        const auto result = call();
        testing::internal::GetCapturedStdout();
        return result;
    };
    ASSERT_TRUE(quietly([&] { return model.setMeshPtr(mesh, true); }));
    int compared = 0;
    for (int round = 0; round < 3; ++round) {
        bvmesh::meshCheck_t check;
        const bool errors = quietly([&] { return model.checkModel(check, 0, nullptr, nullptr); });
        for (bool afterFill : {false, true}) {
            if (afterFill && !quietly([&] { return impl.refreshTopologyForFill(); })) {
                continue;
            }
            if (!impl.m_repairMesh.edgeFacesAsBuilt()) {
                continue;  // a face changed since the build: the records are read anyway
            }
            const Found compact = quietly([&] { return holesOf(impl); });
            impl.m_repairMesh.noteEdgeFacesChanged();
            const Found records = quietly([&] { return holesOf(impl); });
            SCOPED_TRACE("round " + std::to_string(round) + (afterFill ? ", refreshed" : ""));
            expectSameHoles(compact, records);
            ++compared;
        }
        if (!errors) {
            break;
        }
        quietly([&] { return model.repairAuto(bvmesh::HOLEFIX_SMALL, 0.0025f, 1, nullptr, nullptr); });
    }
    EXPECT_GT(compared, 0);
}

namespace {

MeshPtr beastScan() { return loadScan("beast.obj"); }
MeshPtr foldedFin() { return cubeWithFoldedFin(); }
MeshPtr sharedEdge() { return twoCubesSharingEdge(); }
MeshPtr missingSide() { return cubeMissingSide(); }
MeshPtr pushedVertex() { return boxWithPushedVertex(); }
MeshPtr crack() { return cubeWithCrack(); }
// A cube without its top, with a patch of two faces folded down flat onto
// the front side across the rim edge from (0, 0, 1) to (1, 0, 1): that edge
// has two faces, of two shells.
MeshPtr foldedPatch()
{
    const Vector3 x(0.5f, 0.0f, 0.8f);
    const Vector3 y(0.2f, 0.0f, 0.7f);
    return appendTriangles(*cubeMissingSide(),
                           {Vector3(0, 0, 1), Vector3(1, 0, 1), x, Vector3(0, 0, 1), x, y});
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(RepairHoleCheck, HoleEdges,
                         ::testing::Values(Source{"beast", beastScan}, Source{"folded_fin", foldedFin},
                                           Source{"two_cubes_on_an_edge", sharedEdge},
                                           Source{"missing_side", missingSide},
                                           Source{"pushed_vertex", pushedVertex}, Source{"crack", crack},
                                           Source{"folded_patch", foldedPatch}),
                         [](const auto& info) { return std::string(info.param.name); });
