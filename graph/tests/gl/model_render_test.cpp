#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <GL/gl.h>

#include "../support/GraphFixtures.h"
#include "graph/ColorManager.h"
#include "graph/MeshModel.h"
#include "graph/Scene.h"
#include "graph/Support.h"
#include "graph/SlcModel.h"
#include "support/GlContext.h"

using namespace graph;
using bvmesh::Vector3;

namespace {

class ModelRender : public ::testing::Test {
protected:
    void SetUp() override { graphtest::resetScene(); }
    void TearDown() override { graphtest::resetScene(); }
};

}  // namespace

TEST_F(ModelRender, PlacedMeshModelIsDrawnWhereItStands)
{
    graphtest::GlContext gl;
    ASSERT_TRUE(gl.isValid());
    auto model = graphtest::cubeModel(6.0f);
    model->translate(Vector3(8, 0, 0), true);
    // Outside a scene a model is never drawn.
    gl.clear();
    model->render(ModelRenderMode::Normal, bvmesh::AABB::invalid, FLOAT_MAX, FLOAT_MIN);
    int x, y;
    gl.toWindow(8.0f, 0.0f, x, y);
    EXPECT_TRUE(graphtest::isBlack(gl.pixel(x, y)));

    Scene::instance()->addModel(model);
    gl.clear();
    model->render(ModelRenderMode::Normal, bvmesh::AABB::invalid, FLOAT_MAX, FLOAT_MIN);
    EXPECT_FALSE(graphtest::isBlack(gl.pixel(x, y)));
    gl.toWindow(0.0f, 0.0f, x, y);
    EXPECT_TRUE(graphtest::isBlack(gl.pixel(x, y)));
    model->hide();
    gl.clear();
    model->render(ModelRenderMode::Normal, bvmesh::AABB::invalid, FLOAT_MAX, FLOAT_MIN);
    gl.toWindow(8.0f, 0.0f, x, y);
    EXPECT_TRUE(graphtest::isBlack(gl.pixel(x, y)));
}

TEST_F(ModelRender, OutlineHaloOnlyInOrdinaryPasses)
{
    graphtest::GlContext gl;
    ASSERT_TRUE(gl.isValid());
    auto model = graphtest::cubeModel(10.0f);
    Scene::instance()->showOutline(true);
    Scene::instance()->addModel(model);
    EXPECT_EQ(model->displayMode(), DisplayMode::ShadedWithOutline);
    int x, y;
    gl.toWindow(5.0f, 0.0f, x, y);  // the silhouette edge at x = 5 mm
    const int outside = x;          // the first pixel beyond it: only the halo reaches there
    int far = 0;
    gl.toWindow(8.0f, 0.0f, far, y);

    gl.clear();
    model->render(ModelRenderMode::Normal, bvmesh::AABB::invalid, FLOAT_MAX, FLOAT_MIN);
    const Color& halo = ColorManager::instance()->getModelOutlineColor();
    EXPECT_TRUE(graphtest::near(gl.pixel(outside, y), QColor::fromRgbF(halo.r, halo.g, halo.b), 12));
    EXPECT_TRUE(graphtest::isBlack(gl.pixel(far, y)));
    gl.image().save("/tmp/graph_model_halo.png");

    gl.clear();
    model->render(ModelRenderMode::Preview, bvmesh::AABB::invalid, FLOAT_MAX, FLOAT_MIN);
    EXPECT_TRUE(graphtest::isBlack(gl.pixel(outside, y)));
    gl.toWindow(0.0f, 0.0f, x, y);
    EXPECT_FALSE(graphtest::isBlack(gl.pixel(x, y)));
    Scene::instance()->showOutline(false);
}

TEST_F(ModelRender, ContourStackDrawsItsLayers)
{
    graphtest::GlContext gl;
    ASSERT_TRUE(gl.isValid());
    auto data = std::make_shared<bvmesh::slc_data_t>();
    data->thickness = 0.5f;
    const std::vector<bvmesh::Vector2> outer = {{-6, -6}, {6, -6}, {6, 6}, {-6, 6}, {-6, -6}};
    const std::vector<bvmesh::Vector2> hole = {{-2, -2}, {-2, 2}, {2, 2}, {2, -2}, {-2, -2}};
    data->layers.assign(4, {outer, hole});
    auto model = std::make_shared<SlcModel>();
    model->setData(std::make_shared<RenderSlcData>(data));
    Scene::instance()->addModel(model);
    gl.clear();
    model->render(ModelRenderMode::Normal, bvmesh::AABB::invalid, FLOAT_MAX, FLOAT_MIN);
    int x, y;
    gl.toWindow(-4.0f, 0.0f, x, y);
    EXPECT_FALSE(graphtest::isBlack(gl.pixel(x, y)));
    gl.toWindow(0.0f, 0.0f, x, y);
    EXPECT_TRUE(graphtest::isBlack(gl.pixel(x, y)));
}

TEST_F(ModelRender, SupportsAreDrawnInTheSupportColour)
{
    graphtest::GlContext gl;
    ASSERT_TRUE(gl.isValid());
    auto model = graphtest::cubeModel(4.0f);
    auto part = graphtest::cube(2.0f, "post");
    auto s = std::make_shared<Support>(
        std::vector<graph::support::MeshTypeInfo>{{graph::support::TopTip, part, bvmesh::Matrix4::identity}},
        graph::support::SupportData(), graph::support::SupportStructureParam());
    s->setTransformMatrix(bvmesh::Matrix4::makeTranslation(Vector3(10, 0, 0)));
    model->addSupport(s);
    int x, y;
    gl.toWindow(10.0f, 0.0f, x, y);
    gl.clear();
    model->renderSupport(ModelRenderMode::Normal, bvmesh::AABB::invalid, FLOAT_MAX, FLOAT_MIN);
    EXPECT_TRUE(graphtest::isBlack(gl.pixel(x, y)));  // no scene: nothing drawn
    Scene::instance()->addModel(model);
    // Supports that just arrived wait (briefly) until their batch is built.
    for (int frame = 0; frame == 0 || (model->awaitsSupportForms() && frame < 200); ++frame) {
        if (frame > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        gl.clear();
        model->renderSupport(ModelRenderMode::Translucent, bvmesh::AABB::invalid, FLOAT_MAX, FLOAT_MIN);
    }
    EXPECT_FALSE(model->awaitsSupportForms());
    const Color& c = ColorManager::instance()->m_supportColor;
    EXPECT_TRUE(graphtest::near(gl.pixel(x, y), QColor::fromRgbF(c.r, c.g, c.b), 12));
    // The support follows the model.
    model->translate(Vector3(0, 8, 0), true);
    gl.clear();
    model->renderSupport(ModelRenderMode::Translucent, bvmesh::AABB::invalid, FLOAT_MAX, FLOAT_MIN);
    EXPECT_TRUE(graphtest::isBlack(gl.pixel(x, y)));
    gl.toWindow(10.0f, 8.0f, x, y);
    EXPECT_FALSE(graphtest::isBlack(gl.pixel(x, y)));
}
