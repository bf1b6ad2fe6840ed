// The program's end once the close is decided: a queued call posted before
// it and not yet delivered, and one a worker thread posts afterwards, never
// reach their receiver, while timers still run; message boxes no longer
// open. Before the close both are delivered and boxes are asked as usual.
// The gate cannot be undone, so the whole story is one test in a process.
#include "ClosingGate.h"
#include "MsgDlg.h"

#include "support/ToolkitTestApp.h"

#include <gtest/gtest.h>

#include <QTest>
#include <QTimer>

#include <thread>

namespace {

TEST(ClosingGate, DropsQueuedCallsAndBoxesOnceTheCloseIsDecided)
{
    ensureToolkitApp();
    QObject receiver;
    int delivered = 0;
    int asked = 0;
    ScopedMsgResponder answer([&](const MsgRequest &) {
        ++asked;
        return 0;
    });
    auto postFromWorker = [&] {
        std::thread([&] { QMetaObject::invokeMethod(&receiver, [&] { ++delivered; }, Qt::QueuedConnection); })
            .join();
    };

    postFromWorker();
    QTest::qWait(20);
    EXPECT_EQ(delivered, 1);
    EXPECT_EQ(MsgDlg::question(nullptr, "Tips", "Before the close"), 0);
    EXPECT_EQ(asked, 1);

    // One posted before the decision and still waiting, one after it.
    postFromWorker();
    EXPECT_FALSE(closinggate::closing());
    closinggate::begin();
    EXPECT_TRUE(closinggate::closing());
    postFromWorker();
    bool timerFired = false;
    QTimer::singleShot(5, [&] { timerFired = true; });
    QTest::qWait(50);
    EXPECT_EQ(delivered, 1);
    EXPECT_TRUE(timerFired);

    // No box opens and the responder is not asked: the call returns as if
    // the box had been closed.
    EXPECT_EQ(MsgDlg::question(nullptr, "Tips", "After the close"), 2);
    EXPECT_EQ(asked, 1);
}

}  // namespace
