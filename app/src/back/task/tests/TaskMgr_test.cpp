// The task thread: signal order, outcome precedence, exception mapping,
// refusal while busy, waiting and ending the thread.

#include "BackgroundPriority.h"
#include "TaskBase.h"
#include "TaskMgr.h"
#include "support/TaskTestEnv.h"

#include "TextMgr.h"

#include <QSemaphore>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <new>
#include <stdexcept>

namespace {

// Runs tasks with lambda bodies on a real TaskMgr thread and checks what the manager reports about
// them. A task passed to doTask has its body run on the task thread, and the reports it emits come
// back as manager signals, which Recorder turns into text lines on the test's thread. Semaphores
// hold a task inside its body while the test looks at the manager. Tasks and semaphores live on
// the test's stack, so each test has to see its running task end before it returns.
class FnTask : public TaskBase {
public:
    explicit FnTask(std::function<void(FnTask&)> body = {})
        : m_body(std::move(body))
    {
    }
    QString description() override { return QStringLiteral("test"); }
    void run() override
    {
        if (m_body)
            m_body(*this);
    }
    void sendAborted() { emit aborted(); }
    void sendError(int code, const QString& message, const QString& detail = QString())
    {
        emitErrored(TaskError{code, message, detail});
    }
    void sendProgress(int percent) { emitUpdated(TaskStatus{percent, QStringLiteral("step")}); }

    std::function<void(FnTask&)> m_body;
    bool m_canAbort = false;
    bool m_abortCalled = false;
    bool canAbort() override { return m_canAbort; }
    void abort() override { m_abortCalled = true; }
};

// Receives the manager's signals on the GUI thread as one line each.
class Recorder : public QObject {
public:
    // The queued lambdas run in this object's thread while it processes events, so lines and stops
    // need no lock. Events for one receiver keep their order, so the lines show the order in which
    // the signals were emitted.
    explicit Recorder(TaskMgr& mgr)
    {
        connect(&mgr, &TaskMgr::taskStarted, this, [this](TaskBase*) { lines << "started"; }, Qt::QueuedConnection);
        connect(&mgr, &TaskMgr::taskUpdated, this,
                [this](TaskBase*, TaskStatus s) { lines << QStringLiteral("updated %1").arg(s.percent); },
                Qt::QueuedConnection);
        connect(&mgr, &TaskMgr::taskAborted, this, [this](TaskBase*) { lines << "aborted"; }, Qt::QueuedConnection);
        connect(&mgr, &TaskMgr::taskErrored, this,
                [this](TaskBase*, TaskError e) {
                    // Message and detail go in with one call, so a percent sign followed by a
                    // digit in the message is not taken for a placeholder.
                    lines << QStringLiteral("errored %1 %2 [%3]").arg(e.code).arg(e.message, e.detail);
                },
                Qt::QueuedConnection);
        connect(&mgr, &TaskMgr::taskFinished, this, [this](TaskBase*) { lines << "finished"; }, Qt::QueuedConnection);
        connect(&mgr, &TaskMgr::taskStoped, this, [this](TaskBase*) { lines << "stoped"; ++stops; },
                Qt::QueuedConnection);
    }
    // The count runs from the construction of the recorder. "stoped" is the last line of a run, so
    // once it has arrived the run's other lines are there too.
    bool waitStops(int n) { return waitFor([&] { return stops >= n; }); }
    QStringList lines;
    int stops = 0;
};

class TaskThread : public ::testing::Test {
protected:
    void SetUp() override
    {
        taskTestSetup();
        mgr.init(nullptr);
    }
    // The thread has to end before the manager, a member of the fixture, is destroyed.
    void TearDown() override { mgr.exit(-1); }

    // The recorder connects before the task is handed over, so "started" cannot be missed, and a
    // new one for each run begins with no lines.
    QStringList runOne(FnTask& task)
    {
        Recorder rec(mgr);
        EXPECT_TRUE(mgr.doTask(&task));
        EXPECT_TRUE(rec.waitStops(1));
        return rec.lines;
    }

    TaskMgr mgr;
};

struct OutcomeCase {
    const char* name;
    std::function<void(FnTask&)> body;
    QStringList expected;
};

TEST_F(TaskThread, OutcomesFollowPrecedenceAndExceptionsMapToCodes)
{
    const QString oom = TextMgr::text(452);
    const QString unknown = TextMgr::text(474);
    // The cases run in order on one thread, and the last one depends on the error before it.
    // std::bad_alloc is also a std::exception, yet it must give code 3 and not 2. An exception
    // after a reported error replaces the code and message but leaves the detail: 8 "slicing"
    // becomes 2 "late", still with /out.svgx.
    const std::vector<OutcomeCase> cases = {
        {"finished with progress", [](FnTask& t) { t.sendProgress(-1); t.sendProgress(40); },
         {"started", "updated -1", "updated 40", "finished", "stoped"}},
        {"aborted beats errored", [](FnTask& t) { t.sendError(8, "bad"); t.sendAborted(); },
         {"started", "aborted", "stoped"}},
        {"second error wins", [](FnTask& t) { t.sendError(5, "first", "a"); t.sendError(7, "second", "b"); },
         {"started", "errored 7 second [b]", "stoped"}},
        {"standard exception", [](FnTask&) { throw std::runtime_error("disk gone"); },
         {"started", "errored 2 disk gone []", "stoped"}},
        {"allocation failure", [](FnTask&) { throw std::bad_alloc(); },
         {"started", QStringLiteral("errored 3 %1 []").arg(oom), "stoped"}},
        {"other exception", [](FnTask&) { throw 42; },
         {"started", QStringLiteral("errored 1 %1 []").arg(unknown), "stoped"}},
        {"error then exception keeps the detail",
         [](FnTask& t) { t.sendError(8, "slicing", "/out.svgx"); throw std::runtime_error("late"); },
         {"started", "errored 2 late [/out.svgx]", "stoped"}},
        // Runs after an error: the record starts empty again.
        {"clean start after an error", [](FnTask&) {}, {"started", "finished", "stoped"}},
    };
    for (const OutcomeCase& c : cases) {
        FnTask task(c.body);
        EXPECT_EQ(runOne(task), c.expected) << c.name;
    }
    // With an empty text the allocation case would match without showing that the user gets any
    // message.
    EXPECT_FALSE(oom.isEmpty());
}

TEST_F(TaskThread, SecondTaskIsRefusedWhileOneRuns)
{
    // Acquiring entered proves that the body is running; the body then waits on release, so the
    // busy state lasts as long as the test needs it.
    QSemaphore entered, release;
    FnTask running([&](FnTask& t) {
        entered.release();
        release.acquire();
        t.sendProgress(10);
    });
    // If this task ran after all, its error would show up as an extra line in the final
    // comparison.
    FnTask refused([](FnTask& t) { t.sendError(9, "never"); });
    Recorder rec(mgr);
    ASSERT_TRUE(mgr.doTask(&running));
    entered.acquire();
    EXPECT_TRUE(mgr.isBusy());
    EXPECT_FALSE(mgr.doTask(&refused));
    release.release();
    mgr.waitTask(ULONG_MAX);
    EXPECT_FALSE(mgr.isBusy());
    // waitTask covers only the task itself; its signals are still queued for this thread and have
    // to be delivered before the lines are compared.
    ASSERT_TRUE(rec.waitStops(1));
    EXPECT_EQ(rec.lines, (QStringList{"started", "updated 10", "finished", "stoped"}));
}

// Whoever deletes a task asks the thread whether it still may touch it: from
// the hand-over to the last end report, which comes after the thread is idle
// again, and never once the thread has ended.
TEST_F(TaskThread, HoldsATaskFromItsHandOverToItsLastEndReport)
{
    QSemaphore entered, release, reporting, reported;
    FnTask task([&](FnTask&) {
        entered.release();
        release.acquire();
    });
    FnTask other;
    EXPECT_FALSE(mgr.holds(&task));
    // A direct connection runs the lambda on the thread that emits the signal. Waiting on reported
    // therefore stops the task thread in the middle of its last report, where it is idle but still
    // holds the task.
    QObject::connect(&mgr, &TaskMgr::taskStoped, &mgr, [&](TaskBase*) {
        reporting.release();
        reported.acquire();
    }, Qt::DirectConnection);
    ASSERT_TRUE(mgr.doTask(&task));
    EXPECT_TRUE(mgr.holds(&task)); // picked up or not, it is the thread's
    entered.acquire();
    EXPECT_TRUE(mgr.holds(&task));
    EXPECT_FALSE(mgr.holds(&other));
    EXPECT_FALSE(mgr.holds(nullptr));
    release.release();
    // The time limit of ten seconds turns a missing signal into a failure instead of a hang.
    ASSERT_TRUE(reporting.tryAcquire(1, 10000));
    EXPECT_FALSE(mgr.isBusy());
    EXPECT_TRUE(mgr.holds(&task)); // idle, but still reporting the end
    reported.release();
    // The thread lets go of the task shortly after the lambda returns, so the test has to poll.
    ASSERT_TRUE(waitFor([&] { return !mgr.holds(&task); }));
}

TEST(TaskThreadExit, AThreadThatEndedHoldsNothing)
{
    taskTestSetup();
    TaskMgr mgr;
    mgr.init(nullptr);
    FnTask task;
    ASSERT_TRUE(mgr.exit(-1));
    EXPECT_FALSE(mgr.doTask(&task)); // refused after the end
    EXPECT_FALSE(mgr.holds(&task));
}

TEST_F(TaskThread, AbortReachesOnlyTasksThatCanAbort)
{
    QSemaphore entered, release;
    FnTask task([&](FnTask&) {
        entered.release();
        release.acquire();
    });
    mgr.waitTask(ULONG_MAX); // idle: returns at once
    ASSERT_TRUE(mgr.doTask(&task));
    entered.acquire();
    mgr.abortTask();
    // The flag is read right after abortTask returns, so abort must be called before that, not
    // later on the task thread. FnTask's abort only records the call, and the body still waits for
    // release.
    EXPECT_FALSE(task.m_abortCalled);
    task.m_canAbort = true;
    mgr.abortTask();
    EXPECT_TRUE(task.m_abortCalled);
    release.release();
    mgr.waitTask(ULONG_MAX);
}

TEST_F(TaskThread, TasksRunBelowThePriorityOfTheThreadThatStartedThem)
{
    // A software OpenGL view needs the cores a long task would take.
    const int starter = background::currentThreadNice();
    // Nice values run from -20 to 19, so -100 would show that the body never ran.
    int inTask = -100;
    FnTask task([&](FnTask&) { inTask = background::currentThreadNice(); });
    runOne(task);
    // The sum is capped at 19, the lowest priority: a starter already at 19 gives 19, not more.
    EXPECT_EQ(inTask, std::min(starter + background::kNiceIncrement, 19));
    // Only the task thread is lowered; the thread that started it keeps its own value.
    EXPECT_EQ(background::currentThreadNice(), starter);
}

TEST(TaskThreadExit, IdleThreadEndsAtOnceAndBusyOneAfterItsTask)
{
    taskTestSetup();
    {
        TaskMgr idle;
        idle.init(nullptr);
        EXPECT_TRUE(idle.exit(5000));
        FnTask late;
        // doTask refuses the task once the thread has ended.
        EXPECT_FALSE(idle.doTask(&late));
    }
    // The manager is declared before the semaphores and the task, so they are destroyed first. The
    // thread must have ended by then.
    TaskMgr busy;
    busy.init(nullptr);
    QSemaphore entered, release;
    FnTask task([&](FnTask&) {
        entered.release();
        release.acquire();
    });
    ASSERT_TRUE(busy.doTask(&task));
    entered.acquire();
    // The task is still blocked, so exit gives up after 50 ms and returns false. The request to
    // end stays in force: once the task is released, the thread ends without a second call to
    // exit.
    EXPECT_FALSE(busy.exit(50));
    release.release();
    EXPECT_TRUE(busy.wait(5000));
}

} // namespace
