/*
 * Exercises the working state a DataCache holds during editing: support and hole snapshots with
 * the changes made against them, unattached supports, support parameters, source and destination
 * lists, model matrices and labels. Support snapshots are taken from the models in the Scene
 * singleton, so a test fills the scene before it calls initCachedSupport or enterRenderMode. Later
 * additions and removals are weighed against that snapshot. The fixture resets the shared scene
 * before and after each test.
 */
#include <gtest/gtest.h>

#include "graph/DataCache.h"
#include "graph/MeshAttachment.h"
#include "graph/Scene.h"
#include "graph/Support.h"
#include "support/GraphFixtures.h"

using namespace graph;

namespace {

// Links both ways, since setting the parent and listing the support on the model are separate
// calls.
std::shared_ptr<Support> supportOn(const std::shared_ptr<Model>& model)
{
    auto s = std::make_shared<Support>();
    s->setParentModel(model, true);
    model->addSupport(s);
    return s;
}

class DataCacheTest : public ::testing::Test {
protected:
    void SetUp() override { graphtest::resetScene(); }
    void TearDown() override { graphtest::resetScene(); }
};

}  // namespace

TEST_F(DataCacheTest, SupportChangesAgainstTheSnapshot)
{
    auto model = graphtest::cubeModel(4.0f);
    model->translate(bvmesh::Vector3(0, 0, 3), true);
    auto cached = supportOn(model);
    Scene::instance()->addModel(model);
    DataCache cache;
    cache.initCachedSupport();
    ASSERT_EQ(cache.getSupportModelZCached().size(), 1u);
    EXPECT_NEAR(cache.getSupportModelZCached()[0], 3.0f, 1e-5f);

    auto fresh = std::make_shared<Support>();
    cache.removeCachedSupport({cached});
    cache.addCachedSupport({cached});  // back again: in neither list
    cache.addCachedSupport({fresh});
    cache.addCachedSupport({fresh});  // not in the snapshot: listed twice
    std::vector<std::shared_ptr<Support>> added, removed;
    std::map<std::shared_ptr<Model>, std::shared_ptr<SupportRaft>> rafts;
    cache.getCachedSupport(added, removed, rafts);
    EXPECT_EQ(added.size(), 2u);
    EXPECT_TRUE(removed.empty());
    EXPECT_EQ(rafts.size(), 1u);

    cache.removeCachedSupport({fresh});
    // The vectors still hold the previous answer; a size of 1 rather than 3 shows that the call
    // replaces their contents. One removal takes back one of the two listings of fresh.
    cache.getCachedSupport(added, removed, rafts);
    EXPECT_EQ(added.size(), 1u);
    EXPECT_TRUE(removed.empty());

    // A second snapshot without clearing lists every support twice.
    cache.initCachedSupport();
    EXPECT_EQ(cache.cachedSupports().size(), 2u);
    cache.clearCachedSupport();
    EXPECT_TRUE(cache.cachedSupports().empty());
    EXPECT_TRUE(cache.getSupportModelZCached().empty());
}

TEST_F(DataCacheTest, UnattachedSupportsAndParameters)
{
    DataCache cache;
    auto model = graphtest::cubeModel(1.0f);
    auto free = std::make_shared<Support>();
    auto attached = supportOn(model);
    cache.addUnattachedSupport(free);
    cache.addUnattachedSupport(free);
    // free counts once although added twice, so two supports remain; of these, attached has a
    // parent model and is the one getAttachedSupport returns.
    cache.addUnattachedSupport(attached);
    EXPECT_EQ(cache.unattachedSupports().size(), 2u);
    ASSERT_EQ(cache.getAttachedSupport().size(), 1u);
    EXPECT_EQ(cache.getAttachedSupport()[0], attached);

    EXPECT_EQ(cache.supportParam().param.structure.tipType, 2);
    EXPECT_FLOAT_EQ(cache.supportParam().param.structure.baseDiameter, 3.6f);
    SupportParam a, b;
    a.param.type = 7;
    b.param.type = 9;
    cache.setSupportParam(a);
    cache.setSupportParam(b);
    // After setting a and then b, the current parameter is b's 9 while the work parameter still
    // holds a's 7.
    EXPECT_EQ(cache.workSupportParam().param.type, 7);
    EXPECT_EQ(cache.supportParam().param.type, 9);
}

TEST_F(DataCacheTest, SourceAndDestinationModels)
{
    DataCache cache;
    auto a = graphtest::cubeModel(1.0f, "a");
    auto b = graphtest::cubeModel(1.0f, "b");
    cache.addSrcModels({b});
    cache.addDstModels({b});  // not among the scene models: only leaves the sources
    EXPECT_TRUE(cache.srcModels().empty());
    EXPECT_TRUE(cache.dstModels().empty());
    cache.setSceneModels({a});
    cache.addDstModels({a});
    EXPECT_EQ(cache.dstModels().size(), 1u);
    // a is a destination at this point. The first call makes it a source, and the repeated one
    // must take it out of the destinations without listing it as a source twice.
    cache.addSrcModels({a});
    cache.addSrcModels({a});  // already a source: leaves the destinations
    EXPECT_TRUE(cache.dstModels().empty());
    EXPECT_EQ(cache.srcModels().size(), 1u);
}

TEST_F(DataCacheTest, ModelMatricesAndLabels)
{
    DataCache cache;
    auto model = graphtest::cubeModel(1.0f);
    model->translate(bvmesh::Vector3(1, 2, 3), true);
    auto s = supportOn(model);
    cache.initModelMatrix({model});
    ASSERT_EQ(cache.modelMatrix().size(), 1u);
    // The reference points into the cache's map, so it must not be used after the next
    // initModelMatrix, which replaces the entries.
    const ModelTransform& t = cache.modelMatrix()[model];
    EXPECT_EQ(t.raftMatrix, bvmesh::Matrix4::identity);
    EXPECT_EQ(t.transformedMatrix, model->transformedMatrix());
    EXPECT_EQ(t.supportMatrices.at(s), s->transformMatrix());
    cache.initModelMatrix({});
    EXPECT_TRUE(cache.modelMatrix().empty());

    auto label = std::make_shared<FontModel>();
    cache.addFontModel(label);
    cache.addFontModel(label);
    EXPECT_EQ(cache.fontModels().size(), 1u);
}

// Snapshots end with their mode: nothing of a support or hole editing
// session stays referenced once the mode is left.
TEST_F(DataCacheTest, LeavingAModeReleasesItsSnapshot)
{
    DataCache cache;
    // Weak pointers watch without owning. The locals die with the inner block, and the model and
    // scene lists are cleared inside it, so a pointer that has not expired would point to the
    // cache, which outlives the block.
    std::weak_ptr<Support> watchSupport;
    std::weak_ptr<HoleStructure> watchHole;
    {
        auto model = graphtest::cubeModel(1.0f);
        auto s = supportOn(model);
        auto hole = std::make_shared<HoleStructure>(model, graphtest::cube(1.0f), bvmesh::Matrix4::identity);
        model->addHole(hole);
        watchSupport = s;
        watchHole = hole;
        Scene::instance()->addModel(model);
        cache.enterRenderMode(2);
        EXPECT_EQ(cache.cachedSupports().size(), 1u);
        cache.enterRenderMode(2);  // re-entering does not list supports twice
        EXPECT_EQ(cache.cachedSupports().size(), 1u);
        cache.leaveRenderMode(2);
        cache.enterRenderMode(3);
        EXPECT_EQ(cache.cachedHoles().size(), 1u);
        cache.leaveRenderMode(3);
        model->clearSupport();
        model->clearHoles();
        Scene::instance()->clearModel();
    }
    EXPECT_TRUE(cache.cachedSupports().empty());
    EXPECT_TRUE(cache.cachedHoles().empty());
    EXPECT_TRUE(watchSupport.expired());
    EXPECT_TRUE(watchHole.expired());
}
