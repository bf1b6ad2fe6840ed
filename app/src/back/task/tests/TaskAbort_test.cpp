// The abort question: asked only for the save and slicing tasks, a task
// that ended while the question was shown is not aborted, and a task that
// does not end when it is aborted does not hold the caller.

#include "TaskAbortMgr.h"
#include "TaskBase.h"
#include "TaskMgr.h"
#include "support/TaskTestEnv.h"

#include "MsgDlg.h"
#include "TextMgr.h"

#include <QSemaphore>

#include <gtest/gtest.h>

#include <atomic>
#include <climits>

namespace {

class BlockingTask : public TaskBase {
public:
    QString description() override { return QStringLiteral("blocking"); }
    void run() override
    {
        entered.release();
        release.acquire();
    }
    bool canAbort() override { return true; }
    void abort() override
    {
        ++aborts;
        if (endsWhenAborted)
            release.release();
    }
    bool endsWhenAborted = true;
    QSemaphore entered;
    QSemaphore release;
    std::atomic<int> aborts{0};
};

} // namespace

// Named like the program's save task, which the abort question recognises by
// its exact class.
class TaskSaveFile : public BlockingTask {
    Q_OBJECT
};

namespace {

class AbortQuestion : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        taskTestSetup();
        TaskMgr::instance()->init(nullptr);
        TaskAbortMgr::instance();
    }
    void start(BlockingTask& task)
    {
        ASSERT_TRUE(TaskMgr::instance()->doTask(&task));
        task.entered.acquire();
        ASSERT_TRUE(waitFor([&] { return TaskAbortMgr::instance()->currentTask() == &task; }));
    }
    void finish(BlockingTask& task)
    {
        task.release.release();
        TaskMgr::instance()->waitTask(ULONG_MAX);
        ASSERT_TRUE(waitFor([] { return !TaskAbortMgr::instance()->currentTask(); }));
    }
};

TEST_F(AbortQuestion, OtherTasksAreNeitherAskedAboutNorAborted)
{
    int asked = 0;
    ScopedMsgResponder answer([&](const MsgRequest&) {
        ++asked;
        return 0;
    });
    BlockingTask load; // a task class the question does not know
    start(load);
    EXPECT_TRUE(TaskAbortMgr::instance()->abortAll());
    EXPECT_TRUE(TaskAbortMgr::instance()->abortCom());
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(load.aborts, 0);
    finish(load);
}

TEST_F(AbortQuestion, TaskThatEndedDuringTheQuestionIsNotAborted)
{
    TaskSaveFile save;
    start(save);
    std::vector<MsgRequest> asked;
    ScopedMsgResponder answer([&](const MsgRequest& r) {
        asked.push_back(r);
        // The task ends while the box is open.
        save.release.release();
        waitFor([] { return !TaskAbortMgr::instance()->currentTask(); });
        return 0; // "Yes"
    });
    EXPECT_TRUE(TaskAbortMgr::instance()->abortAll());
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].text, TextMgr::text(424));
    EXPECT_EQ(save.aborts, 0);
    EXPECT_FALSE(TaskMgr::instance()->isBusy());
}

TEST_F(AbortQuestion, ASaveThatDoesNotEndWhenAbortedDoesNotHoldTheCaller)
{
    // A write stuck in the kernel: the abort is taken and nothing happens.
    TaskSaveFile save;
    save.endsWhenAborted = false;
    start(save);
    ScopedMsgResponder answer([](const MsgRequest&) { return 0; }); // "Yes"
    EXPECT_TRUE(TaskAbortMgr::instance()->abortAll());
    EXPECT_EQ(save.aborts, 1);
    EXPECT_TRUE(TaskMgr::instance()->isBusy());
    finish(save);
}

TEST_F(AbortQuestion, AnAbortedSaveHasEndedWhenTheCallerGoesOn)
{
    TaskSaveFile save;
    start(save);
    ScopedMsgResponder answer([](const MsgRequest&) { return 0; }); // "Yes"
    EXPECT_TRUE(TaskAbortMgr::instance()->abortAll());
    EXPECT_EQ(save.aborts, 1);
    EXPECT_FALSE(TaskMgr::instance()->isBusy());
}

} // namespace

#include "TaskAbort_test.moc"
