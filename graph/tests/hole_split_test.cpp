// Cutting drain holes into model meshes with the real boolean module.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "bvmesh/MeshBoolean.h"
#include "edit/EditFixtures.h"
#include "graph/EditCommand.h"
#include "graph/EditManagerImpl.h"
#include "graph/HoleCommand.h"
#include "graph/RenderSlcData.h"
#include "graph/SlcModel.h"
#include "support/MeshFixtures.h"
#include "support/ToolFixtures.h"

using namespace graph;
using namespace edittest;

namespace {

constexpr double kPi = 3.14159265358979323846;
DataCache* cache() { return Singleton<DataCache>::instance(); }

// A 20 x 20 x 10 plate centred on the z axis, moved to `at`.
std::shared_ptr<MeshModel> plate(const Vector3& at)
{
    auto m = std::make_shared<MeshModel>(graphtest::box(Vector3(-10, -10, 0), Vector3(10, 10, 10)));
    m->setName("plate");
    m->calcVolume();
    m->translate(at, true);
    return m;
}

// A through hole of diameter 4 from the plate's top face: 10 mm of plate and
// 5 mm beyond its bottom.
std::shared_ptr<HoleStructure> throughHole(const std::shared_ptr<Model>& model, const Vector3& top)
{
    HoleParam p;
    p.topDiameter = p.bottomDiameter = 4.0f;
    p.length = 15.0f;
    p.isPenetrating = true;
    auto h = std::make_shared<HoleStructure>(top, Vector3(0, 0, 1), p);
    h->setParentModel(model);
    model->addHole(h);
    return h;
}

struct Progress {
    std::vector<int> reports;
    static void record(int percent, void* user) { static_cast<Progress*>(user)->reports.push_back(percent); }
};

class HoleSplit : public EditTest {
protected:
    static void SetUpTestSuite()
    {
        const std::string module = std::string(TEST_BIN_DIR) + "/zurovavazid.so";
        loaded = bvmesh::MeshBoolean::init(module);
    }
    static void TearDownTestSuite() { bvmesh::MeshBoolean::uninit(); }
    void SetUp() override
    {
        EditTest::SetUp();
        ASSERT_TRUE(loaded) << "build the module target first: " << bvmesh::MeshBoolean::initError();
    }
    void TearDown() override
    {
        cache()->clearCachedHole();
        EditTest::TearDown();
    }

    static bool loaded;
    EditManagerImpl edit;
};

bool HoleSplit::loaded = false;

}  // namespace

TEST_F(HoleSplit, ThroughHoleCutsAClosedPartThatKeepsTheChildren)
{
    const Vector3 at(30, 5, 0);
    auto model = plate(at);
    supportAt(model, at + Vector3(5, 5, -3));
    raftAt(model, at + Vector3(0, 0, -4));
    auto label = std::make_shared<FontModel>(model, graphtest::box(Vector3(0, 0, 0), Vector3(1, 1, 1)),
                                             Matrix4::makeTranslation(at + Vector3(10, 0, 5)));
    model->addFontModel(label);
    model->m_hasSupportPref = true;
    model->m_supportPref.data = {1, 2, 3};
    throughHole(model, at + Vector3(0, 0, 10));
    Scene::instance()->addModel(model);

    std::vector<EditModels> parts;
    ASSERT_EQ(edit.splitModelHoles({model}, parts, nullptr, nullptr), 0);
    ASSERT_EQ(parts.size(), 1u);
    ASSERT_EQ(parts[0].size(), 1u);
    auto part = std::dynamic_pointer_cast<MeshModel>(parts[0][0]);
    ASSERT_TRUE(part);
    EXPECT_NE(part, model);
    EXPECT_TRUE(part->holes().empty());
    // Same place, same name; the old model is untouched.
    EXPECT_TRUE(matrixNear(part->fullTransformedMatrix(), model->fullTransformedMatrix()));
    EXPECT_EQ(part->name(), "plate");
    EXPECT_EQ(part->sequence(), model->sequence());
    EXPECT_EQ(model->holes().size(), 1u);
    EXPECT_EQ(Scene::instance()->getModel().size(), 1u);

    const bvmesh::Mesh& mesh = *part->getModelMesh();
    EXPECT_TRUE(graphtest::closedAndOriented(mesh));
    int fixed = 0, backwards = 0;
    bvmesh_test::TempDir dir;
    if (graphtest::admeshCounts(mesh, dir.file("part.stl"), fixed, backwards)) {
        EXPECT_EQ(fixed, 0);
        EXPECT_EQ(backwards, 0);
    }
    const double expected = 20.0 * 20.0 * 10.0 - kPi * 2.0 * 2.0 * 10.0;
    EXPECT_NEAR(graphtest::signedVolume(mesh), expected, expected * 0.005);
    EXPECT_NEAR(part->volume(), expected, expected * 0.005);

    // Copies of supports, contacts and raft, the support settings, and the
    // labels that were not merged yet.
    ASSERT_EQ(part->supports().size(), 1u);
    EXPECT_NE(part->supports()[0], model->supports()[0]);
    ASSERT_EQ(part->supportContacts().size(), 1u);
    EXPECT_EQ(part->supportContacts()[0]->support(), part->supports()[0]);
    ASSERT_TRUE(part->supportRaft());
    EXPECT_NE(part->supportRaft(), model->supportRaft());
    EXPECT_TRUE(part->m_hasSupportPref);
    EXPECT_EQ(part->m_supportPref.data, (std::vector<char>{1, 2, 3}));
    ASSERT_EQ(part->fontModels().size(), 1u);
    EXPECT_NE(part->fontModels()[0], label);
    EXPECT_EQ(part->fontModels()[0]->model(), part);
    EXPECT_TRUE(matrixNear(part->fontModels()[0]->fullMatrix(), label->fullMatrix()));

    // Replacing is one step; undo gives the old model back with its hole,
    // attached and listed in the data cache again.
    Scene::instance()->setRenderMode(HoleMode, true);
    cache()->clearCachedHole();
    cache()->initCachedHole();
    const auto hole = model->holes()[0];
    edit.replaceSplitedHoleModels({model}, parts);
    EXPECT_EQ(Scene::instance()->getModel(), (EditModels{part}));
    ASSERT_TRUE(edit.undo());
    EXPECT_EQ(Scene::instance()->getModel(), (EditModels{model}));
    ASSERT_EQ(model->holes().size(), 1u);
    EXPECT_EQ(model->holes()[0], hole);
    EXPECT_TRUE(DataCache::isHoleCached(hole, cache()->cachedHoles()));
    ASSERT_TRUE(edit.redo());
    EXPECT_EQ(Scene::instance()->getModel(), (EditModels{part}));
}

TEST_F(HoleSplit, ProgressPerModelAndModelsWithoutCuts)
{
    auto a = plate(Vector3(0, 0, 0));
    auto b = plate(Vector3(30, 0, 0));
    auto c = plate(Vector3(60, 0, 0));
    throughHole(a, Vector3(0, 0, 10));
    // Two holes are joined before the model is cut once.
    throughHole(b, Vector3(26, 0, 10));
    throughHole(b, Vector3(34, 0, 10));
    throughHole(c, Vector3(60, 0, 10));
    Progress progress;
    std::vector<EditModels> parts;
    ASSERT_EQ(edit.splitModelHoles({a, b, c}, parts, &Progress::record, &progress), 0);
    EXPECT_EQ(progress.reports, (std::vector<int>{1, 31, 35, 65, 68, 98}));
    ASSERT_EQ(parts.size(), 3u);
    const double twoHoles = 4000.0 - 2 * kPi * 4.0 * 10.0;
    EXPECT_NEAR(graphtest::signedVolume(*PublicFunc::modelToMeshModel(parts[1][0])->getModelMesh()), twoHoles,
                twoHoles * 0.005);

    // A model without holes is its own entry; so is a contour stack that
    // carries holes (from a project): it cannot be cut and must not crash.
    auto data = std::make_shared<bvmesh::slc_data_t>();
    data->thickness = 0.05f;
    data->layers.push_back({{{0, 0}, {10, 0}, {10, 10}, {0, 10}}});
    auto stack = std::make_shared<SlcModel>();
    stack->setData(std::make_shared<RenderSlcData>(data));
    throughHole(stack, Vector3(5, 5, 0.05f));
    auto bare = plate(Vector3(0, 40, 0));
    ASSERT_EQ(edit.splitModelHoles({bare, stack}, parts, nullptr, nullptr), 0);
    EXPECT_EQ(parts, (std::vector<EditModels>{{bare}, {stack}}));
    EXPECT_EQ(edit.splitModelHoles({}, parts, nullptr, nullptr), 0);
    EXPECT_TRUE(parts.empty());
}

TEST_F(HoleSplit, AFailureStopsWithTheDoneEntriesKept)
{
    auto a = plate(Vector3(0, 0, 0));
    auto b = plate(Vector3(30, 0, 0));
    auto c = plate(Vector3(60, 0, 0));
    throughHole(a, Vector3(0, 0, 10));
    throughHole(b, Vector3(30, 0, 10));
    // A hole without a solid makes the module refuse the operation.
    c->addHole(std::make_shared<HoleStructure>(c, nullptr, Matrix4::identity));
    std::vector<EditModels> parts;
    Progress progress;
    EXPECT_EQ(edit.splitModelHoles({a, b, c}, parts, &Progress::record, &progress), 3);
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(parts[0].size(), 1u);
    EXPECT_EQ(parts[1].size(), 1u);
    EXPECT_TRUE(parts[2].empty());
    EXPECT_EQ(progress.reports, (std::vector<int>{1, 31, 35, 65, 68}));  // the cut fails

    // Without the module every cut fails the same way.
    bvmesh::MeshBoolean::uninit();
    EXPECT_EQ(edit.splitModelHoles({a}, parts, nullptr, nullptr), 3);
    loaded = bvmesh::MeshBoolean::init(std::string(TEST_BIN_DIR) + "/zurovavazid.so");
}
