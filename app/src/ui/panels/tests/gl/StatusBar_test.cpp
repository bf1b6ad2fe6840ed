// The status bar: task progress texts, the abort button of abortable tasks,
// one error box per failed task, the multi-printer send progress and its
// abort question, and the width per font-size level.

#include "StatusBar.h"

#include "ImgPushBtn.h"
#include "MsgDlg.h"
#include "MultiSendMgr.h"
#include "TaskBase.h"
#include "TaskMgr.h"
#include "support/PanelsGlEnv.h"
#include "support/ToolkitTestApp.h"

#include <QLabel>
#include <QPixmap>
#include <QProgressBar>
#include <QTest>

#include <gtest/gtest.h>

#include <vector>

namespace {

class FakeTask : public TaskBase {
public:
    FakeTask(const QString &text, bool abortable) : m_text(text), m_abortable(abortable) {}
    bool canAbort() override { return m_abortable; }
    QString description() override { return m_text; }
    void run() override {}

private:
    QString m_text;
    bool m_abortable;
};

TaskStatus percent(int p)
{
    TaskStatus s;
    s.percent = p;
    return s;
}

}  // namespace

TEST(StatusBar, TaskProgressShowsDescriptionAndPercent)
{
    ASSERT_TRUE(panelsGlSetUp());
    StatusBar bar(nullptr);
    bar.show();
    EXPECT_TRUE(bar.progressBar()->isHidden());
    EXPECT_TRUE(bar.messageLabel()->isHidden());
    EXPECT_TRUE(bar.abortButton()->isHidden());

    FakeTask slicing("Slicing...", true);
    bar.onTaskStarted(&slicing);
    EXPECT_EQ(bar.messageLabel()->text(), "Slicing...");  // no percentage before the first update
    EXPECT_TRUE(bar.messageLabel()->isVisible());
    EXPECT_TRUE(bar.abortButton()->isVisible());

    bar.onTaskUpdated(&slicing, percent(40));
    EXPECT_EQ(bar.messageLabel()->text(), "Slicing... 40%");
    EXPECT_EQ(bar.progressBar()->value(), 40);
    EXPECT_FALSE(QPixmap(":/status-abort").isNull());  // the button has its image
    saveShot(&bar, "panels-statusbar");

    // A repeated percentage changes nothing, a negative one neither.
    bar.messageLabel()->setText("marker");
    bar.onTaskUpdated(&slicing, percent(40));
    bar.onTaskUpdated(&slicing, percent(-1));
    EXPECT_EQ(bar.messageLabel()->text(), "marker");
    EXPECT_EQ(bar.progressBar()->value(), 40);

    bar.onTaskStoped(&slicing);
    EXPECT_TRUE(bar.progressBar()->isHidden());
    EXPECT_EQ(bar.progressBar()->value(), 0);
    EXPECT_TRUE(bar.messageLabel()->isHidden());
    EXPECT_EQ(bar.messageLabel()->text(), "");
    EXPECT_TRUE(bar.abortButton()->isHidden());

    // A task that cannot be aborted shows no abort button.
    FakeTask saving("Saving...", false);
    bar.onTaskStarted(&saving);
    EXPECT_TRUE(bar.abortButton()->isHidden());
}


// Reports come from the task thread as fast as its work moves; the bar shows
// the newest one waiting once, not every one (a progress bar redraws at once
// on every change), and none that waited past the end of its task.
TEST(StatusBar, WaitingReportsAreShownOnceAndNotAfterTheirTaskEnds)
{
    ASSERT_TRUE(panelsGlSetUp());
    StatusBar bar(nullptr);
    bar.show();
    TaskMgr *tasks = TaskMgr::instance();
    FakeTask slicing("Slicing...", false);
    emit tasks->taskStarted(&slicing);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
    QCoreApplication::processEvents();

    class PaintCounter : public QObject {
    public:
        int paints = 0;
        bool eventFilter(QObject *, QEvent *e) override
        {
            paints += e->type() == QEvent::Paint;
            return false;
        }
    } counter;
    bar.progressBar()->installEventFilter(&counter);
    for (int p = 1; p <= 30; ++p)
        emit tasks->taskUpdated(&slicing, percent(p));
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(bar.progressBar()->value(), 30);
    EXPECT_EQ(bar.messageLabel()->text(), "Slicing... 30%");
    EXPECT_LE(counter.paints, 2);

    emit tasks->taskUpdated(&slicing, percent(60));
    emit tasks->taskStoped(&slicing);
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_TRUE(bar.progressBar()->isHidden());
    EXPECT_EQ(bar.progressBar()->value(), 0);
    EXPECT_TRUE(bar.messageLabel()->isHidden());
}
TEST(StatusBar, EveryFailedTaskShowsOneErrorBox)
{
    ASSERT_TRUE(panelsGlSetUp());
    StatusBar bar(nullptr);
    std::vector<MsgRequest> shown;
    ScopedMsgResponder answer([&](const MsgRequest &r) {
        shown.push_back(r);
        return 0;
    });
    FakeTask task("Loading...", false);
    TaskError error;
    error.code = 3;
    error.message = "Could not read cube.stl";
    // Through the task thread's signal, as a failing task reports.
    emit TaskMgr::instance()->taskErrored(&task, error);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].title, "Error");
    EXPECT_EQ(shown[0].text, "Could not read cube.stl");
}

TEST(StatusBar, MultiPrinterSendProgressAndAbortQuestion)
{
    ASSERT_TRUE(panelsGlSetUp());
    StatusBar bar(nullptr);
    bar.show();
    bar.onMultiSendStart();
    EXPECT_TRUE(bar.progressBar()->isVisible());
    EXPECT_TRUE(bar.abortButton()->isVisible());
    bar.onMultiSendPrecentChanged(-1, 25, 0.0f);
    EXPECT_EQ(bar.messageLabel()->text(), "Sending print file... 25%");
    EXPECT_EQ(bar.progressBar()->value(), 25);
    bar.onMultiSendDone();
    EXPECT_TRUE(bar.progressBar()->isHidden());
    EXPECT_TRUE(bar.abortButton()->isHidden());
    EXPECT_EQ(bar.messageLabel()->text(), "Sending print file... 25%");  // text left as it was

    // Nothing runs: the abort button asks nothing.
    std::vector<MsgRequest> asked;
    ScopedMsgResponder answer([&](const MsgRequest &r) {
        asked.push_back(r);
        return 1;
    });
    ASSERT_FALSE(TaskMgr::instance()->isBusy());
    ASSERT_FALSE(MultiSendMgr::instance()->isBusy());
    bar.onAbort();
    EXPECT_TRUE(asked.empty());
}

TEST(StatusBar, WidthFollowsTheFontSizeLevel)
{
    ASSERT_TRUE(panelsGlSetUp());
    StatusBar bar(nullptr);
    const int widths[] = {324, 432, 561};
    for (int level = 0; level < 3; ++level) {
        bar.onFontSizeChanged(level);
        EXPECT_EQ(bar.size(), QSize(widths[level], 74)) << "level " << level;
    }
}
