// The program's end once the close is decided. What a worker's manager
// reports afterwards (a signal it emits on its thread, queued to the GUI
// thread) no longer reaches the window or anything below it, while the back
// end's own receivers still hear it, and message boxes no longer open; the GUI
// thread's own work goes on: a zero-delay timer, a queued invocation and a
// queued signal between objects of the GUI thread still run, and a wait
// that only a worker would end ends at the close. Before the close all of
// it is delivered and boxes are asked as usual. The gate cannot be undone,
// so the whole story is one test in a process.
#include "ClosingGate.h"
#include "MsgDlg.h"

#include "support/ToolkitTestApp.h"

#include <gtest/gtest.h>

#include <QEventLoop>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <thread>

namespace {

class Worker : public QObject {
    Q_OBJECT
signals:
    void reported();
};

TEST(ClosingGate, CutsTheWorkersButNotTheGuiThreadsOwnCalls)
{
    ensureToolkitApp();
    Worker worker;
    // The window, with a panel below it; a back-end receiver beside it.
    QObject receiver;
    QObject* panel = new QObject(new QObject(&receiver));
    // A widget of no parent, as the tool column embedded in the view is.
    QWidget column;
    QObject backEnd;
    closinggate::cutAtClose(&worker, &receiver);
    int panelDelivered = 0;
    int columnDelivered = 0;
    int backEndDelivered = 0;
    QObject::connect(&worker, &Worker::reported, panel, [&] { ++panelDelivered; });
    QObject::connect(&worker, &Worker::reported, &column, [&] { ++columnDelivered; });
    QObject::connect(&worker, &Worker::reported, &backEnd, [&] { ++backEndDelivered; });
    int delivered = 0;
    int asked = 0;
    ScopedMsgResponder answer([&](const MsgRequest &) {
        ++asked;
        return 0;
    });
    // The worker's result would open a box, as a task's error does.
    QObject::connect(&worker, &Worker::reported, &receiver, [&] {
        ++delivered;
        MsgDlg::critical(nullptr, "Error", "A worker's report");
    });
    auto reportFromThread = [&] { std::thread([&] { emit worker.reported(); }).join(); };

    QEventLoop wait;
    bool waitEnded = false;
    closinggate::atClose(&wait, [&] {
        waitEnded = true;
        wait.quit();
    });

    reportFromThread();
    QTest::qWait(20);
    EXPECT_EQ(delivered, 1);
    EXPECT_EQ(panelDelivered, 1);
    EXPECT_EQ(columnDelivered, 1);
    EXPECT_EQ(backEndDelivered, 1);
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(waitEnded);

    // The close comes while the wait runs.
    EXPECT_FALSE(closinggate::closing());
    QTimer::singleShot(0, [] { closinggate::begin(); });
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, &wait, [&] { wait.exit(1); });
    guard.start(2000);
    EXPECT_EQ(wait.exec(), 0);
    EXPECT_TRUE(waitEnded);
    EXPECT_TRUE(closinggate::closing());

    // During the close: the GUI thread's own calls run, the worker's report
    // does not reach the window nor its panels, only the back end.
    bool timerRan = false;
    bool invoked = false;
    QTimer::singleShot(0, [&] { timerRan = true; });
    QMetaObject::invokeMethod(&receiver, [&] { invoked = true; }, Qt::QueuedConnection);
    QObject sender;
    bool queuedSignal = false;
    QObject::connect(&sender, &QObject::objectNameChanged, &receiver, [&] { queuedSignal = true; },
                     Qt::QueuedConnection);
    sender.setObjectName("renamed");
    reportFromThread();
    QTest::qWait(50);
    EXPECT_TRUE(timerRan);
    EXPECT_TRUE(invoked);
    EXPECT_TRUE(queuedSignal);
    EXPECT_EQ(delivered, 1);
    EXPECT_EQ(panelDelivered, 1);
    EXPECT_EQ(columnDelivered, 1);
    // The back end still hears the worker.
    EXPECT_EQ(backEndDelivered, 2);

    // No box opens and the responder is not asked: the call returns as if
    // the box had been closed.
    EXPECT_EQ(MsgDlg::question(nullptr, "Tips", "After the close"), 2);
    EXPECT_EQ(asked, 1);

    // A wait registered once the close has begun does not start.
    bool late = false;
    closinggate::atClose(&receiver, [&] { late = true; });
    EXPECT_TRUE(late);
}

}  // namespace

#include "closinggate_test.moc"
