/*
 * Shows the signals of the task manager and the multi-printer sender in one progress bar, label
 * and abort button. Handlers that change these parts end in showParts(), which decides whether the
 * whole widget is visible. Task progress takes a detour through m_pendingTask and a queued
 * showPendingUpdate(), while start, stop and send signals act directly. The abort button serves
 * both sources, with a running task taking precedence.
 */
#include "StatusBar.h"

#include "FontLevel.h"
#include "ImgPushBtn.h"
#include "MainWndPtr.h"
#include "MsgDlg.h"
#include "MultiSendMgr.h"
#include "Style.h"
#include "TaskAbortMgr.h"
#include "TaskBase.h"
#include "TaskMgr.h"
#include "TextMgr.h"
#include "UiStateMgr.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

StatusBar::StatusBar(QWidget *parent)
    : QWidget(parent),
      m_progress(new QProgressBar),
      m_message(new QLabel),
      m_abort(new ImgPushBtn(20, 20, ":/status-abort", ":/status-abortPress", ":/status-abortHover", QString()))
{
    m_progress->setTextVisible(false);
    m_progress->setFixedHeight(8);
    m_progress->setStyleSheet(Style::progressStyle(8));
    m_progress->hide();
    m_message->setAlignment(Qt::AlignCenter);
    m_message->hide();
    m_abort->hide();

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(20);
    layout->addWidget(m_message);
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    row->addWidget(m_progress, 0, Qt::AlignVCenter);
    row->addWidget(m_abort);
    layout->addLayout(row);
    layout->addStretch(1);

    connect(m_abort, &QAbstractButton::clicked, this, [this] { onAbort(); });
    TaskMgr *tasks = TaskMgr::instance();
    connect(tasks, &TaskMgr::taskErrored, this, [this](TaskBase *t, TaskError e) { onTaskErrored(t, e); });
    connect(tasks, &TaskMgr::taskStarted, this, [this](TaskBase *t) { onTaskStarted(t); });
    connect(tasks, &TaskMgr::taskStoped, this, [this](TaskBase *t) { onTaskStoped(t); });
    // A task reports from its own thread as fast as its work moves, and a
    // progress bar redraws at once on every change; only the newest report
    // waiting in the queue is shown, so the 3D view keeps its frames.
    connect(tasks, &TaskMgr::taskUpdated, this, [this](TaskBase *t, TaskStatus s) {
        // A pending task means a showPendingUpdate() call is already queued. If reports of 10, 11
        // and 12 arrive before it runs, they overwrite each other and only 12 is drawn.
        const bool scheduled = m_pendingTask != nullptr;
        m_pendingTask = t;
        m_pendingStatus = s;
        if (!scheduled)
            QMetaObject::invokeMethod(this, [this] { showPendingUpdate(); }, Qt::QueuedConnection);
    });
    MultiSendMgr *send = MultiSendMgr::instance();
    connect(send, &MultiSendMgr::sendMultiGcodeStart, this, [this] { onMultiSendStart(); });
    connect(send, &MultiSendMgr::sendMultiGcodeDone, this, [this] { onMultiSendDone(); });
    connect(send, &MultiSendMgr::sendPrecentChanged, this,
            [this](int id, int percent, float value) { onMultiSendPrecentChanged(id, percent, value); });
    connect(UiStateMgr::instance(), &UiStateMgr::fontSizeChanged, this,
            [this](int level, QObject *) { onFontSizeChanged(level); });

    onFontSizeChanged(currentFontLevel());
    // From now on the abort manager knows which task runs.
    TaskAbortMgr::instance();
    showParts();
}

// Asks isHidden(), which tells whether the part itself was hidden. isVisible() is false for every
// child of a hidden parent, so with it the bar could not come back once hidden.
void StatusBar::showParts()
{
    // The bar floats over the 3D view and over the tool panels beneath it;
    // with nothing to show it must not cover them.
    setVisible(!m_progress->isHidden() || !m_message->isHidden() || !m_abort->isHidden());
    update();
}

void StatusBar::showPendingUpdate()
{
    TaskBase *task = m_pendingTask;
    // Cleared before the report is shown, so that the next one queues a new call. Null here means
    // that a start or stop has dropped the report in the meantime.
    m_pendingTask = nullptr;
    if (task)
        onTaskUpdated(task, m_pendingStatus);
}

void StatusBar::onTaskStarted(TaskBase *task)
{
    // Drops a report left from an earlier task, which would otherwise replace the new description.
    m_pendingTask = nullptr;
    m_progress->show();
    m_message->show();
    m_message->setText(task->description());
    m_abort->setVisible(task->canAbort());
    showParts();
}

void StatusBar::onTaskUpdated(TaskBase *task, TaskStatus status)
{
    // After onTaskStoped() has set the bar to 0, a first report of 0 ends here and the label keeps
    // the plain description; 1 is the first number shown. A negative percentage leaves the bar and
    // the text as they are.
    if (status.percent == m_progress->value())
        return;
    if (status.percent >= 0) {
        m_progress->show();
        m_message->setText(QStringLiteral("%1 %2%").arg(task->description()).arg(status.percent));
        m_progress->setValue(status.percent);
    }
    showParts();
}

void StatusBar::onTaskStoped(TaskBase *)
{
    // A report still waiting belongs to the task that ended.
    m_pendingTask = nullptr;
    m_progress->hide();
    // The next task compares its first report with this value, so the last percentage must not
    // stay behind.
    m_progress->setValue(0);
    m_message->hide();
    m_message->setText(QString());
    m_abort->hide();
    showParts();
}

// Only reports the failure; the progress parts are left as they are, and hiding them is the work
// of onTaskStoped().
void StatusBar::onTaskErrored(TaskBase *, TaskError error)
{
    MsgDlg::critical(MainWndPtr::s_ptr, TextMgr::text(12), error.message);
}

void StatusBar::onMultiSendStart()
{
    // onMultiSendDone() leaves the bar's value alone, so it is reset here: a bar still at 40 would
    // make the next send's report of 40 look like no change.
    m_progress->setValue(0);
    m_progress->show();
    m_message->show();
    m_abort->show();
    showParts();
}

void StatusBar::onMultiSendPrecentChanged(int, int percent, float)
{
    if (percent == m_progress->value())
        return;
    if (percent >= 0) {
        // All parts are shown again with each new percentage, because a task that stops during the
        // send hides them.
        m_abort->show();
        m_progress->show();
        m_message->show();
        m_message->setText(QStringLiteral("%1 %2%").arg(TextMgr::text(112)).arg(percent));
        m_progress->setValue(percent);
    }
    showParts();
}

void StatusBar::onMultiSendDone()
{
    m_progress->hide();
    m_abort->hide();
    m_message->hide();
    showParts();
}

void StatusBar::onAbort()
{
    // One press aborts one kind of work: with a task running the send is not touched, and a second
    // press is needed for it. Only the send asks for confirmation, and any answer but 0 lets it go
    // on.
    if (TaskMgr::instance()->isBusy()) {
        TaskAbortMgr::instance()->abortAll();
        return;
    }
    if (MultiSendMgr::instance()->isBusy()) {
        if (MsgDlg::question(MainWndPtr::s_ptr, TextMgr::text(14), TextMgr::text(427)) == 0)
            MultiSendMgr::instance()->abortMultiSend(-1);
    }
}

void StatusBar::onFontSizeChanged(int level)
{
    // Only the width follows the font level; the height is fixed.
    setFixedSize(scaledPx(432, level), 74);
}
