// Drain holes and labels placed by clicks on the real view: the panels lock
// the column while placing, and Apply cuts or merges into the cube.

#include "support/EditGlChecks.h"

#include "AddHoleWgt.h"
#include "AddLabelWgt.h"
#include "ComboBox.h"
#include "ConfigMgr.h"
#include "CutWgt.h"
#include "DentalBaseWgt.h"
#include "GraphMgr.h"
#include "GraphicsScene.h"
#include "GraphicsView.h"
#include "HollowWgt.h"
#include "MainWindow.h"
#include "MsgDlg.h"
#include "OverlayMenu.h"
#include "TextMgr.h"
#include "TaskMgr.h"
#include "UiStateMgr.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QGLWidget>
#include <QMap>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Set once by mount() and then shared by the tests of the fixture, so a panel left open by one
// test is still open in the next.
AddHoleWgt* g_hole = nullptr;
AddLabelWgt* g_label = nullptr;

void mount()
{
    // SetUp calls this for each test; leaving early keeps the panels from being made and connected
    // again.
    if (g_hole)
        return;
    OverlayMenu* o = toolWindow().overlayMenu();
    // The tool column's own panels once it builds them.
    g_hole = qobject_cast<AddHoleWgt*>(o->panel(TbHole));
    g_label = qobject_cast<AddLabelWgt*>(o->panel(TbLabel));
    // Only a complete pair is taken over. If one is missing, both are made below, put behind their
    // buttons and connected to the lock slots; panels found in the column get no second
    // connection.
    if (g_hole && g_label)
        return;
    g_hole = new AddHoleWgt(o);
    g_label = new AddLabelWgt(o);
    o->setPanel(TbHole, g_hole);
    o->setPanel(TbLabel, g_label);
    QObject::connect(g_hole->addHoleButton(), &QAbstractButton::clicked, o, &OverlayMenu::onLockUI);
    QObject::connect(g_hole, &AddHoleWgt::endAddHole, o, &OverlayMenu::onUnlockUI);
    QObject::connect(g_label->addLabelButton(), &QAbstractButton::clicked, o, &OverlayMenu::onLockUI);
    QObject::connect(g_label, &AddLabelWgt::endAddLabel, o, &OverlayMenu::onUnlockUI);
}

QWidget* viewport() { return toolWindow().view()->viewport(); }

// A view point on the cube's top face: in the middle column of the model's
// silhouette, a little below its highest point (the top face's far edge).
bool topFacePoint(QPoint& widgetPoint)
{
    // Finds the point by asking the scene which pixels hit the model, so no camera values are
    // needed. A coarse grid gives the silhouette's left and right ends, then one full column gives
    // its top and bottom; the result is false when nothing is hit.
    GraphMgr* g = GraphMgr::instance();
    const int w = viewport()->width(), h = viewport()->height();
    int minX = w, maxX = -1;
    // A step of 8 pixels is enough to find the middle. The grid leaves out the top eighth and the
    // right quarter of the view, so a model showing only there is not found. pointPick() is given
    // heights counted from the bottom, hence h - y.
    for (int y = h / 8; y < h; y += 8)
        for (int x = 0; x < w * 3 / 4; x += 8)
            if (g->pointPick(x, h - y, true)) {
                minX = std::min(minX, x);
                maxX = std::max(maxX, x);
            }
    if (maxX < 0)
        return false;
    const int cx = (minX + maxX) / 2;
    int top = -1, bottom = -1;
    for (int y = 0; y < h; ++y)
        if (g->pointPick(cx, h - y, true)) {
            if (top < 0)
                top = y;
            bottom = y;
        }
    // The scan has run many picks over the model; the highlight status is cleared before the test
    // clicks.
    g->clearHighlightStatus();
    if (top < 0)
        return false;
    // With the top at 100 and the bottom at 300 this gives 100 + 200 * 15 / 100 = 130. The
    // multiplication has to come first, as 15 / 100 is 0 in whole numbers.
    widgetPoint = QPoint(cx, top + (bottom - top) * 15 / 100);
    return true;
}



// Each test gets a fresh, picked cube in the home view. Messages are recorded and answered with 0,
// so none of them waits for a user.
class Placing : public ::testing::Test {
protected:
    void SetUp() override
    {
        MainWindow& w = toolWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
        mount();
        responder = std::make_unique<ScopedMsgResponder>([this](const MsgRequest& r) {
            asked.push_back(r.text);
            return 0;
        });
        ASSERT_TRUE(waitIdle());
        UiStateMgr::instance()->setUiMode(1);
        clearScene();
        // topFacePoint() needs the top face in sight, so the view is reset from whatever an
        // earlier test left.
        GraphMgr::instance()->setHomeView();
        static int n = 0;
        cube = loadMesh(writeStl(QString("place-cube%1.stl").arg(++n), boxTriangles({0, 0, 0}, {20, 20, 20})));
        ASSERT_TRUE(cube);
        pickOnly(cube);
        // Gives the view time to draw the cube before a test scans it for hits.
        QTest::qWait(100);
    }
    void click(const QPoint& p)
    {
        QTest::mouseClick(viewport(), Qt::LeftButton, Qt::NoModifier, p);
        QCoreApplication::processEvents();
    }
    ModelPtr cube;
    std::vector<QString> asked;
    std::unique_ptr<ScopedMsgResponder> responder;
};

}  // namespace

// A second panel of a kind behind a button stays connected to the task
// signals: it ends every run once more (a second unlock, a second message).
TEST(EditColumn, EachEditButtonOwnsTheOnlyPanelOfItsKind)
{
    OverlayMenu* o = toolWindow().overlayMenu();
    const struct {
        int button;
        QWidget* panel;
        // findChildren() searches the whole tree below the menu, so a second panel counts even
        // when no button leads to it.
        int count;
        const char* name;
    } cases[] = {
        {TbHollow, qobject_cast<HollowWgt*>(o->panel(TbHollow)), o->findChildren<HollowWgt*>().size(), "hollow"},
        {TbHole, qobject_cast<AddHoleWgt*>(o->panel(TbHole)), o->findChildren<AddHoleWgt*>().size(), "hole"},
        {TbLabel, qobject_cast<AddLabelWgt*>(o->panel(TbLabel)), o->findChildren<AddLabelWgt*>().size(), "label"},
        {TbCut, qobject_cast<CutWgt*>(o->panel(TbCut)), o->findChildren<CutWgt*>().size(), "cut"},
        {TbDentalBase, qobject_cast<DentalBaseWgt*>(o->panel(TbDentalBase)),
         o->findChildren<DentalBaseWgt*>().size(), "dental base"},
    };
    for (const auto& c : cases) {
        EXPECT_NE(c.panel, nullptr) << c.name << ": the column's own panel is behind its button";
        EXPECT_EQ(c.count, 1) << c.name;
    }
}

TEST_F(Placing, PenetratingCylinderDrillsThroughTheCube)
{
    OverlayMenu* o = toolWindow().overlayMenu();
    GraphMgr* g = GraphMgr::instance();
    QPoint top;
    ASSERT_TRUE(topFacePoint(top));
    o->updateWidgetState(nullptr);
    const int mode = UiStateMgr::instance()->m_modelEditMode;
    clickTool(TbHole);
    ASSERT_TRUE(g_hole->isVisible());
    g_hole->styleBox()->setCurrentIndex(0);
    g_hole->firstSizeBox()->setValue(2.0);
    g_hole->directionBox()->setCurrentIndex(1);  // vertical
    // A click toggles the box, so it is sent only when the box is off. It is aimed 8 pixels from
    // the left edge at mid height, and the assert below confirms that the setting followed.
    if (!g_hole->penetratingBox()->isChecked())
        QTest::mouseClick(g_hole->penetratingBox(), Qt::LeftButton, {}, QPoint(8, g_hole->penetratingBox()->height() / 2));
    ASSERT_TRUE(ConfigMgr::instance()->makeHole.cylinderPenetrating);

    QSignalSpy lock(o, &OverlayMenu::lockInterface);
    QTest::mouseClick(g_hole->addHoleButton(), Qt::LeftButton);
    // Mode 3 is expected while a hole is being placed and 4 in the label test; a finished or
    // cancelled hole run has to return to 0.
    EXPECT_EQ(int(g->renderMode()), 3);
    EXPECT_TRUE(o->isLocked());
    click(top);
    ASSERT_EQ(g->getHoleCnt(), 1) << "the click on the top face adds a hole";
    EXPECT_TRUE(g_hole->applyButton()->isEnabled());
    screenshot("edit-hole-placed");

    QTest::mouseClick(g_hole->applyButton(), Qt::LeftButton);
    EXPECT_FALSE(g_hole->isVisible());
    ASSERT_TRUE(waitIdle(60000));
    QTest::qWait(100);
    EXPECT_FALSE(o->isLocked());
    ASSERT_EQ(lock.count(), 2) << "one lock, one unlock";
    EXPECT_EQ(int(g->renderMode()), 0);
    EXPECT_EQ(UiStateMgr::instance()->m_modelEditMode, mode) << "the mode before the panel opened";
    const StlCheck drilled = checkStl(exportScene("place-drilled.stl"));
    EXPECT_TRUE(drilled.closedAndOriented);
    EXPECT_TRUE(drilled.admeshClean);
    // A drill that reached neither face would leave a closed cavity inside, which counts as a
    // second part.
    EXPECT_EQ(drilled.parts, 1);
    // A hole 2 mm wide through 20 mm removes pi * 1 * 1 * 20 = 62.8 mm^3, with 5 percent allowed.
    // If 2.0 were taken as the radius, 251 mm^3 would be missing.
    EXPECT_NEAR(8000 - drilled.volume, 20 * M_PI, 0.05 * 20 * M_PI);

    g->undoEdit();
    QCoreApplication::processEvents();
    EXPECT_NEAR(checkStl(exportScene("place-undrilled.stl")).volume, 8000, 1);
}

TEST_F(Placing, CancelRemovesThePlacedHoles)
{
    OverlayMenu* o = toolWindow().overlayMenu();
    GraphMgr* g = GraphMgr::instance();
    QPoint top;
    ASSERT_TRUE(topFacePoint(top));
    o->updateWidgetState(nullptr);
    clickTool(TbHole);
    QTest::mouseClick(g_hole->addHoleButton(), Qt::LeftButton);
    click(top);
    ASSERT_EQ(g->getHoleCnt(), 1);
    QTest::mouseClick(g_hole->cancelButton(), Qt::LeftButton);
    EXPECT_EQ(g->getHoleCnt(), 0);
    EXPECT_FALSE(o->isLocked());
    // Unlike Apply, Cancel keeps the panel open, so the last line closes it for the next test.
    EXPECT_TRUE(g_hole->isVisible());
    EXPECT_EQ(int(g->renderMode()), 0);
    clickTool(TbHole);
}

TEST_F(Placing, EmbossedLabelRaisesTheTopAndDebossedCutsIn)
{
    OverlayMenu* o = toolWindow().overlayMenu();
    GraphMgr* g = GraphMgr::instance();
    for (int style : {0, 1}) {
        // A fresh cube: undoing a merge gives the cube its placed label back.
        if (style == 1) {
            clearScene();
            cube = loadMesh(writeStl("place-cube-deboss.stl", boxTriangles({0, 0, 0}, {20, 20, 20})));
            ASSERT_TRUE(cube);
            pickOnly(cube);
            QTest::qWait(100);
        }
        QPoint top;
        ASSERT_TRUE(topFacePoint(top));
        o->updateWidgetState(nullptr);
        clickTool(TbLabel);
        ASSERT_TRUE(g_label->isVisible());
        g_label->contentEdit()->setText("AB");
        g_label->sizeBox()->setValue(3.0);
        g_label->heightBox()->setValue(0.5);
        g_label->styleBox()->setCurrentIndex(style);
        // Made anew in each round, so the count of two covers one style's lock and unlock.
        QSignalSpy lock(o, &OverlayMenu::lockInterface);
        QTest::mouseClick(g_label->addLabelButton(), Qt::LeftButton);
        EXPECT_EQ(int(g->renderMode()), 4);
        click(top);
        ASSERT_EQ(g->getFontModelCnt(), 1) << style;
        if (style == 0)
            screenshot("edit-label-placed");
        QTest::mouseClick(g_label->applyButton(), Qt::LeftButton);
        ASSERT_TRUE(waitIdle(60000));
        QTest::qWait(100);
        EXPECT_EQ(lock.count(), 2) << style;
        EXPECT_FALSE(o->isLocked());
        pickOnly(cube);
        ModelPtrs models;
        g->getModelList(models);
        ASSERT_EQ(models.size(), 1u);
        // Picked from the list, because the merge may have put a new model in the place of the one
        // cube points to.
        pickOnly(models[0]);
        const StlCheck merged = checkStl(exportScene(QString("place-label%1.stl").arg(style)));
        EXPECT_TRUE(merged.closedAndOriented) << style;
        // Raised text shows in the height, 20 + 0.5 mm. Sunken text does not add to the height, so
        // there the volume has to drop below 7999.9.
        if (style == 0)
            EXPECT_NEAR(pickedSize().z(), 20.5, 0.05) << "embossed 0.5 mm above the top";
        else
            EXPECT_LT(merged.volume, 8000 - 0.1) << "debossed into the top";
        g->undoEdit();
        QCoreApplication::processEvents();
        g->getModelList(models);
        ASSERT_EQ(models.size(), 1u);
        // The undo may bring back another object as well, so the pointer is taken again from the
        // list.
        cube = models[0];
        pickOnly(cube);
        EXPECT_NEAR(checkStl(exportScene("place-unlabelled.stl")).volume, 8000, 1) << style;
    }
}

// A click off the model places nothing and says why; with nothing placed,
// Escape still leaves placing and unlocks the interface.
TEST_F(Placing, AMissedClickSaysWhyAndEscapeLeaves)
{
    OverlayMenu* o = toolWindow().overlayMenu();
    GraphMgr* g = GraphMgr::instance();
    GraphicsScene* scene = toolWindow().view()->graphicsScene();
    o->updateWidgetState(nullptr);
    clickTool(TbHole);
    QTest::mouseClick(g_hole->addHoleButton(), Qt::LeftButton);
    ASSERT_TRUE(o->isLocked());
    click(QPoint(5, 5));  // the empty corner of the view
    EXPECT_EQ(g->getHoleCnt(), 0);
    EXPECT_EQ(scene->placementNote(), TextMgr::text(503));
    EXPECT_TRUE(g_hole->cancelButton()->isEnabled());
    screenshot("edit-hole-missed");
    // Qt acts on shortcuts only in the active window, so the main window is activated before
    // Escape is sent.
    QApplication::setActiveWindow(&toolWindow());
    QTest::keyClick(viewport(), Qt::Key_Escape);
    EXPECT_EQ(int(g->renderMode()), 0);
    EXPECT_FALSE(o->isLocked());
    clickTool(TbHole);

    // An empty label text: the note names it.
    const QString kept = ConfigMgr::instance()->fontModel.content;
    // Cleared in the shared configuration before the panel opens and put back at the end, since
    // later tests can read the same content.
    ConfigMgr::instance()->fontModel.content.clear();
    QPoint top;
    ASSERT_TRUE(topFacePoint(top));
    clickTool(TbLabel);
    QTest::mouseClick(g_label->addLabelButton(), Qt::LeftButton);
    // The point is a good one on the top face, so the missing text is the one reason left for
    // refusing.
    click(top);
    EXPECT_EQ(g->getFontModelCnt(), 0);
    EXPECT_EQ(scene->placementNote(), TextMgr::text(504));
    QTest::mouseClick(g_label->cancelButton(), Qt::LeftButton);
    EXPECT_FALSE(o->isLocked());
    ConfigMgr::instance()->fontModel.content = kept;
    clickTool(TbLabel);
}
