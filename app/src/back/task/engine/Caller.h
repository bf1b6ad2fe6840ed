#pragma once

#include "EngineTypes.h"

#include <QByteArray>
#include <QProcess>
#include <QStringList>

#include <atomic>

namespace engine {

// The engine process. It runs in a process group of its own, so a stop kills
// it together with anything it started, and below the program's priority,
// so the view keeps its frames while it slices.
class EngineProcess : public QProcess {
public:
    using QProcess::QProcess;

protected:
    void setupChildProcess() override;
};

// Wrapper of the child process: starts it, reads its progress lines and ends
// it. Driven only by blocking waits on the thread that owns it.
class Caller {
public:
    Caller();
    virtual ~Caller();
    Caller(const Caller&) = delete;
    Caller& operator=(const Caller&) = delete;

    virtual int start(const QString& paramFile, const SliceProfile& profile);
    // Kills the process (with its group) and reaps it.
    virtual void terminal();
    virtual int wait();
    virtual int pause() { return 0; }
    virtual int resume() { return 0; }
    // False once the process has ended; otherwise reads at most one line
    // (waiting up to 1000 ms for one) and gives the last progress fraction.
    virtual bool isRunning(float& progress);
    // Ended by itself with exit code 0.
    virtual bool isNormalExit();
    virtual QStringList getCommandParameter(const QString& paramFile);
    virtual void beginParseProgress();
    virtual void parseProgress(const QByteArray& line);

    qint64 processId() const { return m_process.processId(); }
    // A stop request that cuts the wait for output short, so a stop does not
    // wait out a quiet second of the program.
    void setStopFlag(const std::atomic<bool>* stop) { m_stop = stop; }

protected:
    // Starts enginePath with args and PATH led by extraSearchPath; waits up
    // to 30 000 ms for the start. 0 or -1.
    int startProcess(const QStringList& args);

    float m_progress = 0.0f;
    EngineProcess m_process;
    SliceProfile m_profile;
    const std::atomic<bool>* m_stop = nullptr;
};

} // namespace engine
