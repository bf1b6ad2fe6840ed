#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QOpenGLWidget>
#include <QSurfaceFormat>
#include <QTest>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "support/GlApplication.h"
#include "../edit/EditSupportFixtures.h"
#include "../support/GraphFixtures.h"
#include "graph/ColorManager.h"
#include "graph/Command.h"
#include "graph/EditManagerImpl.h"
#include "graph/PickContainer.h"
#include "graph/Scene.h"
#include "graph/SceneManagerImpl.h"
#include "graph/Singleton.h"
#include "graph/Support.h"
#include "graph/SupportContact.h"

using namespace graph;
using bvmesh::Vector3;

namespace {

constexpr int kWidth = 480;
constexpr int kHeight = 360;

PickContainer* picks() { return Singleton<PickContainer>::instance(); }
CommandManager* commands() { return Singleton<CommandManager>::instance(); }

// The 3D view in support editing, cut down to the support operations: a
// hover previews, a left click adds, a right click removes, and with the
// drag switch on a left drag adds a support between press and release (the
// press is recorded with beginAddSupport).
class SupportViewHost : public QOpenGLWidget {
public:
    SupportViewHost(SceneManagerImpl& scene, EditManagerImpl& edit) : m_scene(scene), m_edit(edit)
    {
        setMouseTracking(true);
    }

    bool isReady() const { return m_ready; }
    SupportParam param = supporttest::pillarParam();
    bool dragSupport = false;

    QPoint toWidget(const Vector3& p) const
    {
        const Vector3 s = Scene::instance()->sceneToViewport(p);
        return QPoint(static_cast<int>(std::lround(s.x)), height() - 1 - static_cast<int>(std::lround(s.y)));
    }

protected:
    void initializeGL() override
    {
        m_scene.initialize(200, 120, 150, 200, 120, {}, QString());
        m_ready = true;
    }
    void resizeGL(int w, int h) override { m_scene.setViewport(0, 0, w, h); }
    void paintGL() override { m_scene.render(); }

    int glX(const QPoint& p) const { return p.x(); }
    int glY(const QPoint& p) const { return height() - 1 - p.y(); }

    void mousePressEvent(QMouseEvent* e) override
    {
        makeCurrent();
        if (e->button() == Qt::RightButton) {
            m_edit.removeSupport(glX(e->pos()), glY(e->pos()));
        } else if (e->button() == Qt::LeftButton) {
            m_pressed = true;
            m_moved = false;
            if (dragSupport)
                m_edit.beginAddSupport(glX(e->pos()), glY(e->pos()));
        }
        update();
    }
    void mouseMoveEvent(QMouseEvent* e) override
    {
        makeCurrent();
        if (m_pressed && (e->buttons() & Qt::LeftButton)) {
            m_moved = true;
            if (dragSupport)
                m_edit.dragPreviewSupport(glX(e->pos()), glY(e->pos()), param);
        } else if (!m_pressed) {
            m_edit.mouseMoveForSupport(glX(e->pos()), glY(e->pos()), param, false, true);
        }
        update();
    }
    void mouseReleaseEvent(QMouseEvent* e) override
    {
        if (e->button() != Qt::LeftButton || !m_pressed)
            return;
        m_pressed = false;
        makeCurrent();
        if (dragSupport)
            m_edit.endAddSupport(glX(e->pos()), glY(e->pos()), param);
        else if (!m_moved)
            m_edit.addSupport(glX(e->pos()), glY(e->pos()), param, false);
        update();
    }

private:
    SceneManagerImpl& m_scene;
    EditManagerImpl& m_edit;
    bool m_ready = false;
    bool m_pressed = false;
    bool m_moved = false;
};

// Pixels in the red that the tests give the support-preview error colour
// (lighting shades it, so the hue is judged, not the value).
int errorColouredPixels(const QImage& image)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.red() > 80 && c.green() < c.red() / 3 && c.blue() < c.red() / 3)
                ++count;
        }
    return count;
}

class SupportsInView : public ::testing::Test {
protected:
    void SetUp() override
    {
        graphtest::ensureGlApplication();
        graphtest::resetScene();
        commands()->clearAllCommand();
        supporttest::resetSupportCache();
        testing::internal::CaptureStdout();
        host = std::make_unique<SupportViewHost>(scene, edit);
        host->resize(kWidth, kHeight);
        host->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(host.get()));
        host->grabFramebuffer();
        testing::internal::GetCapturedStdout();
        ASSERT_TRUE(host->isReady());
        scene.setRenderMode(2, true);
        // Supports blue, previews green, invalid previews red.
        ColorManager* colours = ColorManager::instance();
        colours->m_supportColor = Color(0, 0, 1);
        colours->setSupportPreviewColor(Color(0, 1, 0));
        colours->setSupportPreviewErrorColor(Color(1, 0, 0));
        // The bridge floats 80 mm up, so that the front view, whose camera
        // stands lower, looks at the deck's underside (z 90).
        bridge = supporttest::bridgeModel();
        bridge->translate(Vector3(0, 0, 80), true);
        Scene::instance()->addModel(bridge);
        view(FrontView);
        edit.prepareForSupport(host->param, nullptr, nullptr);
    }
    void TearDown() override
    {
        if (host) {
            host->makeCurrent();
            Scene::instance()->setPreviewSupport(nullptr);
            scene.setRenderMode(0, true);
            host.reset();
        }
        graphtest::resetScene();
        commands()->clearAllCommand();
        supporttest::resetSupportCache();
    }

    void view(ViewMode mode)
    {
        host->makeCurrent();
        scene.setViewMode(mode);
        frame();
    }
    QImage frame() { return host->grabFramebuffer(); }
    QWindow* window() { return host->windowHandle(); }
    void hover(const Vector3& p) { QTest::mouseMove(window(), host->toWidget(p)); }
    void click(const Vector3& p, Qt::MouseButton button = Qt::LeftButton)
    {
        QTest::mouseClick(window(), button, Qt::NoModifier, host->toWidget(p));
    }
    // Press, a few moves, release; the last move stays for the preview.
    void drag(const Vector3& from, const Vector3& to, bool release = true)
    {
        const QPoint a = host->toWidget(from), b = host->toWidget(to);
        host->dragSupport = true;
        QTest::mousePress(window(), Qt::LeftButton, Qt::NoModifier, a);
        for (int i = 1; i <= 4; ++i)
            QTest::mouseEvent(QTest::MouseMove, window(), Qt::NoButton, Qt::NoModifier, a + (b - a) * i / 4);
        if (release)
            QTest::mouseRelease(window(), Qt::LeftButton, Qt::NoModifier, b);
    }
    size_t supportsOf(const std::shared_ptr<Model>& m) { return m->supports().size(); }

    SceneManagerImpl scene;
    EditManagerImpl edit;
    std::unique_ptr<SupportViewHost> host;
    std::shared_ptr<MeshModel> bridge;
};

}  // namespace

TEST_F(SupportsInView, ClickAddsUnderAnOverhangOnlyAndTheHoverFollows)
{
    const Vector3 under(0, 0, 90);
    hover(under);
    EXPECT_TRUE(Scene::instance()->getPreviewSupport());
    click(under);
    ASSERT_EQ(supportsOf(bridge), 1u);
    ASSERT_EQ(bridge->supportContacts().size(), 1u);
    EXPECT_EQ(bridge->supportContacts()[0]->support(), bridge->supports()[0]);
    EXPECT_TRUE(bridge->manualSupportChanged());
    EXPECT_NEAR(bridge->supports()[0]->data().path.front().z, 90.0f, 0.5f);

    // From above, the deck's top faces up: no preview, and a click adds
    // nothing.
    view(HomeView);
    const Vector3 top(-2, 0, 94);
    hover(top);
    EXPECT_FALSE(Scene::instance()->getPreviewSupport());
    click(top);
    EXPECT_EQ(supportsOf(bridge), 1u);
    EXPECT_EQ(commands()->commandStack()->undoCount(), 1);
}

TEST_F(SupportsInView, DragsAddStraightSupportsAndRefuseLeaningOnes)
{
    // Underside straight down to the platform: a standing support without a
    // marker.
    drag(Vector3(0, 0, 90), Vector3(0, 0, 0));
    ASSERT_EQ(supportsOf(bridge), 1u);
    const auto s = bridge->supports()[0];
    EXPECT_EQ(s->supportType(), 0);
    EXPECT_TRUE(bridge->supportContacts().empty());
    EXPECT_FALSE(Scene::instance()->getPreviewSupport());
    EXPECT_NEAR(s->data().path.front().z, 90.0f, 0.5f);
    EXPECT_NEAR(s->data().path.back().z, 0.0f, 0.5f);

    // The same drag upwards gives the same support.
    drag(Vector3(3, 0, 0), Vector3(3, 0, 90));
    ASSERT_EQ(supportsOf(bridge), 2u);
    const auto up = bridge->supports()[1];
    EXPECT_EQ(up->supportType(), 0);
    EXPECT_NEAR(up->data().path.front().z, 90.0f, 0.5f);
    EXPECT_NEAR(up->data().path.front().x, 3.0f, 0.5f);

    // 50° from straight down: the preview is drawn in the error colour and
    // the release adds nothing.
    const float away = 90.0f * std::tan(50.0f * 3.14159265f / 180.0f);
    drag(Vector3(-3, 0, 90), Vector3(-3, -away, 0), false);
    auto preview = Scene::instance()->getPreviewSupport();
    ASSERT_TRUE(preview);
    EXPECT_TRUE(preview->data().error);
    const QImage wrong = frame();
    wrong.save("/tmp/sup_drag_50deg.png");
    EXPECT_GT(errorColouredPixels(wrong), 30);
    QTest::mouseRelease(window(), Qt::LeftButton, Qt::NoModifier, host->toWidget(Vector3(-3, -away, 0)));
    EXPECT_EQ(supportsOf(bridge), 2u);

    // A valid preview is drawn in the ordinary preview colour.
    drag(Vector3(-3, 0, 90), Vector3(-3, 0, 0), false);
    preview = Scene::instance()->getPreviewSupport();
    ASSERT_TRUE(preview);
    EXPECT_FALSE(preview->data().error);
    const QImage right = frame();
    right.save("/tmp/sup_drag_straight.png");
    EXPECT_LT(errorColouredPixels(right), errorColouredPixels(wrong) / 4);
    QTest::mouseRelease(window(), Qt::LeftButton, Qt::NoModifier, host->toWidget(Vector3(-3, 0, 0)));
}

TEST_F(SupportsInView, SupportDraggedFromAnotherGoesWithItsHost)
{
    drag(Vector3(0, 0, 90), Vector3(0, 0, 0));
    ASSERT_EQ(supportsOf(bridge), 1u);
    const auto host1 = bridge->supports()[0];
    // From the front of the post at half height down to the platform.
    drag(Vector3(0, -0.9f, 45), Vector3(20, 0, 0));
    ASSERT_EQ(supportsOf(bridge), 2u);
    const auto child = bridge->supports()[1];
    EXPECT_EQ(child->supportType(), 1);
    ASSERT_EQ(child->connections().size(), 1u);
    EXPECT_EQ(child->connections()[0].support(), host1);
    EXPECT_TRUE(child->connections()[0].flag);
    ASSERT_EQ(host1->connections().size(), 1u);
    EXPECT_EQ(host1->connections()[0].support(), child);
    EXPECT_FALSE(host1->connections()[0].flag);
    // The new support starts on the host's path.
    EXPECT_NEAR(child->data().path.front().x, 0.0f, 0.05f);
    EXPECT_NEAR(child->data().path.front().z, 45.0f, 1.0f);

    // Removing the host takes the support it carries; undo brings both
    // back, still linked.
    host->dragSupport = false;
    click(Vector3(0, -0.9f, 70), Qt::RightButton);
    EXPECT_EQ(supportsOf(bridge), 0u);
    ASSERT_TRUE(edit.undo());
    EXPECT_EQ(supportsOf(bridge), 2u);
    EXPECT_EQ(child->connections()[0].support(), host1);
    EXPECT_EQ(host1->connections()[0].support(), child);
}

TEST_F(SupportsInView, SupportBehindAModelStays)
{
    drag(Vector3(0, 0, 90), Vector3(0, 0, 0));
    ASSERT_EQ(supportsOf(bridge), 1u);
    host->dragSupport = false;
    // A block between the camera and the post at half height.
    auto block = graphtest::cubeModel(12);
    block->translate(Vector3(0, -40, 39), true);
    Scene::instance()->addModel(block);
    frame();
    click(Vector3(0, -0.9f, 45), Qt::RightButton);
    EXPECT_EQ(supportsOf(bridge), 1u);
    // Above the block the same post goes.
    click(Vector3(0, -0.9f, 75), Qt::RightButton);
    EXPECT_EQ(supportsOf(bridge), 0u);
}

TEST_F(SupportsInView, UnpreparedNothingIsAdded)
{
    supporttest::forgetPreparation();
    testing::internal::CaptureStdout();
    click(Vector3(0, 0, 90));
    drag(Vector3(2, 0, 90), Vector3(2, 0, 0));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("call beginSupport first!"), std::string::npos) << out;
    EXPECT_EQ(supportsOf(bridge), 0u);
    EXPECT_FALSE(edit.canUndo());
}
