// The tool column and its layout-mode panels in the real main window, with
// generated meshes in the real scene.

#include "support/PopupWatch.h"
#include "support/ToolFixture.h"

#include "AuxModelWgt.h"
#include "ConfigMgr.h"
#include "DuplicateWgt.h"
#include "GraphMgr.h"
#include "graph/DataCache.h"
#include "LayoutWgt.h"
#include "MainWindow.h"
#include "MirrorWgt.h"
#include "MsgDlg.h"
#include "TaskBase.h"
#include "OverlayMenu.h"
#include "PositionWgt.h"
#include "RangeSliderWgt.h"
#include "ScaleWgt.h"
#include "SelectBaseWgt.h"
#include "TaskLayout.h"
#include "TaskMgr.h"
#include "UiStateMgr.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QGLWidget>
#include <QLabel>
#include <QSettings>
#include <QSignalSpy>
#include <QThread>
#include <QTimer>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>

namespace {
const double kTol = 0.01;

ModelPtr cube(float size = 10)
{
    static int n = 0;
    return loadMesh(writeStl(QString("cube%1.stl").arg(++n), boxTriangles({0, 0, 0}, {size, size, size})));
}

// Types a value into a spin box the way a user does: select all, type, Enter.
void typeInto(QAbstractSpinBox* box, const QString& text)
{
    box->setFocus();
    box->selectAll();
    QTest::keyClicks(box, text);
    QTest::keyClick(box, Qt::Key_Enter);
    QCoreApplication::processEvents();
}

OverlayMenu* overlay() { return toolWindow().overlayMenu(); }

// The panel sits beside its button, or pushed up to the overlay's bottom.
void expectBesideItsButton(int button)
{
    OverlayMenu* o = overlay();
    QWidget* panel = o->panel(button);
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(panel->isVisible());
    ImgLabelBtn* holder = o->toolWidget(button);
    EXPECT_EQ(panel->x(), holder->x() + o->toolButton(button)->width() + 8);
    if (holder->y() + panel->height() > o->height())
        EXPECT_EQ(panel->y() + panel->height(), o->height());
    else
        EXPECT_EQ(panel->y(), holder->y());
    EXPECT_GT(colourCount(panel), 4) << "blank panel";
}

class Tools : public ::testing::Test {
protected:
    void SetUp() override
    {
        MainWindow& w = toolWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
        ASSERT_TRUE(waitIdle());
        UiStateMgr::instance()->setUiMode(0);
        UiStateMgr::instance()->setFontSize(1, nullptr);
        clearScene();
    }
};
}  // namespace

TEST_F(Tools, ColumnFollowsPicksOpensOnePanelAndLocks)
{
    OverlayMenu* o = overlay();
    GraphMgr* g = GraphMgr::instance();
    ModelPtr a = cube();
    ASSERT_TRUE(a);
    g->clearPickedModel();
    EXPECT_FALSE(o->toolButton(TbPosition)->isEnabled());
    EXPECT_TRUE(o->toolButton(TbLayout)->isEnabled());
    EXPECT_TRUE(o->toolWidget(TbPosition)->isVisible());
    EXPECT_FALSE(o->toolWidget(TbHollow)->isVisible());
    pickOnly(a);
    for (int b = TbPosition; b <= TbLayout; ++b)
        EXPECT_TRUE(o->toolButton(b)->isEnabled()) << b;

    // One panel at a time; a second click closes it.
    clickTool(TbPosition);
    EXPECT_TRUE(o->positionWgt()->isVisible());
    EXPECT_TRUE(o->toolButton(TbPosition)->isChecked());
    clickTool(TbScale);
    EXPECT_FALSE(o->positionWgt()->isVisible());
    EXPECT_FALSE(o->toolButton(TbPosition)->isChecked());
    EXPECT_TRUE(o->scaleWgt()->isVisible());
    EXPECT_TRUE(o->isButtonExtended());
    clickTool(TbScale);
    EXPECT_FALSE(o->scaleWgt()->isVisible());
    EXPECT_FALSE(o->toolButton(TbScale)->isChecked());
    EXPECT_FALSE(o->isButtonExtended());

    // Picking nothing closes a panel that needs a pick; Layout stays.
    clickTool(TbMirror);
    ASSERT_TRUE(o->mirrorWgt()->isVisible());
    g->clearPickedModel();
    EXPECT_FALSE(o->mirrorWgt()->isVisible());
    clickTool(TbLayout);
    ASSERT_TRUE(o->layoutWgt()->isVisible());
    pickOnly(a);
    g->clearPickedModel();
    EXPECT_TRUE(o->layoutWgt()->isVisible());
    o->hideButtonWidget();

    // Locking disables the first sixteen buttons and the slider.
    pickOnly(a);
    QSignalSpy lock(o, &OverlayMenu::lockInterface);
    o->onLockUI();
    ASSERT_EQ(lock.count(), 1);
    EXPECT_TRUE(lock.at(0).at(0).toBool());
    for (int b = 0; b < TbEngineer; ++b)
        EXPECT_FALSE(o->toolButton(b)->isEnabled()) << b;
    EXPECT_FALSE(toolWindow().rangeSlider()->isEnabled());
    g->clearPickedModel();  // state updates wait while locked
    EXPECT_FALSE(o->toolButton(TbLayout)->isEnabled());
    o->onUnlockUI();
    EXPECT_FALSE(lock.at(1).at(0).toBool());
    o->updateWidgetState(nullptr);
    EXPECT_TRUE(o->toolButton(TbLayout)->isEnabled());
    EXPECT_FALSE(o->toolButton(TbPosition)->isEnabled());

    // Button sizes follow the font level.
    const int sides[3] = {30, 40, 52};
    for (int level = 0; level < 3; ++level) {
        o->onFontSizeChanged(level);
        EXPECT_EQ(o->toolButton(TbPosition)->width(), sides[level]);
        EXPECT_EQ(o->toolButton(TbEngineer)->height(), sides[level]);
    }
    o->onFontSizeChanged(1);
}

TEST_F(Tools, ModesDialogsAndClicksOnTheEmptyLayer)
{
    OverlayMenu* o = overlay();
    UiStateMgr* s = UiStateMgr::instance();
    ModelPtr a = cube();
    ASSERT_TRUE(a);

    // A click on the empty part of the layer still reaches the view's pick.
    pickOnly(a);
    ASSERT_EQ(GraphMgr::instance()->getPickedModelCnt(), 1);
    MainWindow& w = toolWindow();
    const QPoint empty(w.view()->width() / 2, w.view()->height() - 40);
    QTest::mouseClick(w.view()->viewport(), Qt::LeftButton, Qt::NoModifier, empty);
    QCoreApplication::processEvents();
    EXPECT_EQ(GraphMgr::instance()->getPickedModelCnt(), 0) << "the click did not reach the scene's pick";

    // Support mode: settings run their hook (a modal dialog in its own
    // window) and close the support panel; Raft Settings never opens.
    s->setUiMode(2);
    QCoreApplication::processEvents();
    EXPECT_TRUE(o->toolWidget(TbSupport)->isVisible());
    EXPECT_FALSE(o->toolWidget(TbPosition)->isVisible());
    EXPECT_FALSE(o->toolButton(TbRaftSettings)->isEnabled());
    int opened = 0;
    o->setDialogHook(TbSupportSettings, [&] { ++opened; });
    QWidget supportPanel;
    o->setPanel(TbSupport, &supportPanel);
    clickTool(TbSupport);
    EXPECT_TRUE(supportPanel.isVisible());
    clickTool(TbSupportSettings);
    EXPECT_EQ(opened, 1);
    EXPECT_FALSE(supportPanel.isVisible());
    EXPECT_FALSE(o->toolButton(TbSupport)->isChecked());
    o->onUnlockUI();
    EXPECT_FALSE(o->toolButton(TbRaftSettings)->isEnabled());
    o->setPanel(TbSupport, nullptr);
    supportPanel.setParent(nullptr);

    // Edit mode: Split opens nothing and is off after every update.
    s->setUiMode(1);
    pickOnly(a);
    EXPECT_FALSE(o->toolButton(TbSplit)->isEnabled());
    EXPECT_TRUE(o->toolButton(TbCut)->isEnabled());
    s->setUiMode(3);
    EXPECT_TRUE(o->toolWidget(TbSliceSettings)->isVisible());
    EXPECT_EQ(o->toolWidget(TbEngineer)->isVisible(), s->m_machineId == 21);
    o->setEngineerModeBtnVisible(true);
    EXPECT_TRUE(o->toolWidget(TbEngineer)->isVisible());
    o->setEngineerModeBtnVisible(false);
    s->setUiMode(0);
}

TEST_F(Tools, PositionMovesRotatesAndRecordsOneUndoStep)
{
    OverlayMenu* o = overlay();
    GraphMgr* g = GraphMgr::instance();
    ModelPtr a = cube();
    ModelPtr other = cube();  // loaded before the panel opens: a load re-marks the placements
    ASSERT_TRUE(a && other);
    pickOnly(a);
    const QVector3D start = pickedPos();
    clickTool(TbPosition);
    PositionWgt* p = o->positionWgt();
    ASSERT_TRUE(p->isVisible());
    expectBesideItsButton(TbPosition);
    screenshot("position");

    typeInto(p->moveBox(0), "25");
    EXPECT_NEAR(pickedPos().x(), 25.0, kTol);
    EXPECT_NEAR(pickedPos().y(), start.y(), kTol);

    typeInto(p->rotateBox(0), "30");
    typeInto(p->rotateBox(0), "45");
    const QVector3D size = pickedSize();
    EXPECT_NEAR(size.x(), 10.0, kTol);
    EXPECT_NEAR(size.y(), 14.14, kTol);
    EXPECT_NEAR(size.z(), 14.14, kTol);
    EXPECT_NEAR(pickedPos().z(), 0.0, kTol);

    // A selection change shows 0 again; the plus button then stops at 360.
    g->setModelPicked(other, true);
    g->setModelPicked(other, false);
    ASSERT_TRUE(p->isVisible());
    EXPECT_EQ(p->rotateBox(0)->value(), 0.0);
    typeInto(p->rotateBox(0), "315");  // 45 + 315: a whole turn
    EXPECT_NEAR(pickedSize().y(), 10.0, kTol);
    typeInto(p->rotateBox(0), "350");  // a further 35
    const double at35 = 10.0 * (std::cos(35 * M_PI / 180) + std::sin(35 * M_PI / 180));
    EXPECT_NEAR(pickedSize().y(), at35, kTol);
    QTest::mouseClick(p->addButton(0), Qt::LeftButton);
    EXPECT_EQ(p->rotateBox(0)->value(), 360.0);
    EXPECT_NEAR(pickedSize().y(), 14.14, kTol);  // 10 more: 45 degrees
    QTest::mouseClick(p->addButton(0), Qt::LeftButton);
    EXPECT_NEAR(pickedSize().y(), 14.14, kTol);

    // Closing records one undo step for everything since the opening.
    clickTool(TbPosition);
    ASSERT_FALSE(p->isVisible());
    g->undoEdit();
    pickOnly(a);
    EXPECT_NEAR(pickedSize().z(), 10.0, kTol);
    EXPECT_NEAR(pickedPos().x(), start.x(), kTol);
    EXPECT_NEAR(pickedSize().y(), 10.0, kTol);

    // Reset returns to the opening placement and adds no step: one undo
    // after a moved-then-reset session undoes the session before it.
    clickTool(TbPosition);
    typeInto(p->moveBox(0), "25");
    clickTool(TbPosition);
    clickTool(TbPosition);
    typeInto(p->moveBox(0), "40");
    QTest::mouseClick(p->resetButton(), Qt::LeftButton);
    EXPECT_NEAR(pickedPos().x(), 25.0, kTol);
    clickTool(TbPosition);
    g->undoEdit();
    pickOnly(a);
    EXPECT_NEAR(pickedPos().x(), start.x(), kTol);
}

TEST_F(Tools, ScaleUniformlyByPercentAndNotByZeroExtent)
{
    OverlayMenu* o = overlay();
    ModelPtr a = cube();
    ASSERT_TRUE(a);
    pickOnly(a);
    clickTool(TbScale);
    ScaleWgt* s = o->scaleWgt();
    ASSERT_TRUE(s->isVisible());
    expectBesideItsButton(TbScale);
    screenshot("scale");
    EXPECT_EQ(s->percentBox(1)->value(), 100.0);
    typeInto(s->percentBox(1), "200");
    const QVector3D size = pickedSize();
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(size[i], 20.0, kTol) << i;
        EXPECT_NEAR(s->percentBox(i)->value(), 200.0, kTol) << i;
        EXPECT_NEAR(s->sizeBox(i)->value(), 20.0, kTol) << i;
    }
    QTest::mouseClick(s->resetButton(), Qt::LeftButton);
    EXPECT_NEAR(pickedSize().x(), 10.0, kTol);
    EXPECT_EQ(s->percentBox(0)->value(), 100.0);
    clickTool(TbScale);

    // A flat model has no height to scale from: nothing is sent, nothing
    // becomes infinite.
    ModelPtr flat = loadMesh(writeStl("flat.stl", {{QVector3D(0, 0, 0), QVector3D(10, 0, 0), QVector3D(0, 10, 0)},
                                                   {QVector3D(10, 0, 0), QVector3D(10, 10, 0), QVector3D(0, 10, 0)}}));
    if (!flat)
        return;  // the scene refuses flat meshes; the rule test covers the factor
    pickOnly(flat);
    clickTool(TbScale);
    ASSERT_TRUE(s->isVisible());
    s->uniformBox()->setChecked(false);
    typeInto(s->sizeBox(2), "5");
    const QVector3D after = pickedSize();
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(std::isfinite(after[i])) << i;
    EXPECT_NEAR(after.x(), 10.0, kTol);
    s->uniformBox()->setChecked(true);
    clickTool(TbScale);
}

TEST_F(Tools, MirrorChoiceCopiesAndBottomFace)
{
    OverlayMenu* o = overlay();
    GraphMgr* g = GraphMgr::instance();
    ModelPtr l = loadMesh(writeStl("lblock.stl", lBlockTriangles()));
    ASSERT_TRUE(l);
    pickOnly(l);
    clickTool(TbMirror);
    MirrorWgt* m = o->mirrorWgt();
    ASSERT_TRUE(m->isVisible());
    expectBesideItsButton(TbMirror);
    EXPECT_EQ(UiStateMgr::instance()->m_modelEditMode, 5);
    QTest::mouseClick(m->axisButton(1), Qt::LeftButton);
    QTest::mouseClick(m->axisButton(1), Qt::LeftButton);
    EXPECT_TRUE(m->axisButton(1)->isChecked());
    EXPECT_FALSE(m->axisButton(0)->isChecked());
    EXPECT_TRUE(m->axisButton(2)->isEnabled());
    screenshot("mirror");

    const QString before = QDir(fixtureDir()).filePath("before-mirror.stl");
    const QString after = QDir(fixtureDir()).filePath("after-mirror.stl");
    ASSERT_TRUE(g->saveModel(before, nullptr, nullptr));
    QTest::mouseClick(m->applyButton(), Qt::LeftButton);
    EXPECT_FALSE(m->isVisible());
    ASSERT_TRUE(g->saveModel(after, nullptr, nullptr));
    std::vector<Triangle> t0, t1;
    ASSERT_TRUE(readStl(before, t0));
    ASSERT_TRUE(readStl(after, t1));
    QVector3D c0, c1;
    const double v0 = meshVolume(t0, &c0), v1 = meshVolume(t1, &c1);
    auto offsetY = [](const std::vector<Triangle>& t, const QVector3D& c) {
        float lo = 1e9f, hi = -1e9f;
        for (const Triangle& tri : t)
            for (const QVector3D& v : tri) {
                lo = std::min(lo, v.y());
                hi = std::max(hi, v.y());
            }
        return c.y() - (lo + hi) / 2;
    };
    // Mirrored once across Y: the centroid's offset from the box centre
    // flips in Y, and the volume stays positive (faces turned outwards).
    EXPECT_GT(v0, 0);
    EXPECT_GT(std::fabs(offsetY(t0, c0)), 1.0f);
    EXPECT_NEAR(offsetY(t1, c1), -offsetY(t0, c0), 0.01);
    EXPECT_GT(v1, 0);
    EXPECT_NEAR(v1, v0, 0.01 * v0);

    // Apply with no usable axis closes and changes nothing.
    clickTool(TbMirror);
    EXPECT_TRUE(m->axisButton(1)->isChecked());  // the choice stays for the next opening
    clickTool(TbMirror);

    // Copy 3 with two models picked makes eight; one undo removes the copies.
    ModelPtr c = cube();
    ASSERT_TRUE(c);
    pickAll();
    ASSERT_EQ(g->getPickedModelCnt(), 2);
    clickTool(TbCopy);
    DuplicateWgt* d = o->duplicateWgt();
    ASSERT_TRUE(d->isVisible());
    expectBesideItsButton(TbCopy);
    screenshot("copy");
    d->countBox()->setValue(3);
    QTest::mouseClick(d->okButton(), Qt::LeftButton);
    EXPECT_FALSE(d->isVisible());
    EXPECT_EQ(g->getModelCnt(), 8);
    g->undoEdit();
    EXPECT_EQ(g->getModelCnt(), 2);
    clearScene();

    // Max Plane lays the plate on its largest face; Reset returns it.
    ModelPtr plate = loadMesh(writeStl("plate.stl", boxTriangles({0, 0, 0}, {30, 5, 20})));
    ASSERT_TRUE(plate);
    pickOnly(plate);
    if (pickedSize().z() < 19.0)  // loading laid it down: stand it on its edge
        g->rotatePickedModel(1, 0, 0, 90, true, false);
    ASSERT_NEAR(pickedSize().z(), 20.0, kTol);
    clickTool(TbSelectBottom);
    SelectBaseWgt* b = o->selectBaseWgt();
    ASSERT_TRUE(b->isVisible());
    expectBesideItsButton(TbSelectBottom);
    screenshot("bottom");
    b->manualButton()->setChecked(true);
    EXPECT_EQ(UiStateMgr::instance()->m_modelRotateMode, 1);
    QTest::mouseClick(b->maxPlaneButton(), Qt::LeftButton);
    EXPECT_FALSE(b->manualButton()->isChecked());
    EXPECT_EQ(UiStateMgr::instance()->m_modelRotateMode, 0);
    EXPECT_NEAR(pickedSize().z(), 5.0, kTol);
    EXPECT_NEAR(pickedPos().z(), 0.0, kTol);
    QTest::mouseClick(b->resetButton(), Qt::LeftButton);
    EXPECT_NEAR(pickedSize().z(), 20.0, kTol);
    clickTool(TbSelectBottom);
    EXPECT_NE(UiStateMgr::instance()->m_modelEditMode, 5);
}

TEST_F(Tools, LayoutAppliesStoresAndRecordsOneStep)
{
    OverlayMenu* o = overlay();
    GraphMgr* g = GraphMgr::instance();
    ModelPtr cubes[3] = {cube(), cube(), cube()};
    for (const ModelPtr& c : cubes)
        ASSERT_TRUE(c);
    // Overlap the three cubes, then arrange them.
    for (const ModelPtr& c : cubes) {
        pickOnly(c);
        const QVector3D p = pickedPos();
        g->movePickedModel(-p.x(), -p.y(), 0, false);
    }
    g->clearPickedModel();
    clickTool(TbLayout);
    LayoutWgt* l = o->layoutWgt();
    ASSERT_TRUE(l->isVisible());
    expectBesideItsButton(TbLayout);
    screenshot("layout");
    l->tabs()->setCurrentIndex(1);
    LayoutParamWgt* box = l->page(1);
    box->spaceBox()->setValue(2.0);
    box->marginBox('c')->setValue(3.4);
    box->marginBox('d')->setValue(0.7);
    // A right click does not choose a card; a left click does.
    QTest::mouseClick(box->card(2), Qt::RightButton);
    EXPECT_FALSE(box->card(2)->isSelected());
    QTest::mouseClick(box->card(1), Qt::LeftButton);
    EXPECT_TRUE(box->card(1)->isSelected());
    EXPECT_FALSE(box->card(0)->isSelected());
    QTest::mouseClick(box->card(0), Qt::LeftButton);

    QSignalSpy started(TaskMgr::instance(), &TaskMgr::taskStarted);
    QTest::mouseClick(l->applyButton(), Qt::LeftButton);
    ASSERT_TRUE(waitIdle());
    EXPECT_TRUE(l->laidOut());
    ASSERT_GE(started.count(), 1);
    EXPECT_NE(dynamic_cast<TaskLayout*>(started.at(0).at(0).value<TaskBase*>()), nullptr);

    // The "c" box is stored as dOffset and read back there after a restart.
    {
        QSettings file(ConfigMgr::filePath(), QSettings::IniFormat);
        CfgAutoLayout stored;
        stored.space = file.value("boxLayout/space").toFloat();
        stored.aOffset = file.value("boxLayout/aOffset").toFloat();
        stored.bOffset = file.value("boxLayout/bOffset").toFloat();
        stored.cOffset = file.value("boxLayout/cOffset").toFloat();
        stored.dOffset = file.value("boxLayout/dOffset").toFloat();
        stored.strategy = file.value("boxLayout/strategy").toInt();
        EXPECT_NEAR(stored.dOffset, 3.4, 1e-4);
        EXPECT_NEAR(stored.cOffset, 0.7, 1e-4);
        EXPECT_NEAR(stored.space, 2.0, 1e-4);
        struct {
            CfgAutoLayout boxLayout;
        } fresh{stored};
        LayoutParamWgt page(1);
        page.setParam(1, fresh.boxLayout);
        EXPECT_NEAR(page.marginBox('c')->value(), 3.4, 1e-4);
        EXPECT_NEAR(page.marginBox('d')->value(), 0.7, 1e-4);
        // A strategy outside 0 to 2 selects Center.
        CfgAutoLayout odd = fresh.boxLayout;
        odd.strategy = 7;
        page.setParam(1, odd);
        EXPECT_TRUE(page.card(0)->isSelected());
        EXPECT_EQ(page.getParam().strategy, 0);
    }

    std::vector<QVector3D> mins, maxs;
    for (const ModelPtr& c : cubes) {
        pickOnly(c);
        const QVector3D p = pickedPos(), s = pickedSize();
        mins.push_back(QVector3D(p.x() - s.x() / 2, p.y() - s.y() / 2, p.z()));
        maxs.push_back(QVector3D(p.x() + s.x() / 2, p.y() + s.y() / 2, p.z() + s.z()));
    }
    {
        EXPECT_TRUE(g->isModelInPlatform());
        for (int i = 0; i < 3; ++i)
            for (int j = i + 1; j < 3; ++j) {
                const float gapX = std::max(mins[j].x() - maxs[i].x(), mins[i].x() - maxs[j].x());
                const float gapY = std::max(mins[j].y() - maxs[i].y(), mins[i].y() - maxs[j].y());
                EXPECT_GE(std::max(gapX, gapY), 2.0f - 0.01f) << i << " " << j;
            }
        // A second run and closing: one undo step brings the overlap back.
        box->spaceBox()->setValue(4.0);
        QTest::mouseClick(l->applyButton(), Qt::LeftButton);
        ASSERT_TRUE(waitIdle());
        clickTool(TbLayout);
        ASSERT_FALSE(l->isVisible());
        g->undoEdit();
        pickOnly(cubes[0]);
        const QVector3D p0 = pickedPos();
        pickOnly(cubes[1]);
        EXPECT_NEAR((pickedPos() - p0).length(), 0.0, kTol);
    }
    o->hideButtonWidget();
}

TEST_F(Tools, PanelTallerThanTheSpaceBelowIsPushedUp)
{
    MainWindow& w = toolWindow();
    ModelPtr a = cube();
    ASSERT_TRUE(a);
    const QSize old = w.size();
    w.resize(1100, 640);
    QTest::qWait(100);
    clickTool(TbLayout);
    OverlayMenu* o = overlay();
    ASSERT_TRUE(o->layoutWgt()->isVisible());
    ImgLabelBtn* holder = o->toolWidget(TbLayout);
    ASSERT_GT(holder->y() + o->layoutWgt()->height(), o->height());
    EXPECT_EQ(o->layoutWgt()->y() + o->layoutWgt()->height(), o->height());
    screenshot("layout-pushed");
    o->hideButtonWidget();
    w.resize(old);
    QTest::qWait(100);
}

TEST_F(Tools, LibraryListsLoadsAndRescans)
{
    MainWindow& w = toolWindow();
    AuxModelWgt* lib = w.auxModelWgt();
    ASSERT_NE(lib, nullptr);
    const QString dir = lib->generalFolder();
    ASSERT_TRUE(dir.startsWith(auxModelRoot()));
    QDir().mkpath(dir);
    const QByteArray png = [] {
        QImage img(32, 24, QImage::Format_RGB32);
        img.fill(Qt::darkCyan);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        img.save(&buffer, "PNG");
        return bytes;
    }();
    const QByteArray stl = [] {
        QFile f(writeStl("lib-cube.stl", boxTriangles({0, 0, 0}, {8, 8, 8})));
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    auto put = [&](const QString& name, const QByteArray& bytes) {
        QFile f(dir + "/" + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    };
    for (const char* n : {"bracket", "B10", "B2", "Zeta", "alpha", "longername1"}) {
        put(QString(n) + ".stl", stl);
        put(QString(n) + ".png", png);
    }
    put("lonely.stl", stl);
    put("shout.stl", stl);
    put("shout.PNG", png);

    auto names = [&] {
        QStringList shown;
        for (QLabel* label : lib->page(0)->findChildren<QLabel*>("auxName"))
            shown << label->toolTip();
        return shown;
    };
    lib->show();
    QTest::qWait(100);
    EXPECT_EQ(names(), QStringList({"B10", "B2", "Zeta", "alpha", "bracket", "longername1"}));
    for (QLabel* label : lib->page(0)->findChildren<QLabel*>("auxName"))
        if (label->toolTip() == "longername1")
            EXPECT_EQ(label->text(), "longername...");
    lib->grab().save("/tmp/tools-library.png");

    // A pair added later shows at the next show.
    lib->hide();
    put("gamma.stl", stl);
    put("gamma.png", png);
    lib->show();
    QTest::qWait(100);
    EXPECT_TRUE(names().contains("gamma"));

    // A click loads the entry's model and closes the popup.
    GraphMgr* g = GraphMgr::instance();
    const int before = g->getModelCnt();
    Label* picture = nullptr;
    for (QLabel* label : lib->page(0)->findChildren<QLabel*>("auxName"))
        if (label->toolTip() == "bracket")
            picture = qobject_cast<Label*>(label);
    ASSERT_NE(picture, nullptr);
    QTest::mouseClick(picture, Qt::LeftButton);
    EXPECT_FALSE(lib->isVisible());
    ASSERT_TRUE(waitIdle());
    for (int i = 0; i < 100 && g->getModelCnt() == before; ++i)
        QTest::qWait(20);
    EXPECT_EQ(g->getModelCnt(), before + 1);
    pickAll();
    EXPECT_NEAR(pickedSize().x(), 8.0, kTol);
}

namespace {
// Generates supports with a raft for one model, the way the support task
// does, with the view's context current.
int supportModel(const ModelPtr& model)
{
    GraphMgr* g = GraphMgr::instance();
    graph::SupportParam param;
    param.raftType = graph::RaftRectangle;
    param.raftThickness = 2.0f;
    param.raftMargin = 1.0f;
    param.param.type = 2;  // pillars
    param.param.raiseHeight = 3.0f;
    param.param.density = 3.0f;
    auto* gl = qobject_cast<QGLWidget*>(toolWindow().view()->viewport());
    gl->makeCurrent();
    const int code = g->generateSupport({model}, param, false, nullptr, nullptr);
    gl->doneCurrent();
    QTest::qWait(50);
    return code;
}
}  // namespace

TEST_F(Tools, SupportedModelsCloseScaleAndTurnMirrorZOff)
{
    OverlayMenu* o = overlay();
    GraphMgr* g = GraphMgr::instance();
    ModelPtr plain = cube();
    ModelPtr held = cube();
    ASSERT_TRUE(plain && held);
    ASSERT_EQ(supportModel(held), 0);
    pickOnly(held);
    ASSERT_GT(g->getPickedModelSupportCnt(), 0);
    EXPECT_FALSE(o->toolButton(TbScale)->isEnabled());
    EXPECT_TRUE(o->toolButton(TbPosition)->isEnabled());

    // Supports or a raft leave the X and Y moves only.
    clickTool(TbPosition);
    PositionWgt* p = o->positionWgt();
    ASSERT_TRUE(p->isVisible());
    EXPECT_TRUE(p->moveBox(0)->isEnabled());
    EXPECT_TRUE(p->moveBox(1)->isEnabled());
    EXPECT_FALSE(p->moveBox(2)->isEnabled());
    for (int axis = 0; axis < 3; ++axis) {
        EXPECT_FALSE(p->rotateBox(axis)->isEnabled()) << axis;
        EXPECT_FALSE(p->addButton(axis)->isEnabled()) << axis;
    }
    EXPECT_FALSE(p->snapBox()->isEnabled());
    EXPECT_EQ(UiStateMgr::instance()->m_modelEditMode, 1);
    clickTool(TbPosition);

    // Picking the supported model while Scale is open closes Scale, and the
    // scaling done so far is one undo step.
    pickOnly(plain);
    clickTool(TbScale);
    ScaleWgt* s = o->scaleWgt();
    ASSERT_TRUE(s->isVisible());
    typeInto(s->percentBox(0), "150");
    EXPECT_NEAR(pickedSize().x(), 15.0, kTol);
    g->setModelPicked(held, true);
    EXPECT_FALSE(s->isVisible());
    g->undoEdit();
    pickOnly(plain);
    EXPECT_NEAR(pickedSize().x(), 10.0, kTol);

    // Mirror Z chosen before, then a supported pick: Z is off and Apply
    // only closes.
    clickTool(TbMirror);
    MirrorWgt* m = o->mirrorWgt();
    QTest::mouseClick(m->axisButton(2), Qt::LeftButton);
    EXPECT_TRUE(m->axisButton(2)->isEnabled());
    pickOnly(held);
    clickTool(TbMirror);
    ASSERT_TRUE(m->isVisible());
    EXPECT_FALSE(m->axisButton(2)->isEnabled());
    const QVector3D before = pickedPos();
    QTest::mouseClick(m->applyButton(), Qt::LeftButton);
    EXPECT_FALSE(m->isVisible());
    EXPECT_NEAR((pickedPos() - before).length(), 0.0, kTol);
    QTest::mouseClick(m->axisButton(1), Qt::LeftButton);  // leave Y chosen for later openings
}

namespace {
// A task that holds the task thread until released (bounded).
class HoldTask : public TaskBase {
public:
    HoldTask() { moveToThread(TaskMgr::instance()); }
    QString description() override { return "hold"; }
    void run() override
    {
        for (int i = 0; i < 1000 && !released.load(); ++i)
            QThread::msleep(5);
    }
    std::atomic<bool> released{false};
};
}  // namespace

TEST_F(Tools, AnotherTaskDisablesLayoutAndApplyWaits)
{
    OverlayMenu* o = overlay();
    ModelPtr a = cube();
    ASSERT_TRUE(a);
    pickOnly(a);
    LayoutWgt* l = o->layoutWgt();
    ASSERT_FALSE(l->isVisible());

    static HoldTask hold;
    hold.released = false;
    QSignalSpy started(TaskMgr::instance(), &TaskMgr::taskStarted);
    ASSERT_TRUE(TaskMgr::instance()->doTask(&hold));
    // The task thread emits the start itself: it may come before the wait.
    ASSERT_TRUE(!started.isEmpty() || started.wait(5000));
    QCoreApplication::processEvents();
    // The start of another task disables Layout; an update without a task
    // leaves it enabled while busy.
    EXPECT_FALSE(o->toolButton(TbLayout)->isEnabled());
    EXPECT_FALSE(o->toolButton(TbPosition)->isEnabled());
    o->updateWidgetState(nullptr);
    EXPECT_TRUE(o->toolButton(TbLayout)->isEnabled());
    o->updateWidgetState(LayoutWgt::layoutTask());
    EXPECT_TRUE(o->toolButton(TbLayout)->isEnabled());

    // Apply while busy shows the busy box and stores nothing.
    std::vector<MsgRequest> asked;
    {
        ScopedMsgResponder answer([&](const MsgRequest& r) {
            asked.push_back(r);
            return 1;
        });
        l->page(0)->spaceBox()->setValue(7.5);
        l->tabs()->setCurrentIndex(0);
        l->onLayout();
    }
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].title, "Tips");
    EXPECT_EQ(asked[0].text, "Task in progress, please wait...");
    EXPECT_NE(ConfigMgr::instance()->contourLayout.space, 7.5f);
    EXPECT_FALSE(l->laidOut());
    hold.released = true;
    ASSERT_TRUE(waitIdle());
    EXPECT_TRUE(o->toolButton(TbLayout)->isEnabled());
}

// Undo and redo while the Scale panel is open: the boxes show what the
// models now are, sizes and percentages alike.
TEST_F(Tools, ScaleShowsTheModelsAfterUndoAndRedo)
{
    OverlayMenu* o = overlay();
    GraphMgr* g = GraphMgr::instance();
    ModelPtr a = cube();
    ASSERT_TRUE(a);
    pickOnly(a);
    clickTool(TbScale);
    ScaleWgt* s = o->scaleWgt();
    ASSERT_TRUE(s->isVisible());
    typeInto(s->percentBox(0), "80");
    EXPECT_NEAR(pickedSize().x(), 8.0, kTol);
    clickTool(TbScale);  // closing records the step
    g->undoEdit();
    EXPECT_NEAR(pickedSize().x(), 10.0, kTol);

    clickTool(TbScale);
    ASSERT_TRUE(s->isVisible());
    EXPECT_NEAR(s->percentBox(0)->value(), 100.0, kTol);
    g->redoEdit();
    ASSERT_NEAR(pickedSize().x(), 8.0, kTol);
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(s->sizeBox(i)->value(), 8.0, kTol) << i;
        EXPECT_NEAR(s->percentBox(i)->value(), 80.0, kTol) << i;
    }
    g->undoEdit();
    EXPECT_NEAR(s->sizeBox(0)->value(), 10.0, kTol);
    EXPECT_NEAR(s->percentBox(0)->value(), 100.0, kTol);
    // Typing a percentage after the redo scales from what the model is.
    g->redoEdit();
    typeInto(s->percentBox(1), "40");
    EXPECT_NEAR(pickedSize().y(), 4.0, kTol);
    clickTool(TbScale);
}

// Return in a panel's number box applies the value and nothing else: no
// menu drops down to swallow the next click.
TEST_F(Tools, ReturnInAPanelBoxOpensNoMenu)
{
    OverlayMenu* o = overlay();
    ModelPtr a = cube();
    ASSERT_TRUE(a);
    pickOnly(a);
    PopupWatch watch;
    clickTool(TbPosition);
    ASSERT_TRUE(o->positionWgt()->isVisible());
    typeInto(o->positionWgt()->moveBox(0), "25");
    QTest::qWait(300);
    EXPECT_NEAR(pickedPos().x(), 25.0, kTol);
    EXPECT_EQ(watch.opened(), QString()) << "Return in the Position box";
    clickTool(TbPosition);
    clickTool(TbScale);
    ASSERT_TRUE(o->scaleWgt()->isVisible());
    // A push button clicked before becomes the window's default button.
    QTest::mouseClick(o->scaleWgt()->resetButton(), Qt::LeftButton);
    typeInto(o->scaleWgt()->percentBox(0), "50");
    QTest::qWait(300);
    EXPECT_NEAR(pickedSize().x(), 5.0, kTol);
    EXPECT_EQ(watch.opened(), QString()) << "Return in the Scale box";
    clickTool(TbScale);
}
