// Placing drain holes and text labels with the mouse in the real 3D view.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFont>
#include <QImage>
#include <QMouseEvent>
#include <QOpenGLWidget>
#include <QSurfaceFormat>
#include <QTest>
#include <cmath>
#include <memory>

#include "support/GlApplication.h"
#include "../support/GraphFixtures.h"
#include "../support/ToolFixtures.h"
#include "graph/Command.h"
#include "graph/DataCache.h"
#include "graph/EditManagerImpl.h"
#include "graph/PickContainer.h"
#include "graph/RenderSlcData.h"
#include "graph/Scene.h"
#include "graph/SceneManagerImpl.h"
#include "graph/Singleton.h"
#include "graph/SlcModel.h"

using namespace graph;
using bvmesh::Vector3;

namespace {

constexpr int kWidth = 480;
constexpr int kHeight = 360;

CommandManager* commands() { return Singleton<CommandManager>::instance(); }
DataCache* cache() { return Singleton<DataCache>::instance(); }

// The 3D view as the hole and label panels use it: every cursor move shows
// the preview, a press places (or, when removing, takes a hole away).
class HoleViewHost : public QOpenGLWidget {
public:
    // Selects which edit manager call act() makes. RemoveHoles has no preview, so it reacts to
    // presses alone.
    enum Tool { Holes, Labels, RemoveHoles };

    // Both managers are held by reference and must outlive the widget.
    HoleViewHost(SceneManagerImpl& scene, EditManagerImpl& edit) : m_scene(scene), m_edit(edit)
    {
        // Without tracking, Qt sends move events only while a button is held, and a plain hover
        // would never reach the preview.
        setMouseTracking(true);
    }

    Tool tool = Holes;
    HoleParam hole;
    FontModelParam label;
    // What the last call of the edit manager answered.
    int lastHoleResult = 99;
    // Previews write these results as well as presses, so read them right after the event of
    // interest.
    bool lastLabelResult = false;

    bool isReady() const { return m_ready; }
    // sceneToViewport counts y from the bottom, Qt from the top. With a height of 360, viewport y
    // 100 becomes widget y 259, and act() turns 259 back into 100. The result depends on the
    // current view, so compute it after any change of view mode or scale.
    QPoint toWidget(const Vector3& p) const
    {
        const Vector3 s = Scene::instance()->sceneToViewport(p);
        return QPoint(static_cast<int>(std::lround(s.x)), height() - 1 - static_cast<int>(std::lround(s.y)));
    }

protected:
    // Qt calls this with the context current, before the first paint, so the ready flag tells
    // SetUp that the GL side was really initialised.
    void initializeGL() override
    {
        m_scene.initialize(200, 120, 150, 200, 120, {}, QString());
        m_ready = true;
    }
    void resizeGL(int w, int h) override { m_scene.setViewport(0, 0, w, h); }
    void paintGL() override { m_scene.render(); }

    void mouseMoveEvent(QMouseEvent* e) override { act(e->pos(), true); }
    // Placing happens on the press; the release has no handler here.
    void mousePressEvent(QMouseEvent* e) override
    {
        if (e->button() == Qt::LeftButton)
            act(e->pos(), false);
    }

private:
    void act(const QPoint& p, bool preview)
    {
        // Qt makes the context current for the GL callbacks but not for mouse events, and the edit
        // manager is called from one here.
        makeCurrent();
        const int x = p.x(), y = height() - 1 - p.y();
        // With RemoveHoles a move matches none of the three branches and leaves lastHoleResult at
        // its previous value.
        if (tool == Holes)
            lastHoleResult = m_edit.addHole(x, y, hole, preview);
        else if (tool == Labels)
            lastLabelResult = m_edit.addFontModel(x, y, label, preview);
        else if (!preview)
            lastHoleResult = m_edit.removeHole(x, y);
        update();
    }

    SceneManagerImpl& m_scene;
    EditManagerImpl& m_edit;
    bool m_ready = false;
};

// lo and hi are opposite corners in scene coordinates. The scene is given the same object that is
// returned, so a test can inspect its holes and labels after clicking.
std::shared_ptr<MeshModel> boxModel(const Vector3& lo, const Vector3& hi)
{
    auto m = std::make_shared<MeshModel>(graphtest::box(lo, hi));
    m->calcVolume();
    Scene::instance()->addModel(m);
    return m;
}

::testing::AssertionResult near(const Vector3& a, const Vector3& b, float tol = 1e-3f)
{
    // The tolerance applies to the distance between the two points, not to each coordinate.
    // Returning an AssertionResult lets EXPECT_TRUE print both vectors on failure.
    if (a.distance(b) <= tol)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ") vs (" << b.x << ", "
                                         << b.y << ", " << b.z << ")";
}

class HolesInView : public ::testing::Test {
protected:
    void SetUp() override
    {
        graphtest::ensureGlApplication();
        // Scene, command stack and data cache are shared by the whole process, so leftovers from
        // an earlier test have to go before the view is built.
        graphtest::resetScene();
        commands()->clearAllCommand();
        testing::internal::CaptureStdout();
        host = std::make_unique<HoleViewHost>(scene, edit);
        host->resize(kWidth, kHeight);
        host->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(host.get()));
        // Grabbing forces a first frame, and with it initializeGL, so isReady() can be checked
        // without waiting for a paint event. Output printed meanwhile is captured and dropped.
        host->grabFramebuffer();
        testing::internal::GetCapturedStdout();
        ASSERT_TRUE(host->isReady());
    }
    void TearDown() override
    {
        // TearDown also runs when an assertion in SetUp failed, possibly before the host existed.
        // Otherwise the mode is reset while the widget and its context are still alive, since the
        // scene outlives both.
        if (host) {
            host->makeCurrent();
            scene.setRenderMode(ModelMode, true);
            host.reset();
        }
        graphtest::resetScene();
        commands()->clearAllCommand();
        // Placed labels are also listed in the shared cache; a leftover would upset the label
        // test, which expects exactly one entry.
        cache()->clearFontModels();
    }

    void mode(RenderMode m, ViewMode view)
    {
        host->makeCurrent();
        scene.setRenderMode(m, true);
        scene.setViewMode(view);
        // Draws a frame at once, so that the following hover or click works on the new mode and
        // view.
        host->grabFramebuffer();
    }
    void hover(const Vector3& p) { hoverWidget(host->toWidget(p)); }
    // A move to where the cursor already is sends no event: step aside first.
    void hoverWidget(const QPoint& p)
    {
        // Static, so the remembered position carries over from one test to the next, each of which
        // builds a new fixture and window.
        static QPoint last(-1, -1);
        if (p == last)
            QTest::mouseMove(host->windowHandle(), p + QPoint(1, 1));
        QTest::mouseMove(host->windowHandle(), p);
        last = p;
    }
    void click(const Vector3& p)
    {
        // Moving first means a preview already exists at the spot when the press arrives, as with
        // a real mouse.
        hover(p);
        QTest::mousePress(host->windowHandle(), Qt::LeftButton, Qt::NoModifier, host->toWidget(p));
        QTest::mouseRelease(host->windowHandle(), Qt::LeftButton, Qt::NoModifier, host->toWidget(p));
    }
    // Equal top and bottom diameters make the hole straight; fields not set here keep the defaults
    // of HoleParam.
    static HoleParam cylinder(float diameter, float length, int direction, bool through)
    {
        HoleParam p;
        p.topDiameter = p.bottomDiameter = diameter;
        p.length = length;
        p.direction = direction;
        p.isPenetrating = through;
        return p;
    }

    SceneManagerImpl scene;
    EditManagerImpl edit;
    // Declared last and so destroyed first, because it refers to scene and edit.
    std::unique_ptr<HoleViewHost> host;
};

}  // namespace

// One preview object follows the cursor and becomes the placed hole; a
// through hole reaches 5 mm beyond the far wall whatever length was set.
TEST_F(HolesInView, ThroughHoleClickedOntoAPlate)
{
    auto plate = boxModel(Vector3(-10, -10, 0), Vector3(10, 10, 10));
    mode(HoleMode, TopView);
    host->hole = cylinder(4, 2, 1, true);
    hover(Vector3(3, 0, 10));
    const auto preview = Scene::instance()->previewHole();
    ASSERT_TRUE(preview);
    // A preview also answers 0, so the result alone does not show that a hole was placed; the hole
    // list does.
    EXPECT_EQ(host->lastHoleResult, 0);
    EXPECT_TRUE(plate->holes().empty());
    hover(Vector3(0, 0, 10));
    EXPECT_EQ(Scene::instance()->previewHole(), preview);  // reused
    click(Vector3(0, 0, 10));
    ASSERT_EQ(plate->holes().size(), 1u);
    const auto hole = plate->holes()[0];
    EXPECT_EQ(hole, preview);
    EXPECT_EQ(Scene::instance()->previewHole(), nullptr);
    EXPECT_EQ(hole->parentModel(), plate);
    // 10 mm of plate plus 5 mm beyond it, in place of the 2 mm that was set.
    EXPECT_NEAR(hole->param().length, 15.0f, 0.01f);
    EXPECT_TRUE(near(hole->normal(), Vector3(0, 0, 1)));
    EXPECT_NEAR(hole->position().z, 10.0f, 1e-3f);
    std::vector<std::shared_ptr<HoleStructure>> added, removed;
    std::vector<std::shared_ptr<Model>> addedModels, removedModels;
    cache()->getCachedHole(added, removed, addedModels, removedModels);
    EXPECT_EQ(added, (std::vector<std::shared_ptr<HoleStructure>>{hole}));
    // The next move makes a fresh preview.
    hover(Vector3(4, 4, 10));
    ASSERT_TRUE(Scene::instance()->previewHole());
    EXPECT_NE(Scene::instance()->previewHole(), hole);
    EXPECT_TRUE(edit.undo());
    EXPECT_TRUE(plate->holes().empty());
}

TEST_F(HolesInView, DirectionCodesChooseTheAxisFromTheFace)
{
    // A block turned so that its +x face has the normal (0.6, 0.8, 0).
    auto block = boxModel(Vector3(-10, -10, 0), Vector3(10, 10, 10));
    // atan2(0.8, 0.6) is about 53.13°, which turns (1, 0, 0) into (0.6, 0.8, 0).
    block->rotate(Vector3(0, 0, 1), std::atan2(0.8f, 0.6f), RotatePolicy::AroundPoint, Vector3(), false);
    mode(HoleMode, BackView);
    // The centre of the turned face: 10 mm along the normal gives (6, 8), at half of the 10 mm
    // height.
    const Vector3 onFace(6, 8, 5);
    // Codes 0 and 2 agree on this vertical wall; code 2 is tried on the top face after the loop,
    // where it is refused.
    struct Case {
        int direction;
        bool placed;
        Vector3 axis;
    } cases[] = {
        {3, true, Vector3(1, 0, 0)},
        {4, true, Vector3(0, 1, 0)},
        {0, true, Vector3(0.6f, 0.8f, 0)},
        {2, true, Vector3(0.6f, 0.8f, 0)},
        {1, false, Vector3()},  // the wall is vertical: no z axis
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.direction);
        host->hole = cylinder(2, 3, c.direction, false);
        // The offset stays in the face, since 0.6 * 0.2 - 0.8 * 0.15 = 0.
        hover(onFace + Vector3(0.2f, -0.15f, 0));  // a preview first
        click(onFace);
        // The refused direction answers 0 too, so the hole count below decides.
        EXPECT_EQ(host->lastHoleResult, 0);
        EXPECT_EQ(Scene::instance()->previewHole(), nullptr);
        ASSERT_EQ(block->holes().size(), c.placed ? 1u : 0u);
        if (c.placed) {
            EXPECT_TRUE(near(block->holes()[0]->normal(), c.axis));
            // Each case expects a count of 0 or 1, so the hole of the previous one must not
            // remain.
            block->clearHoles();
        }
    }
    // A horizontal top face refuses the horizontal direction.
    mode(HoleMode, TopView);
    host->hole = cylinder(2, 3, 2, false);
    click(Vector3(0, 0, 10));
    EXPECT_TRUE(block->holes().empty());
}

TEST_F(HolesInView, ContourStacksAndEmptySpaceGetNoHole)
{
    auto data = std::make_shared<bvmesh::slc_data_t>();
    data->thickness = 0.5f;
    // Ten square layers of 0.5 mm make a stack 5 mm high, hence the hover at z 5.
    for (int i = 0; i < 10; ++i)
        data->layers.push_back({{{-10, -10}, {10, -10}, {10, 10}, {-10, 10}}});
    auto stack = std::make_shared<SlcModel>();
    stack->setData(std::make_shared<RenderSlcData>(data));
    Scene::instance()->addModel(stack);
    mode(HoleMode, TopView);
    host->hole = cylinder(2, 3, 0, false);
    hover(Vector3(0, 0, 5));
    EXPECT_EQ(host->lastHoleResult, -1);
    EXPECT_EQ(Scene::instance()->previewHole(), nullptr);
    click(Vector3(0, 0, 5));
    EXPECT_EQ(host->lastHoleResult, -1);
    EXPECT_TRUE(stack->holes().empty());

    // Off every model: the preview goes (0), then there is none to lose (-1).
    auto plate = boxModel(Vector3(30, -10, 0), Vector3(50, 10, 10));
    // Called again to draw the newly added plate before the cursor moves over it.
    mode(HoleMode, TopView);
    hover(Vector3(40, 0, 10));
    ASSERT_TRUE(Scene::instance()->previewHole());
    hoverWidget(QPoint(2, 2));
    EXPECT_EQ(host->lastHoleResult, 0);
    EXPECT_EQ(Scene::instance()->previewHole(), nullptr);
    // A different pixel, still off the models, so that a new move event arrives.
    hoverWidget(QPoint(3, 3));
    EXPECT_EQ(host->lastHoleResult, -1);
    // Outside hole mode nothing is placed.
    mode(ModelMode, TopView);
    click(Vector3(40, 0, 10));
    EXPECT_EQ(host->lastHoleResult, -1);
    EXPECT_TRUE(plate->holes().empty());
}

TEST_F(HolesInView, AHoleBehindAModelSurfaceIsNotRemoved)
{
    auto plate = boxModel(Vector3(-10, -10, 0), Vector3(10, 10, 10));
    mode(HoleMode, TopView);
    host->hole = cylinder(3, 4, 1, false);
    click(Vector3(0, 0, 10));
    ASSERT_EQ(plate->holes().size(), 1u);
    // A block floating above the hole hides it from the top.
    auto cover = boxModel(Vector3(-5, -5, 20), Vector3(5, 5, 25));
    host->tool = HoleViewHost::RemoveHoles;
    click(Vector3(0, 0, 25));
    // 0 although nothing was removed; a successful removal below gives the same answer.
    EXPECT_EQ(host->lastHoleResult, 0);
    EXPECT_EQ(plate->holes().size(), 1u);
    Scene::instance()->removeModel(cover);
    // The point only selects a pixel through toWidget; its height is not passed on.
    click(Vector3(0, 0, 12));
    EXPECT_EQ(host->lastHoleResult, 0);
    EXPECT_TRUE(plate->holes().empty());
    EXPECT_TRUE(edit.undo());
    EXPECT_EQ(plate->holes().size(), 1u);
    mode(ModelMode, TopView);
    click(Vector3(0, 0, 12));
    EXPECT_EQ(host->lastHoleResult, -1);
}

TEST_F(HolesInView, LabelPreviewFollowsTheCursorAndAPressPlacesIt)
{
    auto block = boxModel(Vector3(-10, -10, 0), Vector3(10, 10, 20));
    mode(FontModelMode, FrontView);
    host->tool = HoleViewHost::Labels;
    host->label.text = "AB";
    host->label.fontHeight = 6;
    host->label.thickness = 1.5f;
    host->label.embedDepth = 0.5f;
    hover(Vector3(0, -10, 10));
    const auto preview = Scene::instance()->previewFontModel();
    ASSERT_TRUE(preview);
    EXPECT_TRUE(edit.validFontModel());
    // A move that shows a label preview answers false, and the one that drops it below answers
    // true.
    EXPECT_FALSE(host->lastLabelResult);
    hover(Vector3(1, -10, 10));
    EXPECT_EQ(Scene::instance()->previewFontModel(), preview);
    // Off the models the preview goes.
    hoverWidget(QPoint(2, 2));
    EXPECT_EQ(Scene::instance()->previewFontModel(), nullptr);
    EXPECT_FALSE(edit.validFontModel());
    EXPECT_TRUE(host->lastLabelResult);

    click(Vector3(0, -10, 10));
    ASSERT_EQ(block->fontModels().size(), 1u);
    EXPECT_EQ(Scene::instance()->previewFontModel(), nullptr);
    EXPECT_EQ(cache()->fontModels().size(), 1u);
    const bvmesh::AABB box = block->fontModels()[0]->aabb();
    // Thickness 1.5 less embed depth 0.5 leaves 1 mm in front of the face at y -10.
    EXPECT_NEAR(box.min.y, -11.0f, 1e-3f);  // raised 1 mm out of the face
    EXPECT_TRUE(edit.undo());
    EXPECT_TRUE(block->fontModels().empty());
}

// Screenshot: hole mode with the preview hole over the top face and an
// embossed label on the front face.
TEST_F(HolesInView, HoleModeScreenshot)
{
    auto block = boxModel(Vector3(-15, -15, 0), Vector3(15, 15, 25));
    mode(FontModelMode, FrontView);
    host->tool = HoleViewHost::Labels;
    host->label.text = "Resin";
    host->label.fontHeight = 8;
    host->label.thickness = 1.5f;
    host->label.embedDepth = 0.5f;
    click(Vector3(0, -15, 12));
    ASSERT_EQ(block->fontModels().size(), 1u);

    mode(HoleMode, HomeView);
    Scene::instance()->setScale(4.0f, Vector3(0, 0, 12));
    // setScale changes the projection outside mode(), so the frame has to be drawn again before
    // clicking.
    host->grabFramebuffer();
    host->tool = HoleViewHost::Holes;
    host->hole = cylinder(6, 8, 0, false);
    click(Vector3(-8, 6, 25));
    host->hole = cylinder(4, 8, 0, false);
    hover(Vector3(6, 2, 25));
    ASSERT_TRUE(Scene::instance()->previewHole());
    // The hovered preview is not counted among the block's holes.
    ASSERT_EQ(block->holes().size(), 1u);
    host->makeCurrent();
    const QImage image = host->grabFramebuffer();
    ASSERT_FALSE(image.isNull());
    image.save("/tmp/hole-mode.png");
    // The preview is drawn in the support colour.
    const QPoint p = host->toWidget(Vector3(6, 2, 26));
    // Looks up a widget position in the image, which matches at a device pixel ratio of 1.
    const QColor c = image.pixelColor(p);
    // Compares channels instead of exact values, so shading may change the brightness.
    EXPECT_GT(c.red(), c.blue()) << c.name().toStdString();
}
