#include "TaskMgr.h"

#include "BackgroundPriority.h"

#include "TaskBase.h"

#include "Singleton.h"
#include "TextMgr.h"

#include <QOffscreenSurface>
#include <QOpenGLContext>

#include <climits>
#include <cstdio>
#include <exception>
#include <new>

namespace {
constexpr TextId kOutOfMemory = 452;
constexpr TextId kUnknownError = 474;
}

TaskMgr::TaskMgr() = default;

// The manager lives for the whole process; the thread has ended (exit) or was
// never started when this runs.
TaskMgr::~TaskMgr()
{
    delete m_context;
    delete m_surface;
}

TaskMgr* TaskMgr::instance()
{
    return Singleton<TaskMgr>::instance();
}

void TaskMgr::init(QOpenGLContext* viewContext)
{
    if (isRunning())
        return;
    m_exit = false;
    qRegisterMetaType<TaskError>("TaskError");
    qRegisterMetaType<TaskStatus>("TaskStatus");
    // The error texts are read on the task thread; the table is made here, on
    // the GUI thread.
    TextMgr::instance();
    moveToThread(this);

    if (viewContext) {
        m_surface = new QOffscreenSurface();
        m_surface->setFormat(viewContext->format());
        m_surface->create();
        m_context = new QOpenGLContext();
        m_context->setFormat(viewContext->format());
        m_context->setShareContext(viewContext);
        m_context->create();
        m_context->moveToThread(this);
    }
    start(QThread::InheritPriority);
    m_ready.waitTrue(ULONG_MAX);
}

bool TaskMgr::doTask(TaskBase* task)
{
    if (m_busy.get())
        return false;
    m_task.storeRelease(task);
    m_busy.set(true);
    return true;
}

bool TaskMgr::isBusy() const
{
    return m_busy.get();
}

bool TaskMgr::holds(const TaskBase* task) const
{
    if (!task || !isRunning())
        return false;
    // The order matters: a task picked up becomes current before it can stop
    // being the busy one.
    return (m_busy.get() && m_task.loadAcquire() == task) || m_current.loadAcquire() == task;
}

void TaskMgr::waitTask(unsigned long ms)
{
    m_busy.waitFlse(ms);
}

void TaskMgr::abortTask()
{
    TaskBase* task = m_task.loadAcquire();
    if (m_busy.get() && task && task->canAbort())
        task->abort();
}

bool TaskMgr::exit(int ms)
{
    m_exit = true;
    m_busy.set(true);
    return wait(ms == -1 ? ULONG_MAX : static_cast<unsigned long>(ms));
}

void TaskMgr::run()
{
    // Without a usable context the tasks still run; only those that build
    // OpenGL objects need it, and they find no current context.
    if (m_context && m_context->isValid() && m_context->makeCurrent(m_surface))
        m_hasContext = true;
    else
        std::printf("task thread runs without an OpenGL context\n");
    background::lowerCurrentThread();
    m_ready.set(true);

    while (!m_exit) {
        m_busy.waitTrue(ULONG_MAX);
        if (m_exit)
            break;
        if (!m_busy.get())
            continue;
        runTask(m_task.loadAcquire());
    }
    if (m_hasContext)
        m_context->doneCurrent();
}

void TaskMgr::runTask(TaskBase* task)
{
    m_current.storeRelease(task);
    emit taskStarted(task);
    m_aborted = false;
    m_errorCode = 0;
    m_errorMessage.clear();
    m_errorDetail.clear();

    connect(task, SIGNAL(aborted()), this, SLOT(onTaskAborted()));
    connect(task, SIGNAL(errored(TaskError)), this, SLOT(onTaskErrored(TaskError)));
    connect(task, SIGNAL(updated(TaskStatus)), this, SLOT(onTaskUpdated(TaskStatus)));

    try {
        if (m_startGate)
            m_startGate(task);
        task->run();
    } catch (const std::bad_alloc&) {
        m_errorCode = 3;
        m_errorMessage = TextMgr::text(kOutOfMemory);
    } catch (const std::exception& e) {
        m_errorCode = 2;
        m_errorMessage = e.what() ? QString::fromUtf8(e.what()) : QString();
    } catch (...) {
        m_errorCode = 1;
        m_errorMessage = TextMgr::text(kUnknownError);
    }

    disconnect(task, nullptr, this, nullptr);
    // Idle before the final signals: a receiver of taskFinished may start the
    // next task at once.
    m_busy.set(false);

    if (m_aborted) {
        emit taskAborted(task);
    } else if (m_errorCode != 0) {
        TaskError error;
        error.code = m_errorCode;
        error.message = m_errorMessage;
        error.detail = m_errorDetail;
        emit taskErrored(task, error);
    } else {
        emit taskFinished(task);
    }
    emit taskStoped(task);
    m_current.storeRelease(nullptr);
}

void TaskMgr::onTaskAborted()
{
    m_aborted = true;
}

void TaskMgr::onTaskErrored(TaskError error)
{
    m_errorCode = error.code;
    m_errorMessage = error.message;
    m_errorDetail = error.detail;
}

void TaskMgr::onTaskUpdated(TaskStatus status)
{
    emit taskUpdated(m_task.loadAcquire(), status);
}
