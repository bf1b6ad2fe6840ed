/*
 * Renders whole frames through SceneManagerImpl into a framebuffer and checks pixels at scene
 * positions; further tests look at display lists, pictures made outside a frame, cube picking and
 * the OpenGL state left behind. The fixture initialises the manager under its own context and puts
 * shared settings back afterwards. A usual test fills the Scene, sets a view mode, calls render
 * and then reads colours with at(), which projects through the current view. The order counts:
 * after a change of view or scene, a new frame must be rendered before at() is used again. Several
 * tests first render a frame without the object to get a reference colour.
 */
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <QImage>
#include <cmath>

#include "../support/GraphFixtures.h"
#include "bvmesh/Simple3DObject.h"
#include "graph/ColorManager.h"
#include "graph/Eraser.h"
#include "graph/MeshModel.h"
#include "graph/PickContainer.h"
#include "graph/RenderMesh.h"
#include "graph/RenderSlcData.h"
#include "graph/Scene.h"
#include "graph/SceneManagerImpl.h"
#include "graph/ShaderManager.h"
#include "graph/Singleton.h"
#include "graph/SlcModel.h"
#include "graph/Support.h"
#include "graph/ViewBox.h"
#include "support/GlContext.h"

using namespace graph;
using bvmesh::Vector2;
using bvmesh::Vector3;

namespace {

// Framebuffer and viewport share this size, so viewport coordinates can be used directly as pixel
// coordinates.
constexpr int kWidth = 400;
constexpr int kHeight = 300;

// The scene as the 3D view drives it, drawing into the test's framebuffer.
class SceneRender : public ::testing::Test {
protected:
    // A failed ASSERT here makes gtest skip the test body, but TearDown still runs.
    void SetUp() override
    {
        graphtest::resetScene();
        ASSERT_TRUE(gl.isValid());
        // The scene is shared between tests while the context belongs to one, so the old scene is
        // taken down before initialize sets it up under the current context.
        Scene::instance()->destroy();
        // Whatever initialize prints is captured and dropped. gtest allows one stdout capture at a
        // time, so this one must be ended before another can begin.
        testing::internal::CaptureStdout();
        manager.initialize(100, 100, 100, 90, 90, {}, QString());
        testing::internal::GetCapturedStdout();
        manager.setViewport(0, 0, kWidth, kHeight);
        ASSERT_TRUE(ShaderManager::instance()->isInitialized());
    }
    // gl and manager are fixture members, so the context still exists while the manager is
    // destroyed. Clip heights, overhang display and cube visibility are put back first because
    // tests end with them changed: the clipping test leaves a lower height of 10, the cube test a
    // hidden cube.
    void TearDown() override
    {
        manager.setUpperClipPlane(FLOAT_MAX);
        manager.setLowerClipPlane(FLOAT_MIN);
        manager.showOverhang(false);
        manager.setViewBoxVisible(true);
        manager.destroy();
        graphtest::resetScene();
    }

    // Colour of the last rendered frame at a scene point. The point is projected with the view as
    // it is now, so after setViewMode a new render must come first, or the position belongs to one
    // view and the picture to another. Fractions of a pixel are cut off.
    QColor at(const Vector3& p)
    {
        const Vector3 s = Scene::instance()->sceneToViewport(p);
        return gl.pixel(static_cast<int>(s.x), static_cast<int>(s.y));
    }

    static PickContainer* picks() { return Singleton<PickContainer>::instance(); }

    static QColor background()
    {
        const Color& c = ColorManager::instance()->backgroundColor();
        return QColor::fromRgbF(c.r, c.g, c.b);
    }

    // Compares channels instead of a fixed colour because lighting changes the brightness. (200,
    // 120, 130) passes; (200, 150, 100) does not, since red leads green by only 50.
    static bool reddish(const QColor& c) { return c.red() > c.green() + 60 && c.red() > c.blue() + 60; }
    // Red may differ from green and from blue by at most 11 each, at any brightness, so black and
    // white count as grey too.
    static bool greyish(const QColor& c) { return std::abs(c.red() - c.green()) < 12 && std::abs(c.red() - c.blue()) < 12; }

    // Declared before manager on purpose of order: members are destroyed in reverse, so the
    // context outlives the manager.
    graphtest::GlContext gl{kWidth, kHeight};
    SceneManagerImpl manager;
};

// The sphere is made around the origin and lifted by its radius, so its lowest point touches the
// platform at z = 0.
std::shared_ptr<MeshModel> sphereOnPlatform(float radius)
{
    auto mesh = bvmesh::Simple3DObject::makeSphere(radius, 48, 48);
    auto model = std::make_shared<MeshModel>(mesh);
    model->translate(Vector3(0, 0, radius), true);
    return model;
}

}  // namespace

TEST_F(SceneRender, OverhangFacesTakeTheOverhangColour)
{
    Scene::instance()->addModel(sphereOnPlatform(10.0f));
    manager.setViewMode(FrontView);
    manager.showOverhang(true);
    manager.render();
    // A finished frame leaves no update pending.
    EXPECT_EQ(Scene::instance()->updateType(), UpdateNone);
    // Lower front point 60 degrees below the equator: within 45 degrees of
    // straight down. Upper front point 30 degrees above: plain model colour.
    const Vector3 lower(0, -5.0f, 10.0f - 8.66f);
    // Both points lie on the sphere around (0, 0, 10): the offsets (0, -5, -8.66) and (0, -8.66,
    // 5) have length 10. Their negative y puts them on the side that FrontView shows.
    const Vector3 upper(0, -8.66f, 15.0f);
    EXPECT_TRUE(reddish(at(lower))) << at(lower).name().toStdString();
    EXPECT_TRUE(greyish(at(upper))) << at(upper).name().toStdString();
    gl.image().save("/tmp/render_overhang_front.png");

    manager.setViewMode(HomeView);
    manager.render();
    gl.image().save("/tmp/render_overhang_home.png");
    manager.setViewMode(23);  // from a lower corner: the floor fades, the underside shows
    manager.render();
    EXPECT_TRUE(reddish(at(Vector3(0, 0, 0.5f)))) << at(Vector3(0, 0, 0.5f)).name().toStdString();
    gl.image().save("/tmp/render_overhang_below.png");

    // Same view and same point as at the start, so the switch alone must account for the change
    // from red to grey.
    manager.showOverhang(false);
    manager.setViewMode(FrontView);
    manager.render();
    EXPECT_TRUE(greyish(at(lower))) << at(lower).name().toStdString();
}

TEST_F(SceneRender, PreviewSupportIsDrawnFromItsBatch)
{
    manager.setViewMode(TopView);
    manager.render();
    // Reference taken at the very point and in the very view used again below, before any preview
    // exists.
    const QColor floor = at(Vector3(20, 0, 10));
    graph::support::MeshTypeInfo part;
    part.mesh = bvmesh::Simple3DObject::makeCube(10.0f);
    auto preview = std::make_shared<Support>(std::vector<graph::support::MeshTypeInfo>{part}, graph::support::SupportData(),
                                             graph::support::SupportStructureParam());
    preview->setTransformMatrix(bvmesh::Matrix4::makeTranslation(Vector3(20, 0, 0)));
    Scene::instance()->setPreviewSupport(preview);
    EXPECT_EQ(Scene::instance()->getPreviewSupport(), preview);
    manager.setViewMode(TopView);
    manager.render();
    EXPECT_TRUE(graphtest::near(at(Vector3(20, 0, 10)), floor, 2));  // drawn only in support mode
    // The preview is handed over again after the switch, so the check does not depend on it
    // surviving a change of mode.
    manager.setRenderMode(SupportMode, true);
    Scene::instance()->setPreviewSupport(preview);
    manager.render();
    const QColor top = at(Vector3(20, 0, 10));
    EXPECT_GT(top.red(), top.blue() + 60) << top.name().toStdString();  // the support colour, lit
    gl.image().save("/tmp/render_preview_support.png");
    manager.setRenderMode(ModelMode, true);
    EXPECT_EQ(Scene::instance()->getPreviewSupport(), nullptr);  // leaving support mode clears it
}

TEST_F(SceneRender, ClipHeightsBlankWhatIsOutside)
{
    Scene::instance()->addModel(graphtest::cubeModel(20.0f));
    manager.setViewMode(FrontView);
    manager.render();
    // Two points on the front face of the 20 mm cube, 5 mm above and 5 mm below the clip height of
    // 10 used for both planes.
    const Vector3 high(0, -10.0f, 15.0f), low(0, -10.0f, 5.0f);
    EXPECT_FALSE(graphtest::near(at(high), background()));
    EXPECT_FALSE(graphtest::near(at(low), background()));
    manager.setUpperClipPlane(10.0f);
    manager.render();
    // Above the clip height the back of the cube is clipped as well.
    EXPECT_TRUE(graphtest::near(at(high), background())) << at(high).name().toStdString();
    EXPECT_FALSE(graphtest::near(at(low), background()));
    // The upper plane is taken away before the lower one is set, so each frame tests a single
    // plane and the two points swap roles.
    manager.setUpperClipPlane(FLOAT_MAX);
    manager.setLowerClipPlane(10.0f);
    manager.render();
    EXPECT_FALSE(graphtest::near(at(high), background()));
    EXPECT_TRUE(graphtest::near(at(low), background())) << at(low).name().toStdString();
    gl.image().save("/tmp/render_clip_lower.png");
}

TEST_F(SceneRender, EraserShowsInModelModeOverAPickedModel)
{
    auto model = graphtest::cubeModel(10.0f);
    Scene::instance()->addModel(model);
    auto eraser = std::make_shared<Eraser>(Scene::instance());
    EraserParam brush;
    brush.shape = 1;
    brush.size = 6.0f;
    eraser->setParam(brush);
    eraser->setPosition(Vector3(20, 0, 3));
    eraser->setVisible(true);
    Scene::instance()->setEraser(eraser);
    manager.setViewMode(TopView);
    const Vector3 centre(20, 0, 6);
    // The brush is hidden for one frame to learn the colour of the bare plate at this spot. The
    // model reaches only to x = 5 and does not cover it.
    eraser->setVisible(false);
    manager.render();
    const QColor plate = at(centre);
    // The brush is expected only when a model is picked, the mode is ModelMode and the brush is
    // visible; each of the other cases breaks one of these conditions.
    struct Case {
        const char* what;
        bool picked;
        RenderMode mode;
        bool visible;
        bool drawn;
    };
    const Case cases[] = {
        {"no model picked", false, ModelMode, true, false},
        {"model picked", true, ModelMode, true, true},
        {"brush hidden", true, ModelMode, false, false},
        {"support editing", true, SupportMode, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Picks are cleared first so that no case inherits the model picked by the one before.
        picks()->clearModel();
        if (c.picked)
            picks()->addModel(model);
        manager.setRenderMode(c.mode, true);
        eraser->setVisible(c.visible);
        manager.render();
        EXPECT_EQ(!graphtest::near(at(centre), plate), c.drawn) << at(centre).name().toStdString();
    }
    gl.image().save("/tmp/render_eraser.png");
    // The last case ends in support mode, so model mode is restored and the eraser taken out of
    // the scene here.
    manager.setRenderMode(ModelMode, true);
    Scene::instance()->setEraser(nullptr);
}

TEST_F(SceneRender, ContourStackShowsWhatIsBehindItsHole)
{
    auto data = std::make_shared<bvmesh::slc_data_t>();
    data->minZ = 0.0f;
    data->thickness = 1.0f;
    const std::vector<Vector2> outer = {{-10, -10}, {10, -10}, {10, 10}, {-10, 10}, {-10, -10}};
    const std::vector<Vector2> hole = {{-4, -4}, {-4, 4}, {4, 4}, {4, -4}, {-4, -4}};
    for (int i = 0; i < 3; ++i)
        data->layers.push_back({outer, hole});
    // The empty floor has to be rendered and sampled before the stack is added, since the hole is
    // judged against it.
    manager.setViewMode(TopView);
    manager.render();
    const QColor floorAtCentre = at(Vector3(0, 0, 0));

    auto model = std::make_shared<SlcModel>();
    model->setData(std::make_shared<RenderSlcData>(data));
    Scene::instance()->addModel(model);
    manager.render();
    // Three 1 mm layers put the top of the stack at z = 3. The centre lies in the hole and must
    // still show the floor; x = 7 lies between the hole's edge at 4 and the outer edge at 10 and
    // must not.
    EXPECT_TRUE(graphtest::near(at(Vector3(0, 0, 3)), floorAtCentre, 4));
    EXPECT_FALSE(graphtest::near(at(Vector3(7, 0, 3)), floorAtCentre, 12));
    gl.image().save("/tmp/render_slc_hole.png");
}

TEST_F(SceneRender, ContourStackListsCloseAfterTwentyThousandCoordinates)
{
    // One contour of 2001 points hands 6000 coordinates per layer: a list
    // closes before a layer once it holds more than 20,000 (before layers 4
    // and 8 of nine).
    std::vector<Vector2> ring;
    for (int i = 0; i <= 2000; ++i) {
        const float a = static_cast<float>(i) * 6.2831853f / 2000.0f;
        ring.push_back(Vector2(10 * std::cos(a), 10 * std::sin(a)));
    }
    // The cosine and sine of a rounded full turn do not give the first point exactly, so it is
    // copied to close the contour.
    ring.back() = ring.front();
    auto data = std::make_shared<bvmesh::slc_data_t>();
    data->thickness = 0.1f;
    for (int i = 0; i < 9; ++i)
        data->layers.push_back({ring});
    RenderSlcData stack(data);
    // Three layers make 18,000, still under the limit, so a fourth joins and makes 24,000. The
    // nine layers are therefore split 4 + 4 + 1.
    EXPECT_EQ(stack.displayLists().size(), 3u);
    auto none = std::make_shared<bvmesh::slc_data_t>();
    RenderSlcData empty(none);
    // A stack without layers still gets one list.
    EXPECT_EQ(empty.displayLists().size(), 1u);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(SceneRender, DisplayListsHoldAtMostTenThousandTriangles)
{
    auto big = std::make_shared<bvmesh::Mesh>();
    // All 25,000 triangles reuse these three vertices; only the number of faces matters here. It
    // splits into lists of 10,000, 10,000 and 5,000.
    big->vertices() = {Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(0, 1, 0)};
    for (int i = 0; i < 25000; ++i)
        big->indices().insert(big->indices().end(), {0u, 1u, 2u});
    big->generateNormal();
    RenderMesh first(big);
    ASSERT_EQ(big->displayLists().size(), 3u);
    // A copy, because the names are compared and tested again below, the last time after the mesh
    // that held them is gone.
    const std::vector<uint32_t> lists = big->displayLists();
    RenderMesh second(big);
    EXPECT_EQ(big->displayLists(), lists);  // shared, not compiled again
    {
        RenderMesh dropped(big);
    }
    EXPECT_TRUE(glIsList(lists[0]));  // a renderer going away keeps the lists
    // Both renderers must let go of the mesh, or big.reset() would not drop the last reference and
    // the lists would live on.
    first.setMesh(nullptr);
    second.setMesh(nullptr);
    big.reset();
    EXPECT_FALSE(glIsList(lists[0]));  // the mesh going away deletes them

    auto empty = std::make_shared<bvmesh::Mesh>();
    RenderMesh none(empty);
    EXPECT_EQ(empty->displayLists().size(), 1u);
}

TEST_F(SceneRender, ThumbnailsAreTransparentAtTheCorners)
{
    Scene::instance()->addModel(graphtest::cubeModel(20.0f));
    QImage image;
    ASSERT_TRUE(manager.getModelImage(image, 256, 144, true, 0.0f, true, false));
    EXPECT_EQ(image.size(), QSize(256, 144));
    const QColor corner = image.pixelColor(0, 0);
    EXPECT_EQ(corner.alpha(), 0);
    // A transparent corner still carries the background colour; building a QColor from the three
    // channels leaves the alpha out of the comparison.
    EXPECT_TRUE(graphtest::near(QColor(corner.red(), corner.green(), corner.blue()), background(), 2));
    const QColor middle = image.pixelColor(128, 72);
    EXPECT_EQ(middle.alpha(), 255);
    image.save("/tmp/render_thumbnail.png");

    ASSERT_TRUE(manager.getModelImage(image, 256, 256, false, 0.1f, false, false));
    EXPECT_EQ(image.pixelColor(0, 0).alpha(), 255);

    graphtest::resetScene();
    // With nothing in the scene the call reports failure, yet the image still gets the requested
    // size.
    EXPECT_FALSE(manager.getModelImage(image, 64, 64, true, 0.0f, true, false));
    EXPECT_EQ(image.size(), QSize(64, 64));
}

TEST_F(SceneRender, TopProjectionImageCoversTheModelBox)
{
    auto mesh = bvmesh::Simple3DObject::makeCube(10.0f);
    auto model = std::make_shared<MeshModel>(mesh);
    // Doubling x turns the 10 mm cube into a box of 20 by 10 mm seen from above, so width and
    // height of the picture can be told apart.
    model->scale(Vector3(2, 1, 1), ScalePolicy::AroundModelCenter, Vector3(0, 0, 0), true);
    const QImage image = Scene::instance()->getModelProjectImage(model, 100, 100, 1.0f);
    ASSERT_EQ(image.size(), QSize(100, 100));
    EXPECT_EQ(image.format(), QImage::Format_RGB888);
    // 20 mm across the whole width, 10 mm over the middle half of the height.
    EXPECT_EQ(image.pixelColor(2, 50), QColor(255, 255, 255));
    // 20 mm over 100 pixels gives 5 pixels per mm, so the 10 mm depth fills 50 rows, about 25 to
    // 75. Row 30 is inside, rows 20 and 80 are outside, and columns 2 and 97 lie just within the
    // side edges.
    EXPECT_EQ(image.pixelColor(97, 50), QColor(255, 255, 255));
    EXPECT_EQ(image.pixelColor(50, 30), QColor(255, 255, 255));
    EXPECT_EQ(image.pixelColor(50, 20), QColor(0, 0, 0));
    EXPECT_EQ(image.pixelColor(50, 80), QColor(0, 0, 0));
}

TEST_F(SceneRender, ViewCubeRegionsAndClicks)
{
    QImage faces[6], hover[6];
    // Each face gets its own colour, so a pixel tells which face is shown. The hover images are
    // plain white and cannot pass for the green front face.
    const QColor colours[6] = {Qt::red, Qt::darkRed, Qt::blue, Qt::darkBlue, Qt::green, Qt::darkGreen};
    for (int i = 0; i < 6; ++i) {
        faces[i] = QImage(32, 32, QImage::Format_RGB888);
        faces[i].fill(colours[i]);
        hover[i] = QImage(32, 32, QImage::Format_RGB888);
        hover[i].fill(Qt::white);
    }
    Scene* scene = Scene::instance();
    manager.updateViewBoxTexture(faces, hover);
    manager.setViewMode(HomeView);
    manager.render();
    gl.image().save("/tmp/render_viewcube_home.png");

    manager.setViewMode(FrontView);
    manager.render();
    const int cx = kWidth / 2, cy = kHeight / 2;
    EXPECT_GT(gl.pixel(cx, cy).green(), gl.pixel(cx, cy).red() + 50);  // the front face image
    // A model filling the view does not hide the cube, nor the cube the
    // model around it.
    auto ball = sphereOnPlatform(60.0f);
    Scene::instance()->addModel(ball);
    manager.render();
    gl.image().save("/tmp/render_viewcube_ball.png");
    EXPECT_GT(gl.pixel(cx, cy).green(), gl.pixel(cx, cy).red() + 50);
    // 70 pixels to the side is beyond the cube, so the ball must show there: neither the
    // background nor the cube's colour.
    EXPECT_NE(gl.pixel(cx + 70, cy), background());
    EXPECT_NE(gl.pixel(cx + 70, cy), gl.pixel(cx, cy));
    Scene::instance()->removeModel(ball);

    // The two picks that follow hit the same region, so together they may ask for only one redraw.
    const int before = scene->rerenderRequests();
    EXPECT_EQ(scene->pointPickViewBox(Vector2(cx, cy)), FrontView);
    EXPECT_EQ(scene->pointPickViewBox(Vector2(cx + 5, cy - 5)), FrontView);
    EXPECT_EQ(scene->rerenderRequests(), before + 1);  // one redraw per region change
    EXPECT_EQ(scene->pointPickViewBox(Vector2(cx + 35, cy + 35)), 21);  // front, right, top corner
    EXPECT_EQ(scene->pointPickViewBox(Vector2(cx - 35, cy)), 7);        // front-left edge
    // A miss returns 0 and leaves no region under the cursor, so the first hover further down
    // counts as a change.
    EXPECT_EQ(scene->pointPickViewBox(Vector2(cx + 120, cy)), 0);

    // Hover reports the region and keeps the view; a press switches to it.
    manager.setViewMode(TopView);
    manager.render();
    // Kept to tell whether a pick turned the view: hovering must leave it equal, pressing must
    // not.
    const bvmesh::Matrix4 top = scene->rotateMatrix();
    UpdateType update = UpdateNone;
    EXPECT_TRUE(manager.pointPick(update, cx, cy, true));
    EXPECT_EQ(update, UpdateViewBox);
    EXPECT_EQ(scene->rotateMatrix(), top);
    EXPECT_EQ(scene->viewBox().hoverRegion(), TopView);
    // Moving within the region changes nothing to draw.
    EXPECT_TRUE(manager.pointPick(update, cx + 3, cy - 3, true));
    // update held UpdateViewBox from the call before, so pointPick resets it even when nothing
    // changed.
    EXPECT_EQ(update, UpdateNone);
    EXPECT_TRUE(manager.pointPick(update, cx + 35, cy + 35, false));
    EXPECT_NE(scene->rotateMatrix(), top);

    // A hidden cube takes no click: the press goes to the (empty) scene.
    manager.setViewBoxVisible(false);
    manager.render();
    EXPECT_FALSE(manager.pointPick(update, cx, cy, false));
    EXPECT_EQ(update, UpdateNone);
}

// A frame must leave OpenGL as it found it: a push on one matrix stack
// popped from another grows the stack by a frame each time until every
// later frame raises an error, and a buffer upload that meets that error
// takes it for its own failure.
TEST_F(SceneRender, FramesLeaveTheMatrixStacksAndTheErrorFlagAlone)
{
    Scene::instance()->addModel(sphereOnPlatform(10.0f));
    for (int mode : {HomeView, TopView, FrontView}) {
        manager.setViewMode(mode);  // sets the projection outside a frame
        // OpenGL guarantees only 2 levels for the projection stack and 32 for the modelview stack.
        // One level leaked per frame would overflow stacks of that size within 40 frames and raise
        // an error.
        for (int frame = 0; frame < 40; ++frame) {
            manager.render();
            ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR)) << "view " << mode << ", frame " << frame;
        }
        // Where the stacks are deeper than that no error would appear, so the depth is read as
        // well; 1 means that nothing is left pushed.
        GLint projection = 0, modelview = 0;
        glGetIntegerv(GL_PROJECTION_STACK_DEPTH, &projection);
        glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &modelview);
        EXPECT_EQ(projection, 1);
        EXPECT_EQ(modelview, 1);
    }
}
