#include "Caller.h"

#include "BackgroundPriority.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QProcessEnvironment>

#include <csignal>
#include <cstdio>
#include <sys/types.h>
#include <unistd.h>

namespace engine {

void EngineProcess::setupChildProcess()
{
    ::setpgid(0, 0);
    background::lowerCurrentThread();
}

Caller::Caller() = default;

Caller::~Caller()
{
    terminal();
}

int Caller::start(const QString& paramFile, const SliceProfile& profile)
{
    m_profile = profile;
    return startProcess(getCommandParameter(paramFile));
}

int Caller::startProcess(const QStringList& args)
{
    // A missing program would only show up as a start time-out; say which
    // path was tried.
    const QFileInfo exe(m_profile.enginePath);
    if (!exe.isFile() || !exe.isExecutable()) {
        std::printf("engine program not found: %s\n", m_profile.enginePath.toLocal8Bit().constData());
        return -1;
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PATH"),
               m_profile.extraSearchPath + QDir::listSeparator() + env.value(QStringLiteral("PATH")));
    m_process.setProcessEnvironment(env);
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    m_process.setReadChannel(QProcess::StandardOutput);
    m_process.start(m_profile.enginePath, args, QIODevice::ReadWrite);
    if (!m_process.waitForStarted(30000))
        return -1;
    beginParseProgress();
    return 0;
}

void Caller::terminal()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    const qint64 pid = m_process.processId();
    if (pid > 0)
        ::kill(-static_cast<pid_t>(pid), SIGKILL);
    m_process.kill();
    m_process.waitForFinished(5000);
}

int Caller::wait()
{
    m_process.waitForFinished(-1);
    return 0;
}

bool Caller::isRunning(float& progress)
{
    if (m_process.state() == QProcess::NotRunning)
        return false;
    // Up to 1000 ms for a line, in short steps while a stop may come.
    for (int waited = 0; waited < 1000 && !m_process.canReadLine(); waited += 50) {
        if (m_stop && *m_stop)
            break;
        if (m_process.waitForReadyRead(50))
            break;
        if (m_process.state() == QProcess::NotRunning)
            break;
    }
    parseProgress(m_process.readLine());
    progress = m_progress;
    return true;
}

bool Caller::isNormalExit()
{
    return m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0;
}

QStringList Caller::getCommandParameter(const QString& paramFile)
{
    return QStringList{paramFile};
}

void Caller::beginParseProgress()
{
    m_progress = 0.0f;
}

void Caller::parseProgress(const QByteArray&)
{
}

} // namespace engine
