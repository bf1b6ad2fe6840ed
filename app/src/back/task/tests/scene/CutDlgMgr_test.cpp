// The cut assistant's refusals and the start of a cut.

#include "CutDlgMgr.h"
#include "SceneFixture.h"
#include "TaskCut.h"
#include "TaskEraseModel.h"
#include "TaskMgr.h"
#include "TextMgr.h"

#include "MsgDlg.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

// Occupies the task thread until released.
class BlockingTask : public TaskBase {
public:
    BlockingTask() { moveToThread(TaskMgr::instance()); }
    QString description() override { return "block"; }
    void run() override
    {
        // Polls each millisecond; a test that never sets release would block waitTask for good.
        while (!release)
            QThread::msleep(1);
    }
    // Atomic because the test's thread writes it while the task thread reads it.
    std::atomic<bool> release{false};
};

class CutAssistantTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        taskTestSetup();
        TaskMgr::instance()->init(nullptr);
    }
    void SetUp() override
    {
        // The handler captures this fixture, so TearDown has to remove it before the fixture goes.
        MsgDlg::setResponder([this](const MsgRequest& r) {
            m_asked << r.text;
            return 0;
        });
    }
    void TearDown() override
    {
        // The order matters: the task ends first, then its queued results are delivered, and only
        // then does the responder go, so that a late question still gets its answer.
        TaskMgr::instance()->waitTask(ULONG_MAX);
        QCoreApplication::processEvents();
        MsgDlg::setResponder({});
    }
    SceneFixture f;
    QStringList m_asked;
};

TEST_F(CutAssistantTest, WithoutACutPlaneNothingStarts)
{
    f.ui.cutDir = 0;
    CutDlgMgr cut;
    cut.processStartCut();
    EXPECT_EQ(m_asked, QStringList{TextMgr::text(449)});
    EXPECT_FALSE(TaskMgr::instance()->isBusy());
    EXPECT_EQ(std::count(f.trace.begin(), f.trace.end(), "removeCutPlane"), 0);
}

TEST_F(CutAssistantTest, ABusyThreadKeepsThePlane)
{
    BlockingTask block;
    ASSERT_TRUE(TaskMgr::instance()->doTask(&block));
    CutDlgMgr cut;
    cut.processStartCut();
    cut.processStartErase();
    // Must come before the wait, which would otherwise never return. The wait in turn keeps the
    // local task alive until run has ended.
    block.release = true;
    TaskMgr::instance()->waitTask(ULONG_MAX);
    EXPECT_EQ(m_asked, QStringList({TextMgr::text(471), TextMgr::text(471)}));
    EXPECT_EQ(std::count(f.trace.begin(), f.trace.end(), "removeCutPlane"), 0);
}

TEST_F(CutAssistantTest, AStartedCutRemovesThePlaneAtOnce)
{
    f.ui.keep = true;
    f.editPort.pieces = {makeModel()};
    CutDlgMgr cut;
    cut.setPlaneReady(true);
    cut.processStartCut();
    EXPECT_TRUE(m_asked.isEmpty());
    EXPECT_FALSE(cut.planeReady());
    // Checked before the wait for the task, so the plane is gone as soon as the cut has started.
    EXPECT_EQ(std::count(f.trace.begin(), f.trace.end(), "removeCutPlane"), 1);
    ASSERT_TRUE(waitFor([] { return !TaskMgr::instance()->isBusy(); }));
    // Delivers what the task thread queued for this one; the replacement is counted after it.
    QCoreApplication::processEvents();
    EXPECT_EQ(std::count(f.trace.begin(), f.trace.end(), "cutModel"), 1);
    EXPECT_EQ(std::count(f.trace.begin(), f.trace.end(), "replaceModel"), 1);
}

}  // namespace
