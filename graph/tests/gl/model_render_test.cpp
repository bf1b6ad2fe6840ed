/*
 * Draws single models by calling their own render functions in a bare OpenGL context and reads
 * back single pixels to see what appeared there. A test makes a context and a model, adds the
 * model to the shared Scene, clears, renders, and turns millimetres into a pixel with toWindow
 * before comparing the colour. Joining the scene matters: render and renderSupport leave the
 * picture black for a model outside it, while renderForImage draws without it. The clip heights
 * travel with each render call, the upper before the lower.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <GL/gl.h>

#include "../support/GraphFixtures.h"
#include "graph/ColorManager.h"
#include "graph/MeshModel.h"
#include "graph/Scene.h"
#include "graph/ShaderManager.h"
#include "graph/Support.h"
#include "graph/SlcModel.h"
#include "support/GlContext.h"

using namespace graph;
using bvmesh::Vector3;

namespace {

// Scene::instance() is shared between tests, so it is reset on both sides of each one. TearDown
// runs after the test body has returned: the body's local GlContext is already destroyed by then,
// and SetUp likewise runs before it exists.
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
    // The 6 mm cube now spans x from 5 to 11, so the pixel at x = 8 falls in its middle and the
    // origin is left free.
    model->translate(Vector3(8, 0, 0), true);
    // Outside a scene a model is never drawn.
    gl.clear();
    model->render(ModelRenderMode::Normal, bvmesh::AABB::invalid, FLOAT_MAX, FLOAT_MIN);
    int x, y;
    gl.toWindow(8.0f, 0.0f, x, y);
    EXPECT_TRUE(graphtest::isBlack(gl.pixel(x, y)));

    // Same call and same pixel as before; only the membership of the scene has changed.
    Scene::instance()->addModel(model);
    gl.clear();
    model->render(ModelRenderMode::Normal, bvmesh::AABB::invalid, FLOAT_MAX, FLOAT_MIN);
    EXPECT_FALSE(graphtest::isBlack(gl.pixel(x, y)));
    // Black at the origin shows that the model was moved rather than drawn a second time at its
    // old place.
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
    // No display mode is set by hand: with the outline switched on, the model in the scene reports
    // ShadedWithOutline.
    Scene::instance()->addModel(model);
    EXPECT_EQ(model->displayMode(), DisplayMode::ShadedWithOutline);
    int x, y;
    gl.toWindow(5.0f, 0.0f, x, y);  // the silhouette edge at x = 5 mm
    const int outside = x;          // the first pixel beyond it: only the halo reaches there
    // This point is 3 mm beyond the edge and bounds the width of the halo. Both points have scene
    // y = 0, so the y written here serves for either of them.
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
    // The middle of the cube must still be lit, which tells a missing halo apart from a model that
    // was not drawn at all.
    gl.toWindow(0.0f, 0.0f, x, y);
    EXPECT_FALSE(graphtest::isBlack(gl.pixel(x, y)));
    // The one fatal check comes before the outline is switched on, so this line is reached even
    // when an expectation above fails.
    Scene::instance()->showOutline(false);
}

TEST_F(ModelRender, ContourStackDrawsItsLayers)
{
    graphtest::GlContext gl;
    ASSERT_TRUE(gl.isValid());
    auto data = std::make_shared<bvmesh::slc_data_t>();
    data->thickness = 0.5f;
    // Contours are closed by repeating their first point. The outer one runs counterclockwise and
    // the hole clockwise.
    const std::vector<bvmesh::Vector2> outer = {{-6, -6}, {6, -6}, {6, 6}, {-6, 6}, {-6, -6}};
    const std::vector<bvmesh::Vector2> hole = {{-2, -2}, {-2, 2}, {2, 2}, {2, -2}, {-2, -2}};
    data->layers.assign(4, {outer, hole});
    auto model = std::make_shared<SlcModel>();
    model->setData(std::make_shared<RenderSlcData>(data));
    Scene::instance()->addModel(model);
    gl.clear();
    model->render(ModelRenderMode::Normal, bvmesh::AABB::invalid, FLOAT_MAX, FLOAT_MIN);
    int x, y;
    // x = -4 lies in the material between the hole's edge at -2 and the outer edge at -6; the
    // origin, read next, looks through the hole of all four layers.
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
    // A support of one part with an identity placement, so the transform set below alone decides
    // where it stands: x from 9 to 11, clear of the model's own cube, which ends at x = 2.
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
        // The first pass draws at once. Up to 199 later passes wait 10 ms each, so a batch that is
        // never built ends the loop after about two seconds and fails the check below instead of
        // hanging.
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
    // x and y still hold the pixel of the old place, (10, 0), which must now be empty.
    gl.clear();
    model->renderSupport(ModelRenderMode::Translucent, bvmesh::AABB::invalid, FLOAT_MAX, FLOAT_MIN);
    EXPECT_TRUE(graphtest::isBlack(gl.pixel(x, y)));
    gl.toWindow(10.0f, 8.0f, x, y);
    EXPECT_FALSE(graphtest::isBlack(gl.pixel(x, y)));
}

// The tests below bind the scene's shader programs, which belong to their
// test's context: they come last, after the tests that draw without them.

TEST_F(ModelRender, ContourStackIsCutAtTheClipHeightsAndTintedOnTheFloor)
{
    graphtest::GlContext gl;
    ASSERT_TRUE(gl.isValid());
    ASSERT_TRUE(ShaderManager::instance()->initialize());
    // Seen from above: layer 0 (z from 0 to 1) is a 20 mm square, layers 1
    // to 4 a 12 mm one, layers 5 to 9 a 6 mm one.
    auto square = [](float h) { return std::vector<bvmesh::Vector2>{{-h, -h}, {h, -h}, {h, h}, {-h, h}, {-h, -h}}; };
    auto data = std::make_shared<bvmesh::slc_data_t>();
    // With a thickness of 1 mm, layer i spans z from i to i + 1 and the ten layers reach z = 10.
    data->thickness = 1.0f;
    data->layers.push_back({square(10)});
    for (int i = 1; i < 5; ++i)
        data->layers.push_back({square(6)});
    for (int i = 5; i < 10; ++i)
        data->layers.push_back({square(3)});
    auto model = std::make_shared<SlcModel>();
    model->setData(std::make_shared<RenderSlcData>(data));
    Scene::instance()->addModel(model);
    const QColor floor(0, 0, 255);
    auto pixelAt = [&](float x) {
        int px, py;
        gl.toWindow(x, 0.0f, px, py);
        return gl.pixel(px, py);
    };
    // One pair of clip heights and what must remain visible from above at three points.
    struct Case {
        float upper, lower;
        bool top, middle, margin;  // the 6 mm and 12 mm squares and the margin of layer 0 drawn
        bool onFloor;              // all three in the floor colour
    };
    const Case cases[] = {
        {FLOAT_MAX, FLOAT_MIN, true, true, true, false},
        {FLOAT_MAX, 5.5f, true, false, false, false},   // the lower layers are cut away
        {0.003f, FLOAT_MIN, true, true, true, true},     // only the underside on the floor is left
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "clip " << c.lower << " to " << c.upper);
        gl.clear();
        model->render(ModelRenderMode::Normal, bvmesh::AABB::invalid, c.upper, c.lower);
        // One point for each square: 0 is inside the 6 mm one (half width 3), 4.5 lies between 3
        // and 6, and 8 between 6 and 10. With a lower height of 5.5, the layers seen at 4.5 and 8
        // end at z = 5 and z = 1, so both points turn black.
        const float at[3] = {0.0f, 4.5f, 8.0f};
        const bool drawn[3] = {c.top, c.middle, c.margin};
        for (int i = 0; i < 3; ++i) {
            const QColor p = pixelAt(at[i]);
            EXPECT_EQ(!graphtest::isBlack(p), drawn[i]) << at[i] << ": " << p.name().toStdString();
            // Compared as two booleans, so an uncut stack showing the floor colour fails just as a
            // cut one lacking it does.
            if (drawn[i])
                EXPECT_EQ(graphtest::near(p, floor, 12), c.onFloor) << at[i] << ": " << p.name().toStdString();
        }
    }
}

namespace {

// Counts the calls instead of drawing. The inherited constructors let it be built from a mesh like
// any MeshModel.
struct HoleImageCounter : MeshModel {
    using MeshModel::MeshModel;
    void renderHoleForImage() override { ++holeImages; }
    int holeImages = 0;
};

}  // namespace

TEST_F(ModelRender, ImagesLeaveOutWhatLiesBelowThePlatform)
{
    graphtest::GlContext gl;
    ASSERT_TRUE(gl.isValid());
    ASSERT_TRUE(ShaderManager::instance()->initialize());
    auto sunk = graphtest::cubeModel(6.0f);  // z from -8 to -2: wholly below
    sunk->translate(Vector3(-8, 0, -8), true);
    auto half = graphtest::cubeModel(6.0f);  // z from -3 to 3
    half->translate(Vector3(8, 0, -3), true);
    gl.clear();
    // Neither model has joined the scene, yet the half-sunk one is expected to show:
    // renderForImage does not depend on membership.
    sunk->renderForImage();
    half->renderForImage();
    int x, y;
    gl.toWindow(-8.0f, 0.0f, x, y);
    EXPECT_TRUE(graphtest::isBlack(gl.pixel(x, y))) << gl.pixel(x, y).name().toStdString();
    gl.toWindow(8.0f, 0.0f, x, y);
    EXPECT_FALSE(graphtest::isBlack(gl.pixel(x, y)));

    // The scene's hole pass of a picture asks each model for its image form.
    auto counter = std::make_shared<HoleImageCounter>(graphtest::cube(4.0f));
    Scene::instance()->addModel(counter);
    // The counter is the only model this test adds to the scene, so a count of 1 means it is asked
    // exactly once per pass.
    Scene::instance()->renderHoleForImage();
    EXPECT_EQ(counter->holeImages, 1);
}
