#include <gtest/gtest.h>

#include <QFont>
#include <QGuiApplication>

#include <memory>
#include <vector>

#include "bvmesh/Simple3DObject.h"
#include "graph/FontModel.h"
#include "graph/RenderSlcData.h"
#include "graph/Scene.h"
#include "graph/SlcModel.h"
#include "support/GraphFixtures.h"

using namespace graph;
using bvmesh::Matrix4;
using bvmesh::Vector3;

namespace {

FontModelParam text(const QString& t, bool debossed = false)
{
    FontModelParam p;
    p.text = t;
    p.fontHeight = 4.0f;
    p.thickness = 1.0f;
    p.embedDepth = 0.5f;
    p.isDebossed = debossed;
    return p;
}

std::shared_ptr<SlcModel> contourStack()
{
    auto data = std::make_shared<bvmesh::slc_data_t>();
    data->thickness = 0.05f;
    data->layers.push_back({{{0, 0}, {10, 0}, {10, 10}, {0, 10}}});
    auto model = std::make_shared<SlcModel>();
    model->setData(std::make_shared<RenderSlcData>(data));
    return model;
}

// Glyph outlines come from the system fonts through Qt.
class FontModelTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        static int argc = 1;
        static char name[] = "label_model_test";
        static char* argv[] = {name, nullptr};
        if (!QGuiApplication::instance())
            new QGuiApplication(argc, argv);
        QGuiApplication::setFont(QFont("DejaVu Sans"));
    }
};

}  // namespace

TEST_F(FontModelTest, ParametersChangeOnlyOnARealChange)
{
    Scene* scene = Scene::instance();
    FontModel label(scene);
    ASSERT_TRUE(label.setParam(text("AB")));
    label.mesh();
    ASSERT_FALSE(label.isMeshStale());
    const int before = scene->rerenderRequests();
    EXPECT_FALSE(label.setParam(text("AB")));
    EXPECT_FALSE(label.isMeshStale());
    EXPECT_FALSE(label.isRenderMeshStale());
    EXPECT_EQ(scene->rerenderRequests(), before);
    EXPECT_FALSE(label.isParamChanged(text("AB")));
    // The deboss flag alone is a change.
    EXPECT_TRUE(label.isParamChanged(text("AB", true)));
    EXPECT_TRUE(label.setParam(text("AB", true)));
    EXPECT_TRUE(label.isMeshStale());
    EXPECT_EQ(scene->updateType(), 10);
}

// Flat text (no host): character i is moved by (sum of widths up to and
// including i) - W along x before the half turn about y mirrors x.
TEST_F(FontModelTest, FlatTextKnownAnswer)
{
    FontModel label;
    ASSERT_TRUE(label.setParam(text("xyz")));
    label.setGlyphs({bvmesh::Simple3DObject::makeCube(1.0f), bvmesh::Simple3DObject::makeCube(1.0f),
                     bvmesh::Simple3DObject::makeCube(1.0f)},
                    {2, 3, 5});
    const auto mesh = label.mesh();
    ASSERT_EQ(mesh->vertices().size(), 24u);
    ASSERT_EQ(mesh->indices().size(), 3u * 36u);
    EXPECT_EQ(mesh->indices()[36], 8u);  // second glyph's indices follow the first's vertices
    const float tx[3] = {-8, -5, 0};
    for (int i = 0; i < 3; ++i) {
        Vector3 centre;
        for (int k = 0; k < 8; ++k)
            centre += mesh->vertices()[size_t(i * 8 + k)] * 0.125f;
        // Cube centre (0, 0, 0.5) moved by (tx, -4, -1), then turned.
        EXPECT_NEAR(centre.x, -tx[i], 1e-4f) << i;
    }
    // Without a host the text stands on the normal, one height back.
    label.setPosition(Vector3(1, 2, 3), Vector3(0, 0, 1), nullptr);
    EXPECT_EQ(label.fullMatrix().getTrans(), Vector3(1, 2, 3 - 4));
    std::shared_ptr<bvmesh::Mesh> out;
    std::shared_ptr<Model> host = graphtest::cubeModel(1.0f);
    EXPECT_FALSE(label.exportMesh(out, host));
    EXPECT_EQ(out, mesh);
    EXPECT_EQ(host, nullptr);
}

TEST_F(FontModelTest, PlacementFlagsAndBoxes)
{
    Scene* scene = Scene::instance();
    FontModel label(scene);
    EXPECT_FALSE(label.aabb().isValid());  // never built
    label.setParam(text("A"));
    label.mesh();
    const int before = scene->rerenderRequests();
    // Neither the new nor the old host: no rebuild, but a redraw.
    label.setPosition(Vector3(0, 0, 5), Vector3(1, 0, 0), nullptr);
    EXPECT_FALSE(label.isRenderMeshStale());
    EXPECT_GT(scene->rerenderRequests(), before);
    EXPECT_FALSE(label.validFontModel());

    auto host = graphtest::cubeModel(10.0f);
    label.setPosition(Vector3(5, 0, 5), Vector3(1, 0, 0), host);
    EXPECT_TRUE(label.isRenderMeshStale());
    EXPECT_TRUE(label.validFontModel());
    EXPECT_EQ(label.fullMatrix(), Matrix4::identity);  // laid out in scene coordinates
    const auto mesh = label.mesh();
    ASSERT_FALSE(mesh->vertices().empty());
    const bvmesh::AABB box = label.aabb();
    EXPECT_NEAR(box.max.x, 5.5f, 1e-3f);  // 0.5 out of the face (1.0 thick, 0.5 in)
    EXPECT_NEAR(box.min.x, 4.5f, 1e-3f);
    // A host transform only accumulates.
    label.transform(Matrix4::makeTranslation(Vector3(0, 0, 2)));
    EXPECT_FALSE(label.isRenderMeshStale());
    EXPECT_NEAR(label.aabb().min.z, box.min.z + 2, 1e-4f);

    // A host for which the layout finds no outline gives an empty mesh.
    label.setPosition(Vector3(50, 50, 50), Vector3(1, 0, 0), host);
    EXPECT_TRUE(label.mesh()->vertices().empty());
}

TEST_F(FontModelTest, InitializeSkipsContourStacksAndHoldsNoModel)
{
    auto mesh = graphtest::cubeModel(10.0f);
    std::weak_ptr<Model> watch;
    FontModel label;
    {
        auto other = graphtest::cubeModel(5.0f);
        watch = other;
        label.initialize({mesh, contourStack(), other});
        EXPECT_EQ(label.layoutCount(), 2u);
        label.initialize({mesh});
        EXPECT_EQ(label.layoutCount(), 2u);  // reset, not added
    }
    // Mend: the layouts are keyed without owning their models.
    EXPECT_TRUE(watch.expired());
    label.setParam(text("A"));
    label.setPosition(Vector3(5, 0, 5), Vector3(1, 0, 0), mesh);
    EXPECT_FALSE(label.mesh()->vertices().empty());
}

TEST_F(FontModelTest, CopyStartsWithoutGlyphsAndSharesTheDisplayMesh)
{
    auto host = graphtest::cubeModel(10.0f);
    FontModel label(Scene::instance());
    label.setParam(text("AB"));
    label.setPosition(Vector3(5, 0, 5), Vector3(1, 0, 0), host);
    const auto mesh = label.mesh();
    label.setStatus(RenderStatus::Picked);
    FontModel copy(label);
    EXPECT_EQ(copy.status(), 0);
    EXPECT_TRUE(copy.charMeshes().empty());
    EXPECT_EQ(copy.layoutCount(), 0u);
    EXPECT_EQ(copy.model(), host);
    EXPECT_EQ(copy.param(), label.param());
    EXPECT_EQ(copy.mesh(), mesh);  // nothing stale: not rebuilt
}

TEST_F(FontModelTest, ColoursFollowTheModeAndTheHost)
{
    Scene* scene = Scene::instance();
    auto host = graphtest::cubeModel(10.0f);
    FontModel label(scene);
    label.setParam(text("A", true));
    label.setPosition(Vector3(5, 0, 5), Vector3(1, 0, 0), host);
    scene->setRenderMode(FontModelMode, true);
    EXPECT_EQ(label.fontColor(), Color(0.0f, 0.7f, 0.7f, 1.0f));
    scene->setRenderMode(ModelMode, true);
    const Color plain = label.fontColor();
    host->setStatus(RenderStatus::Picked);
    EXPECT_NE(label.fontColor(), plain);
    host->resetStatus(0);
}
