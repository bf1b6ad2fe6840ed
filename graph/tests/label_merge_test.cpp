// Embossing and engraving text labels with the real boolean module.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFont>
#include <QGuiApplication>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bvmesh/MeshBoolean.h"
#include "edit/EditFixtures.h"
#include "graph/EditCommand.h"
#include "graph/EditManagerImpl.h"
#include "graph/RenderSlcData.h"
#include "graph/SlcModel.h"
#include "support/ToolFixtures.h"

using namespace graph;
using namespace edittest;

namespace {

DataCache* cache() { return Singleton<DataCache>::instance(); }

// A 20 mm cube standing on the platform, centred at `centre`.
std::shared_ptr<MeshModel> block(const Vector3& centre)
{
    // The box spans -10 to 10 in x and y and 0 to 20 in z. The move goes into the model's matrix,
    // not its vertices, so mesh checks keep using these numbers wherever the block stands.
    auto m = std::make_shared<MeshModel>(graphtest::box(Vector3(-10, -10, 0), Vector3(10, 10, 20)));
    m->calcVolume();
    m->translate(centre, true);
    return m;
}

// The label settings as the panel makes them from a relief height of 1 mm.
FontModelParam relief(const QString& text, bool debossed)
{
    FontModelParam p;
    p.text = text;
    p.fontHeight = 6.0f;
    p.isDebossed = debossed;
    // Thickness less embed depth is what stands out of the face: 1.5 - 0.5 = 1 mm of raised text
    // when embossed. Debossed text goes 1 mm in, and 1.1 - 1.0 leaves 0.1 mm outside, so the
    // cutting solid passes through the face instead of ending flush with it.
    p.embedDepth = debossed ? 1.0f : 0.5f;
    p.thickness = debossed ? 1.1f : 1.5f;
    return p;
}

// A label placed on the model's front face (y = -10 in the model's frame).
std::shared_ptr<FontModel> labelOn(const std::shared_ptr<Model>& model, const FontModelParam& p, float x = 0)
{
    auto label = std::make_shared<FontModel>(Scene::instance());
    label->initialize({model});
    label->setParam(p);
    // The point is taken from the model's frame to scene coordinates, but the normal is passed as
    // it is. That holds only while the blocks are translated and never rotated.
    label->setPosition(model->fullTransformedMatrix() * Vector3(x, -10, 10), Vector3(0, -1, 0), model);
    model->addFontModel(label);
    // The label is listed both on its model and in the data cache; a merge has to empty both lists
    // and undo has to refill both.
    cache()->addFontModel(label);
    return label;
}

// Collects the percentages in call order. The callback is a plain function, so the collector
// travels through the user pointer and must outlive the merge call.
struct Progress {
    std::vector<int> reports;
    static void record(int percent, void* user) { static_cast<Progress*>(user)->reports.push_back(percent); }
};

class LabelMerge : public EditTest {
protected:
    static void SetUpTestSuite()
    {
        // Qt keeps references to argc and argv as long as the application object lives, hence the
        // statics. The application is made once and never deleted, as a process may hold only one.
        static int argc = 1;
        static char name[] = "label_merge_test";
        static char* argv[] = {name, nullptr};
        if (!QGuiApplication::instance())
            new QGuiApplication(argc, argv);
        // One named font for all tests, so that glyph shapes, and the volumes that follow from
        // them, do not depend on the default font.
        QGuiApplication::setFont(QFont("DejaVu Sans"));
        loaded = bvmesh::MeshBoolean::init(std::string(TEST_BIN_DIR) + "/zurovavazid.so");
    }
    static void TearDownTestSuite() { bvmesh::MeshBoolean::uninit(); }
    void SetUp() override
    {
        EditTest::SetUp();
        ASSERT_TRUE(loaded) << "build the module target first: " << bvmesh::MeshBoolean::initError();
    }
    void TearDown() override
    {
        // The cache is a singleton: labels left in it would still be listed when the next test
        // starts.
        cache()->clearFontModels();
        EditTest::TearDown();
    }

    static bool loaded;
    EditManagerImpl edit;
};

bool LabelMerge::loaded = false;

}  // namespace

TEST_F(LabelMerge, EmbossAddsAndDebossRemovesVolumeInOneUndoStep)
{
    const double cube = 8000.0;
    for (bool debossed : {false, true}) {
        SCOPED_TRACE(debossed ? "debossed" : "embossed");
        // Placed off the origin on purpose: a result left in scene coordinates would have its
        // front at y = -5 or -6 instead of the -10 or -11 checked below.
        auto model = block(Vector3(15, 5, 0));
        Scene::instance()->addModel(model);
        auto label = labelOn(model, relief("AB", debossed));
        const auto before = model->getModelMesh();
        ASSERT_EQ(edit.mergeFontModel({model}, nullptr, nullptr), 0);
        const auto after = model->getModelMesh();
        // The merge must put a new mesh in place rather than edit the old one, because undo is
        // expected to return the very same mesh object.
        ASSERT_NE(after, before);
        EXPECT_TRUE(graphtest::closedAndOriented(*after));
        const double volume = graphtest::signedVolume(*after);
        if (debossed) {
            // The limits are loose since the glyph area depends on the font. At 1 mm relief, 200
            // cubic mm stands for 200 square mm of text, while the 1 cubic mm margin rules out a
            // merge that did nothing.
            EXPECT_LT(volume, cube - 1.0);
            EXPECT_GT(volume, cube - 200.0);
        } else {
            EXPECT_GT(volume, cube + 1.0);
            EXPECT_LT(volume, cube + 200.0);
        }
        EXPECT_NEAR(model->volume(), volume, 1e-2 * volume);
        EXPECT_TRUE(model->fontModels().empty());
        EXPECT_TRUE(cache()->fontModels().empty());
        // The merged mesh stays in the model's own frame.
        EXPECT_NEAR(after->getAABB().min.y, debossed ? -10.0f : -11.0f, 1e-3f);

        // Undo gives back the mesh and the labels (and the label list).
        ASSERT_TRUE(edit.undo());
        EXPECT_EQ(model->getModelMesh(), before);
        ASSERT_EQ(model->fontModels().size(), 1u);
        EXPECT_EQ(model->fontModels()[0], label);
        EXPECT_EQ(cache()->fontModels().size(), 1u);
        ASSERT_TRUE(edit.redo());
        EXPECT_EQ(model->getModelMesh(), after);
        EXPECT_TRUE(model->fontModels().empty());
        // Both passes share one scene and one command stack, so each is emptied before the second
        // pass adds its own model and undo step.
        graphtest::resetScene();
        Singleton<CommandManager>::instance()->clearAllCommand();
    }
}

TEST_F(LabelMerge, ProgressStepsAndModelsThatCannotBeMerged)
{
    auto a = block(Vector3(0, 0, 0));
    auto b = block(Vector3(40, 0, 0));
    // Model a gets two embossed labels and then a debossed one at x = 6; model b gets the debossed
    // one first, at x = -6, then two embossed. Both orders of mixing are covered.
    for (float x : {-6.0f, 0.0f, 6.0f}) {
        labelOn(a, relief("I", x > 0), x);
        labelOn(b, relief("I", x < 0), x);
    }
    // A model without labels, and a contour stack with one: skipped, and the
    // stack keeps its label.
    auto bare = block(Vector3(80, 0, 0));
    auto data = std::make_shared<bvmesh::slc_data_t>();
    data->thickness = 0.05f;
    data->layers.push_back({{{0, 0}, {10, 0}, {10, 10}, {0, 10}}});
    auto stack = std::make_shared<SlcModel>();
    stack->setData(std::make_shared<RenderSlcData>(data));
    stack->addFontModel(std::make_shared<FontModel>(Scene::instance()));

    const auto meshA = a->getModelMesh(), meshB = b->getModelMesh();
    Progress progress;
    // The step is a whole number: 95 / 6 is cut to 15, so the reports start at 5 and end at 5 + 6
    // x 15 = 95.
    ASSERT_EQ(edit.mergeFontModel({a, b}, &Progress::record, &progress), 0);
    // 95 / (3 labels x 2 models) = 15 a label; no final 100.
    EXPECT_EQ(progress.reports, (std::vector<int>{5, 20, 35, 50, 65, 80, 95}));
    EXPECT_TRUE(graphtest::closedAndOriented(*a->getModelMesh()));
    EXPECT_TRUE(graphtest::closedAndOriented(*b->getModelMesh()));
    // Both models, debossed and embossed labels mixed, are one undo step.
    EXPECT_EQ(Singleton<CommandManager>::instance()->commandStack()->undoCount(), 1);
    ASSERT_TRUE(edit.undo());
    EXPECT_EQ(a->getModelMesh(), meshA);
    EXPECT_EQ(b->getModelMesh(), meshB);
    EXPECT_EQ(a->fontModels().size(), 3u);
    EXPECT_EQ(b->fontModels().size(), 3u);

    progress.reports.clear();
    const auto bareMesh = bare->getModelMesh();
    // Having nothing to merge counts as success: the result is 0 and only the opening 5 is
    // reported.
    ASSERT_EQ(edit.mergeFontModel({bare, stack}, &Progress::record, &progress), 0);
    EXPECT_EQ(progress.reports, (std::vector<int>{5}));
    EXPECT_EQ(bare->getModelMesh(), bareMesh);
    EXPECT_EQ(stack->fontModels().size(), 1u);
}

TEST_F(LabelMerge, AFailedOperationChangesNothing)
{
    auto model = block(Vector3(0, 0, 0));
    labelOn(model, relief("AB", false));
    const auto before = model->getModelMesh();
    const int steps = Singleton<CommandManager>::instance()->commandStack()->undoCount();
    bvmesh::MeshBoolean::uninit();
    // EXPECT rather than ASSERT: an early return here would skip the reload below and leave the
    // module unloaded for the tests that follow.
    EXPECT_EQ(edit.mergeFontModel({model}, nullptr, nullptr), 3);
    loaded = bvmesh::MeshBoolean::init(std::string(TEST_BIN_DIR) + "/zurovavazid.so");
    EXPECT_EQ(model->getModelMesh(), before);
    EXPECT_EQ(model->fontModels().size(), 1u);
    EXPECT_EQ(Singleton<CommandManager>::instance()->commandStack()->undoCount(), steps);
}

// The merge runs on the task thread; the scene changes and the undo step is
// recorded on the GUI thread, after what the task has already sent there.
TEST_F(LabelMerge, FromAWorkerTheChangeIsMadeOnTheGuiThread)
{
    auto model = block(Vector3(0, 0, 0));
    labelOn(model, relief("I", false));
    const auto before = model->getModelMesh();
    int result = -1;
    // The join blocks the GUI thread, so the merge may only queue its change there; waiting for it
    // to be carried out would deadlock. Joining before the ASSERT also matters, as destroying a
    // joinable thread ends the process.
    std::thread worker([&] { result = edit.mergeFontModel({model}, nullptr, nullptr); });
    worker.join();
    ASSERT_EQ(result, 0);
    EXPECT_EQ(model->getModelMesh(), before);  // not yet
    EXPECT_EQ(model->fontModels().size(), 1u);
    // Runs the queued change. Until then a result of 0 means the merge was computed, not that the
    // scene already shows it.
    QCoreApplication::processEvents();
    EXPECT_NE(model->getModelMesh(), before);
    EXPECT_TRUE(model->fontModels().empty());
    EXPECT_TRUE(edit.canUndo());
}
