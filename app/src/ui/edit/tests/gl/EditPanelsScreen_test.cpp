// The editing panels mounted in the real main window's tool column, over the
// real scene: each panel's picture, and the hollowing, cut and dental-base
// results measured on the models.

#include "support/EditGlChecks.h"

#include "AddHoleWgt.h"
#include "AddLabelWgt.h"
#include "ComboBox.h"
#include "ConfigMgr.h"
#include "CutWgt.h"
#include "DentalBaseWgt.h"
#include "GraphMgr.h"
#include "HollowWgt.h"
#include "MainWindow.h"
#include "MsgDlg.h"
#include "OverlayMenu.h"
#include "PathMgr.h"
#include "TaskMgr.h"
#include "TextMgr.h"
#include "UiStateMgr.h"

#include "bvmesh/Matrix4.h"
#include "bvmesh/SlcParser.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGLWidget>
#include <QMap>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

// Plain pointers to the five editing panels; the struct deletes none of them.
struct Panels {
    HollowWgt* hollow;
    AddHoleWgt* hole;
    AddLabelWgt* label;
    CutWgt* cut;
    DentalBaseWgt* base;
};

// The tool column's own panels once it builds them; until then they are
// mounted here the way the column mounts them: one panel per button, the
// lock signals to the column's lock slots.
template <typename Panel>
Panel* mounted(int button)
{
    OverlayMenu* o = toolWindow().overlayMenu();
    if (auto* own = qobject_cast<Panel*>(o->panel(button)))
        return own;
    auto* made = new Panel(o);
    o->setPanel(button, made);
    return made;
}

// Builds the set on the first call and hands the same one to later tests, so the panels and their
// settings outlive a single test.
Panels& panels()
{
    static Panels* p = [] {
        OverlayMenu* o = toolWindow().overlayMenu();
        // Must be read before mounted() runs: that call puts a HollowWgt behind the button itself,
        // and the answer would then be yes in both cases. The hollow panel stands for the other
        // four.
        const bool wired = qobject_cast<HollowWgt*>(o->panel(TbHollow)) != nullptr;
        auto* made = new Panels{mounted<HollowWgt>(TbHollow), mounted<AddHoleWgt>(TbHole),
                                mounted<AddLabelWgt>(TbLabel), mounted<CutWgt>(TbCut),
                                mounted<DentalBaseWgt>(TbDentalBase)};
        if (!wired) {
            // Hollow has a signal for both ends of a run, while hole and label lock on the click
            // of their add button. Connecting these on top of the column's own wiring would call
            // each slot twice per run.
            QObject::connect(made->hollow, &HollowWgt::beginHollow, o, &OverlayMenu::onLockUI);
            QObject::connect(made->hollow, &HollowWgt::endHollow, o, &OverlayMenu::onUnlockUI);
            QObject::connect(made->hole->addHoleButton(), &QAbstractButton::clicked, o, &OverlayMenu::onLockUI);
            QObject::connect(made->hole, &AddHoleWgt::endAddHole, o, &OverlayMenu::onUnlockUI);
            QObject::connect(made->label->addLabelButton(), &QAbstractButton::clicked, o, &OverlayMenu::onLockUI);
            QObject::connect(made->label, &AddLabelWgt::endAddLabel, o, &OverlayMenu::onUnlockUI);
        }
        return made;
    }();
    return *p;
}

// A closed sphere standing on z = 0 with its centre at (0, 0, r), wound so that the normals point
// outwards. Ring j = 0 is the top pole and j = stacks the bottom one; 96 slices and 48 stacks give
// 96 * (2 * 48 - 2) = 9024 triangles.
std::vector<Triangle> sphereTriangles(float r, int slices, int stacks)
{
    auto at = [&](int i, int j) {
        const double th = M_PI * j / stacks, ph = 2 * M_PI * i / slices;
        return QVector3D(float(r * std::sin(th) * std::cos(ph)), float(r * std::sin(th) * std::sin(ph)),
                         float(r + r * std::cos(th)));
    };
    std::vector<Triangle> t;
    for (int j = 0; j < stacks; ++j)
        for (int i = 0; i < slices; ++i) {
            const QVector3D a = at(i, j), b = at(i + 1, j), c = at(i + 1, j + 1), d = at(i, j + 1);
            // At the top pole a and b are the same point, at the bottom pole c and d are, so each
            // end ring gets one triangle per slice instead of a second one without area.
            if (j > 0)
                t.push_back({a, c, b});
            if (j < stacks - 1)
                t.push_back({a, d, c});
        }
    return t;
}




// Each test starts from an idle application with an empty scene, and message requests are recorded
// instead of waiting for a user. The managers and panels are shared by the whole process, so
// settings a test changes can reach the next one.
class EditPanels : public ::testing::Test {
protected:
    void SetUp() override
    {
        MainWindow& w = toolWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
        panels();
        // After the window's own responder, which would otherwise win.
        responder = std::make_unique<ScopedMsgResponder>([this](const MsgRequest& r) {
            asked.push_back(r);
            return answer;
        });
        ASSERT_TRUE(waitIdle());
        UiStateMgr::instance()->setUiMode(1);
        UiStateMgr::instance()->setFontSize(1, nullptr);
        clearScene();
        asked.clear();
    }
    std::vector<QString> texts() const
    {
        std::vector<QString> t;
        for (const MsgRequest& r : asked)
            t.push_back(r.text);
        return t;
    }
    std::vector<MsgRequest> asked;
    int answer = 0;
    // Declared last and therefore destroyed first: its callback writes to asked and reads answer.
    std::unique_ptr<ScopedMsgResponder> responder;
};

ModelPtr cube20()
{
    static int n = 0;
    return loadMesh(writeStl(QString("edit-cube%1.stl").arg(++n), boxTriangles({0, 0, 0}, {20, 20, 20})));
}

}  // namespace

TEST_F(EditPanels, EveryPanelOpensBesideItsButtonWithContent)
{
    OverlayMenu* o = toolWindow().overlayMenu();
    ModelPtr a = cube20();
    ASSERT_TRUE(a);
    pickOnly(a);
    const struct { int button; QWidget* panel; const char* name; } cases[] = {
        {TbHollow, panels().hollow, "hollow"}, {TbHole, panels().hole, "hole"},
        {TbLabel, panels().label, "label"},    {TbCut, panels().cut, "cut"},
        {TbDentalBase, panels().base, "dentalbase"}};
    for (const auto& c : cases) {
        o->updateWidgetState(nullptr);
        ASSERT_TRUE(o->toolButton(c.button)->isEnabled()) << c.name;
        clickTool(c.button);
        ASSERT_TRUE(c.panel->isVisible()) << c.name;
        EXPECT_EQ(UiStateMgr::instance()->m_modelEditMode, 5) << c.name;
        EXPECT_GT(colourCount(c.panel), 4) << c.name << " is blank";
        screenshot(QString("edit-%1").arg(c.name));
        c.panel->grab().save(QString("/tmp/edit-panel-%1.png").arg(c.name));
        clickTool(c.button);
        EXPECT_FALSE(c.panel->isVisible()) << c.name;
    }
}

TEST_F(EditPanels, SphereBecomesAShellBetweenOneLockAndUnlock)
{
    OverlayMenu* o = toolWindow().overlayMenu();
    ModelPtr s = loadMesh(writeStl("edit-sphere.stl", sphereTriangles(10, 96, 48)));
    ASSERT_TRUE(s);
    // Measured before hollowing as the reference for the bounds at the end. The ideal ball has
    // 4188.8 mm^3, and the flat facets lie inside it, so the mesh comes out slightly smaller, well
    // within the 2 percent.
    const double solid = checkStl(exportScene("edit-sphere-before.stl")).volume;
    EXPECT_NEAR(solid, 4.0 / 3 * M_PI * 1000, 0.02 * 4.0 / 3 * M_PI * 1000);
    pickOnly(s);
    o->updateWidgetState(nullptr);
    // Taken before the panel opens, since opening changes the mode; the end of the run has to
    // bring this value back.
    const int mode = UiStateMgr::instance()->m_modelEditMode;
    clickTool(TbHollow);
    ASSERT_TRUE(panels().hollow->isVisible());
    // Created after the panel is open, so only signals from Apply onwards are counted.
    QSignalSpy lock(o, &OverlayMenu::lockInterface);
    panels().hollow->thicknessBox()->setValue(2.0);
    panels().hollow->applyButton()->click();
    // Checked before any waiting: the click itself must have written the new thickness to the
    // config file.
    EXPECT_TRUE(settingsText().contains("shellThickness=2")) << qPrintable(settingsText());
    ASSERT_TRUE(waitIdle(60000));
    // The tasks are idle by now, but signals they queued may still be waiting; this runs the event
    // loop to deliver them.
    QTest::qWait(100);
    EXPECT_EQ(texts(), (std::vector<QString>{"Hollowing completed!"}));
    // An assert, because the next two lines index both entries: true for the lock, then false for
    // the unlock.
    ASSERT_EQ(lock.count(), 2);
    EXPECT_TRUE(lock.at(0).at(0).toBool());
    EXPECT_FALSE(lock.at(1).at(0).toBool());
    EXPECT_FALSE(o->isLocked());
    EXPECT_EQ(UiStateMgr::instance()->m_modelEditMode, mode);
    EXPECT_EQ(GraphMgr::instance()->getModelCnt(), 1);
    const StlCheck check = checkStl(exportScene("edit-shell.stl"));
    EXPECT_TRUE(check.closedAndOriented);
    EXPECT_TRUE(check.admeshClean);
    EXPECT_EQ(check.parts, 2) << "outer and inner wall";
    const double shell = check.volume;
    std::printf("sphere shell: %.1f mm^3 (a 2 mm wall gives %.1f)\n", shell, 4.0 / 3 * M_PI * (1000 - 512));
    EXPECT_GT(shell, 0.3 * solid);
    EXPECT_LT(shell, 0.8 * solid) << "hollowed";
}

// The wall keeps the thickness asked for, also where the surface slopes.
TEST_F(EditPanels, SphereShellHasTheWallThickness)
{
    ModelPtr s = loadMesh(writeStl("edit-sphere2.stl", sphereTriangles(10, 96, 48)));
    ASSERT_TRUE(s);
    pickOnly(s);
    ConfigMgr::instance()->extractShell.shellThickness = 2.0;
    ASSERT_TRUE(panels().hollow->hollow());
    ASSERT_TRUE(waitIdle(60000));
    QTest::qWait(100);
    const double expected = 4.0 / 3 * M_PI * (1000 - 512);
    // The tolerance is about 102 mm^3 around 2044. A wall of 2.2 mm would leave an inner radius of
    // 7.8 and give about 2201, which fails.
    EXPECT_NEAR(checkStl(exportScene("edit-shell2.stl")).volume, expected, 0.05 * expected);
}

TEST_F(EditPanels, MixedPickHollowsOnlyTheMeshes)
{
    bvmesh::slc_data_t slc;
    slc.minZ = 0;
    slc.thickness = 0.5f;
    // Twenty layers of 0.5 mm make a block 10 mm high; each contour repeats its first point to
    // close the square.
    for (int k = 0; k < 20; ++k)
        slc.layers.push_back({{{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}}});
    const QString slcPath = QDir(fixtureDir()).filePath("edit-block.slc");
    ASSERT_EQ(bvmesh::SlcParser().saveSlc(slcPath.toStdString(), slc, bvmesh::Matrix4(), nullptr, nullptr), 0);
    ModelPtr c = loadMesh(slcPath);
    ModelPtr a = cube20(), b = cube20();
    ASSERT_TRUE(a && b && c);
    pickAll();
    ASSERT_EQ(GraphMgr::instance()->getPickedModelCnt(), 3);
    ASSERT_EQ(GraphMgr::instance()->getPickedSlcCnt(), 1);
    ConfigMgr::instance()->extractShell.shellThickness = 2.0;
    // The refused SLC model does not fail the call, because two meshes remain to be hollowed.
    EXPECT_TRUE(panels().hollow->hollow());
    ASSERT_TRUE(waitIdle(60000));
    QTest::qWait(100);
    // The refusal comes first, and the two meshes share one completion message.
    EXPECT_EQ(texts(), (std::vector<QString>{"Slc model cannot be hollowed!", "Hollowing completed!"}));
    EXPECT_EQ(GraphMgr::instance()->getModelCnt(), 3);
    EXPECT_FALSE(toolWindow().overlayMenu()->isLocked());
}

TEST_F(EditPanels, CutThroughTheMovedPlaneGivesTwoPiecesOnThePlatform)
{
    OverlayMenu* o = toolWindow().overlayMenu();
    GraphMgr* g = GraphMgr::instance();
    ModelPtr a = cube20();
    ASSERT_TRUE(a);
    pickOnly(a);
    // pickedPos() gives the height of the model's underside, so half of the 20 mm cube is added to
    // reach its middle.
    const QVector3D centre = pickedPos() + QVector3D(0, 0, 10);
    o->updateWidgetState(nullptr);
    clickTool(TbCut);
    CutWgt* w = panels().cut;
    ASSERT_TRUE(w->isVisible());
    w->planeButton(1)->click();
    float x = 0, y = 0, z = 0;
    ASSERT_TRUE(g->getCutPlanePos(x, y, z));
    // An X plane is placed by its X; the scene puts its handle point 0.1 mm
    // above the box centre.
    EXPECT_NEAR(x, centre.x(), 0.01);
    EXPECT_NEAR(y, centre.y(), 0.2);
    EXPECT_NEAR(z, centre.z(), 0.2);
    EXPECT_NEAR(w->positionBox(0)->value(), centre.x(), 0.01);
    w->planeButton(1)->click();  // no second plane
    // Moving the plane 5 mm off the middle splits the 20 mm edge into 15 and 5, so the pieces
    // differ in size: 15 * 20 * 20 = 6000 and 5 * 20 * 20 = 2000 mm^3.
    w->positionBox(0)->setValue(w->positionBox(0)->value() + 5);
    g->getCutPlanePos(x, y, z);
    EXPECT_NEAR(x, centre.x() + 5, 0.01);
    w->positionBox(0)->setValue(w->positionBox(0)->value() + 0.001);
    g->getCutPlanePos(x, y, z);
    // The tolerance is ten times finer than the step, so a plane that followed it would fail here.
    EXPECT_NEAR(x, centre.x() + 5, 0.0001) << "a 0.001 mm change moves nothing";
    ASSERT_TRUE(w->cutButton()->isEnabled());
    w->cutButton()->click();
    ASSERT_TRUE(waitIdle(60000));
    QTest::qWait(100);
    ModelPtrs models;
    g->getModelList(models);
    ASSERT_EQ(models.size(), 2u);
    std::vector<double> volumes;
    for (const ModelPtr& m : models) {
        pickOnly(m);
        const QVector3D size = pickedSize();
        // The bounding box serves as the volume, which is exact for pieces that are boxes.
        volumes.push_back(double(size.x()) * size.y() * size.z());
        EXPECT_NEAR(pickedPos().z(), 0, 0.01) << "moved onto the platform";
    }
    std::sort(volumes.begin(), volumes.end());
    EXPECT_NEAR(volumes[0], 2000, 20);
    EXPECT_NEAR(volumes[1], 6000, 60);
    const StlCheck pieces = checkStl(exportScene("edit-cut.stl"));
    EXPECT_NEAR(pieces.volume, 8000, 10);
    EXPECT_TRUE(pieces.closedAndOriented);
    EXPECT_TRUE(pieces.admeshClean);
    EXPECT_EQ(pieces.parts, 2);

    // One undo step has to turn both pieces back into the single cube.
    g->undoEdit();
    QCoreApplication::processEvents();
    EXPECT_EQ(g->getModelCnt(), 1);
    EXPECT_NEAR(checkStl(exportScene("edit-cut-undone.stl")).volume, 8000, 1);
    w->hide();
}

TEST_F(EditPanels, PickChangeBeforeAPlaneClosesTheCutPanel)
{
    OverlayMenu* o = toolWindow().overlayMenu();
    ModelPtr a = cube20(), b = cube20();
    ASSERT_TRUE(a && b);
    pickOnly(a);
    o->updateWidgetState(nullptr);
    clickTool(TbCut);
    ASSERT_TRUE(panels().cut->isVisible());
    // Adds b to the pick while no cut plane has been chosen. No events are processed afterwards,
    // so the panel has to close within this call.
    GraphMgr::instance()->setModelPicked(b, true);
    EXPECT_FALSE(panels().cut->isVisible());
    EXPECT_NE(UiStateMgr::instance()->m_modelEditMode, 5);
}

ModelPtr cup20()
{
    std::vector<Triangle> cup = boxTriangles({0, 0, 0}, {20, 20, 20});
    // Relies on boxTriangles() listing the two triangles of the bottom face first. The cup is then
    // open at z = 0 and keeps its other five faces.
    cup.erase(cup.begin(), cup.begin() + 2);  // no bottom face
    return loadMesh(writeStl("edit-cup.stl", cup));
}

TEST_F(EditPanels, DentalBaseReportsWhatTheSceneMade)
{
    // Runs with the layout setting as it stands, so the cup may lie on a side when the base is
    // made. Both outcomes are accepted, marked or clean, and the test checks that the message fits
    // the one reported.
    OverlayMenu* o = toolWindow().overlayMenu();
    GraphMgr* g = GraphMgr::instance();
    ModelPtr c = cup20();
    ASSERT_TRUE(c);
    pickOnly(c);
    o->updateWidgetState(nullptr);
    const int mode = UiStateMgr::instance()->m_modelEditMode;
    clickTool(TbDentalBase);
    DentalBaseWgt* w = panels().base;
    ASSERT_TRUE(w->isVisible());
    w->heightBox()->setValue(10);
    w->positionBox()->setCurrentIndex(2);
    w->smoothBox()->setChecked(false);
    QSignalSpy generated(g, &GraphMgr::dentalBaseGenerated);
    w->generateButton()->click();
    EXPECT_FALSE(w->isVisible());
    ASSERT_TRUE(waitIdle(60000));
    QTest::qWait(100);
    ASSERT_EQ(generated.count(), 1);
    EXPECT_EQ(UiStateMgr::instance()->m_modelEditMode, mode);
    const ModelPtrs made = generated.at(0).at(0).value<ModelPtrs>();
    const BoolList marks = generated.at(0).at(1).value<BoolList>();
    const bool marked = std::count(marks.begin(), marks.end(), true) > 0;
    ASSERT_EQ(made.size(), 1u);
    std::printf("cup base: %s\n", marked ? "marked as erroneous" : "clean");
    if (marked)
        EXPECT_TRUE(asked.empty()) << "a marked result shows no panel message";
    else
        EXPECT_EQ(texts(), (std::vector<QString>{"Successfully generated base."}));

    // Second run with a closed cube: its underside is already flat, so no base is due. The
    // messages are cleared as well, or the first run's text would be compared too.
    clearScene();
    asked.clear();
    ModelPtr a = cube20();
    pickOnly(a);
    o->updateWidgetState(nullptr);
    clickTool(TbDentalBase);
    w->generateButton()->click();
    ASSERT_TRUE(waitIdle(60000));
    QTest::qWait(100);
    EXPECT_EQ(texts(),
              (std::vector<QString>{"Flat base detected. Selected model(s) do not need bases to be generated. "}));
    EXPECT_EQ(g->getModelCnt(), 1);
}

// An open cup standing on its rim gets a closed base below. Automatic layout
// would lay a single loaded cup on a side (its five faces are equal), so it is
// off while the cup loads.
TEST_F(EditPanels, CupGetsAClosedDentalBase)
{
    const bool autoLayout = ConfigMgr::instance()->autoLayout;
    ConfigMgr::instance()->autoLayout = false;
    ModelPtr c = cup20();
    // Put back before the assert, so a cup that fails to load does not leave the layout switched
    // off for later tests.
    ConfigMgr::instance()->autoLayout = autoLayout;
    ASSERT_TRUE(c);
    pickOnly(c);
    ConfigMgr::instance()->dentalBase.height = 10;
    ConfigMgr::instance()->dentalBase.holePosition = 2;
    ConfigMgr::instance()->dentalBase.smooth = false;
    ASSERT_TRUE(panels().base->generateBase());
    ASSERT_TRUE(waitIdle(60000));
    QTest::qWait(100);
    EXPECT_EQ(texts(), (std::vector<QString>{"Successfully generated base."}));
    const StlCheck solid = checkStl(exportScene("edit-base.stl"));
    EXPECT_TRUE(solid.closedAndOriented);
    EXPECT_TRUE(solid.admeshClean);
    // The filled cup takes 20 * 20 * 20 = 8000 mm^3 and the 10 mm base below it 20 * 20 * 10 =
    // 4000.
    EXPECT_NEAR(solid.volume, 12000, 120);
    pickAll();
    const QVector3D size = pickedSize();
    EXPECT_NEAR(size.x(), 20, 0.05);
    EXPECT_NEAR(size.y(), 20, 0.05);
    EXPECT_NEAR(size.z(), 30, 0.05);
}
