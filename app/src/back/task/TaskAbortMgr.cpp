#include "TaskAbortMgr.h"

#include "TaskBase.h"
#include "TaskMgr.h"

#include "MainWndPtr.h"
#include "MsgDlg.h"
#include "Singleton.h"
#include "TextMgr.h"

#include <cstring>

namespace {
constexpr TextId kTips = 14;
constexpr TextId kAbortSaving = 424;
constexpr TextId kAbortSlicing = 425;
// How long the GUI thread waits for an abandoned task to end. A task that
// does not come to its next step by then (a write stuck on a dead network
// share, a library call that cannot be interrupted) goes on alone: the
// caller must not be held by it, and a close has its own bounded grace.
constexpr unsigned long kAbortWaitMs = 3000;

// The exact class of the task, so a subclass of the save or slicing task is
// not taken for it.
bool isExactly(const TaskBase* task, const char* className)
{
    return std::strcmp(task->metaObject()->className(), className) == 0;
}
}

TaskAbortMgr::TaskAbortMgr()
{
    TaskMgr* mgr = TaskMgr::instance();
    connect(mgr, &TaskMgr::taskStarted, this, &TaskAbortMgr::onTaskStarted, Qt::QueuedConnection);
    connect(mgr, &TaskMgr::taskStoped, this, &TaskAbortMgr::onTaskStoped, Qt::QueuedConnection);
}

TaskAbortMgr* TaskAbortMgr::instance()
{
    return Singleton<TaskAbortMgr>::instance();
}

bool TaskAbortMgr::abortAll()
{
    if (!m_task)
        return true;
    if (isExactly(m_task, "TaskSaveFile"))
        return questionAbort(TextMgr::text(kAbortSaving));
    if (isExactly(m_task, "TaskSlice"))
        return questionAbort(TextMgr::text(kAbortSlicing));
    // A load adds nothing until a file is read whole: it is told to stop,
    // without a question, and ends at its loader's next step. Nobody waits
    // for it: a task that never comes to a step must not hold the caller.
    if (isExactly(m_task, "TaskLoadFile")) {
        TaskMgr::instance()->abortTask();
        return true;
    }
    return abortCom();
}

bool TaskAbortMgr::abortCom()
{
    return true;
}

void TaskAbortMgr::onTaskStarted(TaskBase* task)
{
    m_task = task;
}

void TaskAbortMgr::onTaskStoped()
{
    m_task = nullptr;
}

bool TaskAbortMgr::questionAbort(const QString& text)
{
    TaskBase* asked = m_task;
    if (MsgDlg::question(MainWndPtr::s_ptr, TextMgr::text(kTips), text) != 0)
        return false;
    // The box ran its own event loop: the task may have ended meanwhile.
    if (m_task == asked && asked && asked->canAbort()) {
        TaskMgr::instance()->abortTask();
        TaskMgr::instance()->waitTask(kAbortWaitMs);
    }
    return true;
}
