// The support generation panel over the real scene, task thread and
// settings: the profile list with a user profile first, raft and lift
// settings written for every printer, generation for all models as one undo
// step, and the fallback when the stored choice names a deleted profile.

#include "SupportGenerationWgt.h"

#include "ComboBox.h"
#include "ConfigMgr.h"
#include "CustomSupSlnMgr.h"
#include "DataMgr.h"
#include "GraphMgr.h"
#include "GraphicsScene.h"
#include "MsgDlg.h"
#include "SupportEditDlg.h"
#include "UiStateMgr.h"
#include "SupportRules.h"
#include "SupportSlnAid.h"
#include "TaskMgr.h"
#include "support/PanelsGlEnv.h"
#include "support/ToolkitTestApp.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QFile>
#include <QDoubleSpinBox>
#include <QGraphicsSceneMouseEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QVector3D>

#include <gtest/gtest.h>

#include <climits>

namespace {

// Runs the event loop in short turns until done() holds or ms milliseconds have passed, so that
// queued signals and timers get through while a test waits. The last call of done() also counts a
// condition that came true in the final turn.
bool waitFor(const std::function<bool()> &done, int ms = 20000)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// Reads the settings from disk and not from ConfigMgr's memory, so a match proves that the value
// was written. A file that cannot be opened gives an empty text, and the contains() checks then
// fail.
QString settingsText()
{
    QFile f(ConfigMgr::filePath());
    f.open(QIODevice::ReadOnly);
    return QString::fromUtf8(f.readAll());
}

// Loads a 10 mm cube and generates supports for it with the cube 5 mm up.
bool cubeWithSupports(SupportGenerationWgt &panel, const QString &dir)
{
    // False when the load fails, when the run does not end within waitFor's 20 seconds, or when it
    // leaves no support. The cube stays in the scene for the caller to work on.
    GraphMgr *graph = GraphMgr::instance();
    if (graph->loadModel(writeCubeStl(dir, 10.0f), nullptr, nullptr) != 0)
        return false;
    // With nothing picked the run covers all models.
    graph->clearPickedModel();
    panel.liftSpin()->setValue(5);
    // Answers each message box with 0 while the helper runs, since a box left open would hold up
    // the run. The responder goes out of scope on return, so a test can then install its own.
    ScopedMsgResponder answer([](const MsgRequest &) { return 0; });
    // Created before the click, so an end reported during the click is counted too.
    QSignalSpy end(&panel, &SupportGenerationWgt::endGenSupport);
    panel.generateButton()->click();
    return waitFor([&] { return end.count() == 1 && !TaskMgr::instance()->isBusy(); })
           && graph->getModelSupportCnt() > 0;
}

// Gives each test an empty project and the current printer's id. The scene, the task thread and
// the settings are process-wide singletons, so whatever else a test changes there it has to put
// back itself.
class SupportPanel : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(panelsGlSetUp());
        m_machine = SupportSlnAid::currentMachine();
        GraphMgr::instance()->newProj();
    }
    void TearDown() override
    {
        // The order matters: the task thread has to be idle before the project is replaced under
        // it, and the signals it queued are delivered while the old project still stands.
        TaskMgr::instance()->waitTask(ULONG_MAX);
        QApplication::processEvents();
        GraphMgr::instance()->newProj();
    }
    QTemporaryDir m_dir;
    DMachineId m_machine = 0;
};

}  // namespace

TEST_F(SupportPanel, ProfileListRaftAndLift)
{
    // Saved before the panel is built, so the first filling of the list already contains it. User
    // profiles carry the suffix " *" and stand before the built-in ones.
    ASSERT_TRUE(CustomSupSlnMgr::saveNewSln(m_machine, "mine", SupportPref()));
    SupportGenerationWgt panel(nullptr);
    ComboBox *list = panel.profileCombo();
    ASSERT_GE(list->count(), 2);
    EXPECT_EQ(list->itemText(0), "mine *");
    // The printer's stored choice is preselected, else the first item.
    const CfgSupportDLPSln &stored = SupportSlnAid::currentSupportSlnCfg();
    // Each item carries the pair of profile id and name. findData() gives -1 when the stored pair
    // is not in the list, and the panel is then expected to choose row 0.
    const int storedIndex = list->findData(QVariantList{stored.slnId, stored.slnName});
    EXPECT_EQ(list->currentIndex(), storedIndex >= 0 ? storedIndex : 0);
    // "mine" takes row 0, so row 1 is the printer's first built-in profile.
    EXPECT_EQ(list->itemData(1).toList().value(0).toInt(), DataMgr::machine(m_machine).solution.supportSlns.first().id);

    // The raft buttons store the shape for this printer and rewrite the
    // whole group; the lift height too.
    panel.raftButton(1)->click();
    // The keys in the settings file end in the printer's id, which keeps the values of different
    // printers apart.
    const QString key = QString::number(m_machine);
    EXPECT_TRUE(settingsText().contains("RaftShape_" + key + "=2")) << settingsText().toStdString();
    // The button number is not the stored shape: button 1 stores shape 2, button 2 stores shape 0.
    panel.raftButton(2)->click();
    EXPECT_EQ(SupportSlnAid::currentSupportSlnCfg().RaftShape, 0);
    panel.liftSpin()->setValue(5);
    EXPECT_FLOAT_EQ(SupportSlnAid::currentSupportSlnCfg().LiftHeight, 5.0f);
    EXPECT_TRUE(settingsText().contains("LiftHeight_" + key + "=")) << settingsText().toStdString();

    // A new profile appears after the list changed, the choice is kept.
    list->setCurrentIndex(1);
    // "aaa" goes in before "mine", so the built-in profile chosen at row 1 moves to row 2. An
    // unchanged index would mean that the choice had slipped to "mine".
    ASSERT_TRUE(CustomSupSlnMgr::saveNewSln(m_machine, "aaa", SupportPref()));
    panel.onTypeListChanged();
    EXPECT_EQ(list->itemText(0), "aaa *");
    EXPECT_EQ(list->currentIndex(), 2);
    // Saved profiles outlive the panel, and one left behind would shift the rows for later tests.
    CustomSupSlnMgr::removeSln(m_machine, "aaa");
    CustomSupSlnMgr::removeSln(m_machine, "mine");
}

TEST_F(SupportPanel, GenerateForAllModelsIsOneUndoStep)
{
    GraphMgr *graph = GraphMgr::instance();
    ASSERT_EQ(graph->loadModel(writeCubeStl(m_dir.path(), 10.0f), nullptr, nullptr), 0);
    graph->clearPickedModel();
    SupportGenerationWgt panel(nullptr);
    panel.liftSpin()->setValue(5);  // the cube stands 5 mm up: its bottom needs supports
    QSignalSpy begin(&panel, &SupportGenerationWgt::beginGenSupport);
    QSignalSpy end(&panel, &SupportGenerationWgt::endGenSupport);
    bool answered = false;
    // Set up before the click, because a modal box runs its own event loop and the test could not
    // reach it afterwards. Accepting it lets the run go on to its end.
    onNextModal([&](QWidget *box) {
        answered = true;
        static_cast<QDialog *>(box)->accept();
    });
    panel.generateButton()->click();
    EXPECT_EQ(begin.count(), 1);
    // The end of the run and the answered box are awaited separately, as neither wait relies on
    // which of them comes first.
    ASSERT_TRUE(waitFor([&] { return end.count() == 1 && !TaskMgr::instance()->isBusy(); }));
    ASSERT_TRUE(waitFor([&] { return answered; }));
    EXPECT_GT(graph->getModelSupportCnt(), 0);
    // The model stands at the lift height, on supports and a raft.
    QVector3D min, max;
    // With false the box covers the model alone, whose bottom is at 5 mm. With true it takes in
    // supports and raft too, and reaches down to the plate.
    graph->getModelAabb(min, max, false);
    EXPECT_NEAR(min.z(), 5.0f, 0.05f);
    graph->getModelAabb(min, max, true);
    EXPECT_LT(min.z(), 0.5f);
    // A single undo has to bring the count from above zero back to 0, which shows that the run was
    // recorded as one step.
    ASSERT_TRUE(graph->canUndoEdit());
    graph->undoEdit();
    EXPECT_EQ(graph->getModelSupportCnt(), 0);
}

TEST_F(SupportPanel, ADeletedUserProfileFallsBackToTheFirstBuiltIn)
{
    // A reference to the live settings: the assignments below change what the panel and the rules
    // read. The copy in kept is needed to put the choice back.
    CfgSupportDLPSln &choice = SupportSlnAid::currentSupportSlnCfg();
    const CfgSupportDLPSln kept = choice;
    const bool expert = SupportSlnAid::expertMode;
    SupportSlnAid::setExpertMode(true);
    choice.slnId = -1;
    choice.slnName = "removed outside the program";
    const SupportPref pref = supportRules::currentSupportPrefSafe();
    const DatSupportSln &first = DataMgr::machine(m_machine).solution.supportSlns.first();
    // A false != means that the fallback equals the first built-in profile in all that the
    // operator compares.
    EXPECT_FALSE(pref != ConfigMgr::solutionSupport(m_machine, first.id));
    // The panel and the view's hover build their records without throwing.
    SupportGenerationWgt panel(nullptr);
    EXPECT_NO_THROW(panel.curSupportPref());
    // The choice and the expert mode are shared by the whole process. The checks above are EXPECT
    // and not ASSERT, so a failed one still reaches this clean-up.
    choice = kept;
    SupportSlnAid::setExpertMode(expert);
}

TEST_F(SupportPanel, RemovalQuestionComesFirstAndNoChangesNothing)
{
    GraphMgr *graph = GraphMgr::instance();
    SupportGenerationWgt panel(nullptr);
    ASSERT_TRUE(cubeWithSupports(panel, m_dir.path()));
    const int supports = graph->getModelSupportCnt();
    ModelPtrs models;
    graph->getModelList(models);
    // Picking in the scene and telling the panel are two steps here; the button's text shows that
    // the panel has taken up the pick.
    graph->setModelPicked(models.front(), true);
    panel.onPickedModelChanged();
    EXPECT_EQ(panel.generateButton()->text(), "Generate Support for Selected Model");
    QStringList asked;
    // Installed after the helper has returned, so asked holds only the questions of the click
    // below.
    ScopedMsgResponder answer([&](const MsgRequest &r) {
        asked << r.text;
        return 1;  // No
    });
    QSignalSpy begin(&panel, &SupportGenerationWgt::beginGenSupport);
    panel.generateButton()->click();
    EXPECT_EQ(asked, QStringList{"Support generation will remove current supports. Continue?"});
    // The question comes before beginGenSupport, so a No leaves the tools unlocked, starts no task
    // and keeps the old supports.
    EXPECT_EQ(begin.count(), 0);
    EXPECT_FALSE(TaskMgr::instance()->isBusy());
    EXPECT_EQ(graph->getModelSupportCnt(), supports);
}

TEST_F(SupportPanel, EditModeAndApplyWithoutChangesEndsWithoutARun)
{
    GraphMgr *graph = GraphMgr::instance();
    SupportGenerationWgt panel(nullptr);
    ASSERT_TRUE(cubeWithSupports(panel, m_dir.path()));
    ModelPtrs models;
    graph->getModelList(models);
    graph->setModelPicked(models.front(), true);
    panel.onPickedModelChanged();
    ASSERT_TRUE(panel.editButton()->isEnabled());
    QSignalSpy edit(&panel, &SupportGenerationWgt::editSupport);
    QSignalSpy end(&panel, &SupportGenerationWgt::endGenSupport);
    panel.editButton()->click();
    EXPECT_EQ(edit.count(), 1);
    // Render mode 2 is the support editing mode, 0 the normal one.
    EXPECT_EQ(int(graph->renderMode()), 2);
    EXPECT_TRUE(panel.applyButton()->isEnabled());
    EXPECT_FALSE(panel.generateButton()->isEnabled());
    // Waits for an idle task thread, so that the isBusy() check after the click speaks of Apply
    // alone.
    ASSERT_TRUE(waitFor([] { return !TaskMgr::instance()->isBusy(); }));

    // No contact changed: the edit mode ends at once, nothing runs.
    panel.applyButton()->click();
    // Checked without waitFor(): with no change to apply, the end has to be reported within the
    // click itself.
    EXPECT_EQ(end.count(), 1);
    EXPECT_EQ(int(graph->renderMode()), 0);
    EXPECT_FALSE(TaskMgr::instance()->isBusy());
    EXPECT_GT(graph->getModelSupportCnt(), 0);
    EXPECT_TRUE(panel.generateButton()->isEnabled());
}

TEST_F(SupportPanel, DifferingStoredPreferencesRefuseTheEditMode)
{
    GraphMgr *graph = GraphMgr::instance();
    SupportGenerationWgt panel(nullptr);
    ASSERT_TRUE(cubeWithSupports(panel, m_dir.path()));
    // Writes the same file again and loads it as a second model, which has no supports of its own.
    ASSERT_EQ(graph->loadModel(writeCubeStl(m_dir.path(), 10.0f), nullptr, nullptr), 0);
    ModelPtrs models;
    graph->getModelList(models);
    ASSERT_EQ(models.size(), 2u);
    // Only the second model gets this spacing of 4.2; the first keeps the preferences of its run.
    // With both picked there is no common set to edit.
    SupportPref other;
    other.space = 4.2;
    graph->saveSupportPrefToModel({models[1]}, other);
    for (const ModelPtr &m : models)
        graph->setModelPicked(m, true);
    QStringList warned;
    ScopedMsgResponder answer([&](const MsgRequest &r) {
        warned << r.title;
        return 0;
    });
    QSignalSpy edit(&panel, &SupportGenerationWgt::editSupport);
    // Calls the slot directly, since click() does nothing on a disabled button and the refusal
    // itself is what is tested.
    panel.onEditSupportBtnClicked();
    EXPECT_EQ(warned, QStringList{"Support Generation Info"});
    EXPECT_EQ(edit.count(), 0);
    EXPECT_EQ(int(graph->renderMode()), 0);
}

TEST_F(SupportPanel, AFailedRunStillUnlocksTheTools)
{
    // No model at all: the run fails, and the tools must not stay locked.
    SupportGenerationWgt panel(nullptr);
    ScopedMsgResponder answer([](const MsgRequest &) { return 0; });
    QSignalSpy begin(&panel, &SupportGenerationWgt::beginGenSupport);
    QSignalSpy end(&panel, &SupportGenerationWgt::endGenSupport);
    panel.generateButton()->click();
    // The run begins, and so locks the tools, before it fails. The end signal therefore has to
    // follow exactly once, or they would stay locked.
    ASSERT_EQ(begin.count(), 1);
    ASSERT_TRUE(waitFor([&] { return end.count() == 1 && !TaskMgr::instance()->isBusy(); }));
    EXPECT_TRUE(panel.generateButton()->isEnabled());
}

TEST_F(SupportPanel, EditDialogMarksFieldsAndFollowsTheFontLevel)
{
    // Nothing picked: every field shows its fallback with the marker.
    SupportEditDlg dlg(nullptr);
    dlg.fill();
    const QString marker = "<different values>";
    for (int f = 0; f < supportRules::EditFieldCount; ++f)
        EXPECT_TRUE(dlg.spin(f)->suffix().contains(marker)) << f;
    // Setting a value replaces the marker by the plain unit, which tells the user that the field
    // now holds one definite value.
    dlg.spin(supportRules::PostSize)->setValue(1.5);
    EXPECT_EQ(dlg.spin(supportRules::PostSize)->suffix(), "mm");
    // A partly ticked ball box becomes ticked when clicked.
    dlg.ballCheck()->setCheckState(Qt::PartiallyChecked);
    dlg.ballCheck()->click();
    EXPECT_EQ(dlg.ballCheck()->checkState(), Qt::Checked);
    const int widths[] = {320, 480, 640};
    for (int level = 0; level < 3; ++level) {
        dlg.onFontSizeChanged(level);
        // A lower bound only: at least 320, 480 and 640 for the levels 0, 1 and 2.
        EXPECT_EQ(dlg.ShadowDlg::width() >= widths[level], true) << level;
    }
    dlg.show();
    saveShot(&dlg, "support-edit-dialog");
    dlg.reject();
}

// In the support editing mode a right click on a support picks it and opens
// the edit dialog; its new pillar diameter reaches the picked supports as one
// undo step.
TEST_F(SupportPanel, RightClickOnASupportEditsItsShape)
{
    GraphMgr *graph = GraphMgr::instance();
    SupportGenerationWgt panel(nullptr);
    ASSERT_TRUE(cubeWithSupports(panel, m_dir.path()));
    const int w = 400, h = 300;
    // The viewport and the scene rectangle have the same size, so a scene position is also a pixel
    // of the picture.
    graph->setViewport(0, 0, w, h);
    GraphicsScene scene;
    scene.setSceneRect(0, 0, w, h);
    graph->setRenderMode(graph::RenderMode(2));
    graph->render();
    // A negative x stands for "not found yet". It ends the outer loop as well, since the break
    // leaves only the inner one.
    QPointF onSupport(-1, -1);
    // Tries every second pixel of rows and columns 100 to 298, the lower middle of the picture.
    for (int y = h / 3; y < h && onSupport.x() < 0; y += 2)
        for (int x = w / 4; x < 3 * w / 4; x += 2) {
            // Each try starts with no support picked, so the count tells of this pixel alone.
            graph->clearPickedSupports();
            graph->setPickMode(graph::PickMode::Add);
            // pointPick() counts y from the bottom edge and scene events count it from the top:
            // row 100 of 300 is asked for as 200, while onSupport keeps the 100.
            if (graph->pointPick(x, h - y, false) && graph->getPickedSupportCnt() > 0) {
                onSupport = QPointF(x, y);
                break;
            }
        }
    // Drops the pick of the search, so that the right click has to pick the support itself.
    graph->clearPickedSupports();
    ASSERT_GE(onSupport.x(), 0) << "no support in view";

    bool opened = false;
    // Has to be in place before the events are sent: sendEvent() returns only after the handler is
    // through, including a modal dialog it opens. A box of another type leaves opened false.
    onNextModal([&](QWidget *box) {
        auto *dlg = qobject_cast<SupportEditDlg *>(box);
        if (!dlg)
            return;
        opened = true;
        dlg->spin(supportRules::PostSize)->setValue(1.5);
        dlg->okButton()->click();
    });
    QGraphicsSceneMouseEvent press(QEvent::GraphicsSceneMousePress);
    // The event goes straight to the scene without a view, so the positions a view would fill in
    // are set by hand.
    press.setScenePos(onSupport);
    press.setButtonDownScenePos(Qt::RightButton, onSupport);
    press.setButton(Qt::RightButton);
    press.setButtons(Qt::RightButton);
    press.setAccepted(false);
    QApplication::sendEvent(&scene, &press);
    QGraphicsSceneMouseEvent release(QEvent::GraphicsSceneMouseRelease);
    release.setScenePos(onSupport);
    release.setButtonDownScenePos(Qt::RightButton, onSupport);
    release.setButton(Qt::RightButton);
    release.setAccepted(false);
    QApplication::sendEvent(&scene, &release);
    ASSERT_TRUE(opened);
    graph::support::SupportStructureParam shape;
    unsigned flags = 0;
    // The edited support is still picked, so its shape can be read back; the flags are not
    // checked.
    graph->getPickedSupportParam(shape, flags);
    EXPECT_NEAR(shape.postDiameter, 1.5f, 1e-4f);
    // The render mode belongs to the shared scene, and TearDown() does not reset it.
    graph->setRenderMode(graph::RenderMode(0));
}
