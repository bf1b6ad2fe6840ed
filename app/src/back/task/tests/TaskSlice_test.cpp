// The slicing task on the task thread: failure report, abort through the
// abort question, and release of the models.

#include "TaskAbortMgr.h"
#include "TaskMgr.h"
#include "TaskSlice.h"
#include "support/FakeModelIo.h"
#include "support/TaskTestEnv.h"

#include "MsgDlg.h"
#include "TextMgr.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

namespace {

// Filled only by the queued handlers connected in SetUpTestSuite. They run on the thread that owns
// their receiver, the test's own, while it handles events, so the list needs no lock.
QStringList g_lines;

class SliceTaskTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        taskTestSetup();
        FakeModelIo::install();
        TaskMgr* mgr = TaskMgr::instance();
        mgr->init(nullptr);
        TaskAbortMgr::instance();
        // Static, so the connections outlive the single test whose fixture is destroyed; they are
        // made once for the whole suite.
        static QObject receiver;
        QObject::connect(mgr, &TaskMgr::taskErrored, &receiver,
                         [](TaskBase*, TaskError e) {
                             g_lines << QStringLiteral("errored %1 %2 [%3]").arg(e.code).arg(e.message, e.detail);
                         },
                         Qt::QueuedConnection);
        QObject::connect(mgr, &TaskMgr::taskAborted, &receiver, [](TaskBase*) { g_lines << "aborted"; },
                         Qt::QueuedConnection);
        QObject::connect(mgr, &TaskMgr::taskFinished, &receiver, [](TaskBase*) { g_lines << "finished"; },
                         Qt::QueuedConnection);
        QObject::connect(mgr, &TaskMgr::taskStoped, &receiver, [](TaskBase*) { g_lines << "stoped"; },
                         Qt::QueuedConnection);
    }
    void SetUp() override
    {
        // The list is shared by the suite, so lines of an earlier test must go before the exact
        // comparisons below.
        g_lines.clear();
        ASSERT_TRUE(m_dir.isValid());
        m_profile.enginePath = m_dir.filePath("bvslicer-dlp");
        m_profile.tempFolder = m_dir.filePath("work");
    }
    // Two waits, because the signal and the abort manager's release of the task are separate
    // events. The second starts only once the first has succeeded, and leaving earlier could let
    // the fixture destroy a task that is still registered.
    bool waitStoped()
    {
        return waitFor([] { return g_lines.contains("stoped"); }) && waitFor([] { return !TaskAbortMgr::instance()->currentTask(); });
    }

    QTemporaryDir m_dir;
    engine::SliceProfile m_profile;
    // Declared last and so destroyed first, before the profile and the folder it works with.
    TaskSlice m_task;
};

TEST_F(SliceTaskTest, FailedJobReportsCode8WithTheOutputPath)
{
    graph::ModelPtr model = makeModel({"A"});
    QImage a(4, 4, QImage::Format_RGB32), b;
    a.fill(Qt::red);
    const QString target = m_dir.filePath("job.svgx");
    m_task.setArgs({model}, m_profile, target, a, b); // no engine program there
    EXPECT_TRUE(a.isNull()); // exchanged, not copied
    ASSERT_TRUE(TaskMgr::instance()->doTask(&m_task));
    ASSERT_TRUE(waitStoped());
    // The missing engine is named by its path.
    const QString why = TextMgr::text(466) + '\n' + TextMgr::text(451).arg(m_profile.enginePath);
    // One message of two lines, the general text and then the cause, with the target in brackets.
    // The exact list also proves that no "finished" came.
    EXPECT_EQ(g_lines, (QStringList{QStringLiteral("errored 8 %1 [%2]").arg(why, target), "stoped"}));
    EXPECT_EQ(TextMgr::text(466), "Slicing error.");
    // Only the local pointer is left: the task dropped its reference after a failure too.
    EXPECT_EQ(model.use_count(), 1);
    EXPECT_TRUE(m_task.models().empty());
}

// An engine that a signal ended (a crash, the kernel's out-of-memory kill, a
// user's kill) is named as such, with the signal, not as a mere error.
TEST_F(SliceTaskTest, EngineEndedByASignalSaysSoWithTheSignal)
{
    // In the shell $$ is the script's own process id, so the engine process itself dies by the
    // signal.
    writeFakeEngine(m_dir.path(), "kill -SEGV $$");
    QImage a, b;
    const QString target = m_dir.filePath("job.svgx");
    m_task.setArgs({makeModel({"A"})}, m_profile, target, a, b);
    ASSERT_TRUE(TaskMgr::instance()->doTask(&m_task));
    ASSERT_TRUE(waitStoped());
    const QString why = TextMgr::text(466) + '\n' + TextMgr::text(530).arg("SIGSEGV");
    EXPECT_EQ(g_lines, (QStringList{QStringLiteral("errored 8 %1 [%2]").arg(why, target), "stoped"}));
    EXPECT_EQ(TextMgr::text(530).arg("SIGSEGV"), "The slicing engine was ended by a signal (SIGSEGV).");
}

TEST_F(SliceTaskTest, AbortQuestionStopsTheRunningJob)
{
    // Nothing to ask while the thread is idle.
    std::vector<MsgRequest> asked;
    // The handler holds a reference to asked, which is declared first and therefore outlives it.
    ScopedMsgResponder answer([&](const MsgRequest& r) {
        asked.push_back(r);
        return 0; // "Yes"
    });
    EXPECT_TRUE(TaskAbortMgr::instance()->abortAll());
    EXPECT_TRUE(asked.empty());

    // The script writes its process id and then uses exec, so sleep takes over that same process.
    // The id in the file is thus the one the abort has to end.
    writeFakeEngine(m_dir.path(), "echo $$ > \"$(dirname \"$0\")/engine.pid\"\necho 'progress: 0.2'\nexec sleep 30");
    graph::ModelPtr model = makeModel({"A"});
    QImage a, b;
    m_task.setArgs({model}, m_profile, m_dir.filePath("job.svgx"), a, b);
    ASSERT_TRUE(TaskMgr::instance()->doTask(&m_task));
    // The file shows that the engine is really running; an abort before that would not test the
    // ending of a process.
    ASSERT_TRUE(waitFor([&] { return QFile::exists(m_dir.filePath("engine.pid")); }));
    ASSERT_TRUE(waitFor([] { return TaskAbortMgr::instance()->currentTask() != nullptr; }));

    EXPECT_TRUE(TaskAbortMgr::instance()->abortAll());
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].text, TextMgr::text(425));
    EXPECT_EQ(asked[0].title, TextMgr::text(14));
    // abortAll waited for the thread to become idle.
    EXPECT_FALSE(TaskMgr::instance()->isBusy());
    ASSERT_TRUE(waitStoped());
    EXPECT_EQ(g_lines, (QStringList{"aborted", "stoped"}));
    QFile pidFile(m_dir.filePath("engine.pid"));
    ASSERT_TRUE(pidFile.open(QIODevice::ReadOnly));
    const pid_t enginePid = static_cast<pid_t>(pidFile.readAll().trimmed().toLongLong());
    // Signal 0 delivers nothing and only checks that the process exists. An ended child that
    // nobody has waited for still counts as existing, so this also shows that it was reaped.
    EXPECT_NE(::kill(enginePid, 0), 0);
    EXPECT_EQ(model.use_count(), 1);
}

TEST_F(SliceTaskTest, NoAnswerKeepsTheJobRunning)
{
    writeFakeEngine(m_dir.path(), "echo 'progress: 0.2'\nexec sleep 30");
    QImage a, b;
    m_task.setArgs({makeModel({"A"})}, m_profile, m_dir.filePath("job.svgx"), a, b);
    ASSERT_TRUE(TaskMgr::instance()->doTask(&m_task));
    ASSERT_TRUE(waitFor([] { return TaskAbortMgr::instance()->currentTask() != nullptr; }));
    {
        // Lives for this block only, so the abort further down does not depend on an answer.
        ScopedMsgResponder answer([](const MsgRequest&) { return 1; }); // "No"
        EXPECT_FALSE(TaskAbortMgr::instance()->abortAll());
    }
    EXPECT_TRUE(TaskMgr::instance()->isBusy());
    // Aborts without the question. The engine would otherwise sleep on for its 30 seconds and hold
    // up the unlimited wait that follows.
    TaskMgr::instance()->abortTask();
    TaskMgr::instance()->waitTask(ULONG_MAX);
    ASSERT_TRUE(waitStoped());
    EXPECT_EQ(g_lines, (QStringList{"aborted", "stoped"}));
}

} // namespace
