// The intersection check after a repair round tests only the pairs with a
// face the round changed and keeps the other verdicts: its findings must be
// those of a whole search of the same faces.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "ModelRepairImpl.h"
#include "support/RepairFixtures.h"
#include "support/SoundShapes.h"

using repairtest::MeshPtr;

namespace {

struct Findings {
    unsigned errLevel = 0;
    std::map<int, std::set<int>> partners;  // per intersecting face
    std::set<int> overlapping;
    int errEdges = 0;
};

Findings findingsOf(const bvmesh::meshCheck_t& check)
{
    Findings out;
    out.errLevel = check.errLevel;
    out.errEdges = check.errEdgeNum;
    for (const std::vector<bvmesh::intersectface_t>& shell : check.intersectFaces) {
        for (const bvmesh::intersectface_t& entry : shell) {
            out.partners[entry.faceId].insert(entry.faces.begin(), entry.faces.end());
        }
    }
    out.overlapping.insert(check.overlapFaces.begin(), check.overlapFaces.end());
    return out;
}

// Three rounds of check, intersection removal and hole filling; with
// `whole`, every check forgets what the one before it searched.
std::vector<Findings> rounds(const MeshPtr& source, bool whole, std::size_t& sinceLast)
{
    bvrepair::ModelRepairImpl impl;
    EXPECT_TRUE(impl.setMeshPtr(std::make_shared<bvmesh::Mesh>(*source), true));
    std::vector<Findings> out;
    for (int round = 0; round < 3; ++round) {
        if (whole) {
            impl.m_searchedFaces.clear();
        }
        bvmesh::meshCheck_t check;
        impl.checkModel(check, 0, nullptr, nullptr);
        out.push_back(findingsOf(check));
        impl.fixIntersectFace(true, nullptr, nullptr);
        impl.fixAllHole(bvmesh::HOLEFIX_SMALL, nullptr, nullptr);
    }
    sinceLast = impl.m_searchesSinceLast;
    return out;
}

struct Source {
    const char* name;
    MeshPtr (*make)();
};

class IntersectSearchSinceLast : public ::testing::TestWithParam<Source> {};

}  // namespace

TEST_P(IntersectSearchSinceLast, FindsWhatAWholeSearchFinds)
{
    const MeshPtr mesh = GetParam().make();
    if (!mesh || mesh->faceCount() == 0) {
        GTEST_SKIP() << "the shared models are not beside the source tree";
    }
    std::size_t sinceLast = 0, none = 0;
    const std::vector<Findings> kept = rounds(mesh, false, sinceLast);
    const std::vector<Findings> whole = rounds(mesh, true, none);
    EXPECT_EQ(none, 0u);
    EXPECT_GE(sinceLast, 1u);  // a later round took the short way
    ASSERT_EQ(kept.size(), whole.size());
    for (std::size_t r = 0; r < kept.size(); ++r) {
        SCOPED_TRACE("check " + std::to_string(r));
        EXPECT_EQ(kept[r].errLevel, whole[r].errLevel);
        EXPECT_EQ(kept[r].errEdges, whole[r].errEdges);
        EXPECT_EQ(kept[r].partners, whole[r].partners);
        EXPECT_EQ(kept[r].overlapping, whole[r].overlapping);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Meshes, IntersectSearchSinceLast,
    ::testing::Values(Source{"pushed_vertex_box", [] { return repairtest::boxWithPushedVertex(); }},
                      Source{"bunny", [] { return repairtest::loadScan("stanford-bunny.obj"); }},
                      Source{"beetle_alt", [] { return repairtest::loadScan("beetle-alt.obj"); }},
                      Source{"ogre", [] { return repairtest::loadScan("ogre.obj"); }}),
    [](const ::testing::TestParamInfo<Source>& info) { return std::string(info.param.name); });

TEST(IntersectSearchSinceLast, ABindingAnewFindsWhatAFreshModelFinds)
{
    // The same scan less its last faces, bound to a model that checked the
    // whole scan: its faces are those the last search saw, so the short way
    // is taken, and the pairs with a face beyond the new list are dropped.
    const MeshPtr scan = repairtest::loadScan("beast.obj");
    if (!scan || scan->faceCount() == 0) {
        GTEST_SKIP() << "the shared models are not beside the source tree";
    }
    const std::size_t kept = scan->faceCount() - 2000;
    std::vector<int> last;
    for (std::size_t f = kept; f < scan->faceCount(); ++f) {
        last.push_back(static_cast<int>(f));
    }
    const MeshPtr shorter = repairtest::removeFaces(*scan, last);
    bvrepair::ModelRepairImpl used;
    bvmesh::meshCheck_t first;
    ASSERT_TRUE(used.setMeshPtr(std::make_shared<bvmesh::Mesh>(*scan), true));
    used.checkModel(first, 0, nullptr, nullptr);
    ASSERT_FALSE(findingsOf(first).partners.empty());
    const std::vector<bvrepair::ModelRepairImpl::IntersectSearch::Pair> before = used.m_searchedPairs;
    bvmesh::meshCheck_t again;
    ASSERT_TRUE(used.setMeshPtr(std::make_shared<bvmesh::Mesh>(*shorter), true));
    const std::size_t faces = used.m_repairMesh.m_faces.size();
    EXPECT_TRUE(std::any_of(before.begin(), before.end(), [faces](const auto& pair) { return pair.other >= faces; }));
    used.checkModel(again, 0, nullptr, nullptr);
    EXPECT_EQ(used.m_searchesSinceLast, 1u);

    bvrepair::ModelRepairImpl fresh;
    bvmesh::meshCheck_t check;
    ASSERT_TRUE(fresh.setMeshPtr(std::make_shared<bvmesh::Mesh>(*shorter), true));
    fresh.checkModel(check, 0, nullptr, nullptr);
    const Findings a = findingsOf(again), b = findingsOf(check);
    EXPECT_EQ(a.errLevel, b.errLevel);
    EXPECT_EQ(a.partners, b.partners);
    EXPECT_EQ(a.overlapping, b.overlapping);
}
