#include "TaskStartPrint.h"

#include "ComCmd.h"
#include "ComMgr.h"
#include "TextMgr.h"

#include <QEventLoop>
#include <QPointer>

namespace {
constexpr TextId kTextSending = 112;
}

void TaskStartPrint::setArgs(const QString& localFile, const QString& fileName, bool startPrint)
{
    m_localFile = localFile;
    m_fileName = fileName;
    m_startPrint = startPrint;
}

QString TaskStartPrint::description()
{
    return TextMgr::text(kTextSending);
}

void TaskStartPrint::abort()
{
    ComMgr::instance()->abortStartPrint();
}

QString TaskStartPrint::progressText(float kbPerSecond)
{
    QString text = TextMgr::text(kTextSending) + QLatin1Char(' ');
    if (kbPerSecond > 0)
        text += QStringLiteral("(%1KB/S)").arg(double(kbPerSecond));
    return text;
}

void TaskStartPrint::updateCall(int percent, float kbPerSecond, void* task)
{
    TaskStatus status;
    status.percent = percent;
    status.text = progressText(kbPerSecond);
    static_cast<TaskStartPrint*>(task)->emitUpdated(status);
}

void TaskStartPrint::run()
{
    m_code = -1;
    auto* cmd = new ComStartPrint(m_localFile, m_fileName, m_startPrint, &TaskStartPrint::updateCall, this);
    // The command runs on the manager's thread; its signals reach this
    // thread queued, through the loop below. When the manager refuses the
    // command, its destructor reports the failure directly, before putCmd
    // returns.
    QEventLoop loop;
    bool stopped = false;
    QObject::connect(cmd, &ComStartPrint::execAborted, &loop, [this] { emit aborted(); });
    QObject::connect(cmd, &ComStartPrint::execErrored, &loop, [this](const QString& description) {
        TaskError error;
        error.code = 1;
        error.message = description;
        emitErrored(error);
    });
    QObject::connect(cmd, &ComStartPrint::execStoped, &loop, [&] {
        stopped = true;
        loop.quit();
    });
    // The code is read on the manager's thread, where the command sets it.
    ComStartPrint* watched = cmd;
    QObject::connect(cmd, &ComStartPrint::execStoped, cmd, [this, watched] { m_code = watched->m_ret.code; },
                     Qt::DirectConnection);
    if (!ComMgr::instance()->putCmd(cmd, 3, false)) {
        m_code = -1;
        return;
    }
    if (!stopped)
        loop.exec();
}
