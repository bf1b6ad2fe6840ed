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
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <climits>

namespace {

bool waitFor(const std::function<bool()> &done, int ms = 20000)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

QString settingsText()
{
    QFile f(ConfigMgr::filePath());
    f.open(QIODevice::ReadOnly);
    return QString::fromUtf8(f.readAll());
}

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
    ASSERT_TRUE(CustomSupSlnMgr::saveNewSln(m_machine, "mine", SupportPref()));
    SupportGenerationWgt panel(nullptr);
    ComboBox *list = panel.profileCombo();
    ASSERT_GE(list->count(), 2);
    EXPECT_EQ(list->itemText(0), "mine *");
    // The printer's stored choice is preselected, else the first item.
    const CfgSupportDLPSln &stored = SupportSlnAid::currentSupportSlnCfg();
    const int storedIndex = list->findData(QVariantList{stored.slnId, stored.slnName});
    EXPECT_EQ(list->currentIndex(), storedIndex >= 0 ? storedIndex : 0);
    EXPECT_EQ(list->itemData(1).toList().value(0).toInt(), DataMgr::machine(m_machine).solution.supportSlns.first().id);

    // The raft buttons store the shape for this printer and rewrite the
    // whole group; the lift height too.
    panel.raftButton(1)->click();
    const QString key = QString::number(m_machine);
    EXPECT_TRUE(settingsText().contains("RaftShape_" + key + "=2")) << settingsText().toStdString();
    panel.raftButton(2)->click();
    EXPECT_EQ(SupportSlnAid::currentSupportSlnCfg().RaftShape, 0);
    panel.liftSpin()->setValue(5);
    EXPECT_FLOAT_EQ(SupportSlnAid::currentSupportSlnCfg().LiftHeight, 5.0f);
    EXPECT_TRUE(settingsText().contains("LiftHeight_" + key + "=")) << settingsText().toStdString();

    // A new profile appears after the list changed, the choice is kept.
    list->setCurrentIndex(1);
    ASSERT_TRUE(CustomSupSlnMgr::saveNewSln(m_machine, "aaa", SupportPref()));
    panel.onTypeListChanged();
    EXPECT_EQ(list->itemText(0), "aaa *");
    EXPECT_EQ(list->currentIndex(), 2);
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
    onNextModal([&](QWidget *box) {
        answered = true;
        static_cast<QDialog *>(box)->accept();
    });
    panel.generateButton()->click();
    EXPECT_EQ(begin.count(), 1);
    ASSERT_TRUE(waitFor([&] { return end.count() == 1 && !TaskMgr::instance()->isBusy(); }));
    ASSERT_TRUE(waitFor([&] { return answered; }));
    EXPECT_GT(graph->getModelSupportCnt(), 0);
    ASSERT_TRUE(graph->canUndoEdit());
    graph->undoEdit();
    EXPECT_EQ(graph->getModelSupportCnt(), 0);
}

TEST_F(SupportPanel, ADeletedUserProfileFallsBackToTheFirstBuiltIn)
{
    CfgSupportDLPSln &choice = SupportSlnAid::currentSupportSlnCfg();
    const CfgSupportDLPSln kept = choice;
    const bool expert = SupportSlnAid::expertMode;
    SupportSlnAid::setExpertMode(true);
    choice.slnId = -1;
    choice.slnName = "removed outside the program";
    const SupportPref pref = supportRules::currentSupportPrefSafe();
    const DatSupportSln &first = DataMgr::machine(m_machine).solution.supportSlns.first();
    EXPECT_FALSE(pref != ConfigMgr::solutionSupport(m_machine, first.id));
    // The panel and the view's hover build their records without throwing.
    SupportGenerationWgt panel(nullptr);
    EXPECT_NO_THROW(panel.curSupportPref());
    choice = kept;
    SupportSlnAid::setExpertMode(expert);
}
