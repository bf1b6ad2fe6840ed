#pragma once

#include "EngineTypes.h"

#include <QByteArray>
#include <QStringList>

#include <atomic>
#include <sys/types.h>

namespace engine {

// The engine process. It runs in a process group of its own, so a stop kills
// it together with anything it started, and below the program's priority,
// so the view keeps its frames while it slices. It is spawned, not forked:
// the program holds large meshes and drawing buffers, and a fork copies
// their page tables and leaves every page the program writes afterwards
// to fault once, which stalls the view's frames as a slice starts. Its
// output is read from a pipe; its error output goes where the program's
// goes.
class EngineProcess {
public:
    EngineProcess() = default;
    ~EngineProcess();
    EngineProcess(const EngineProcess&) = delete;
    EngineProcess& operator=(const EngineProcess&) = delete;

    // false when the program could not be started.
    bool start(const QString& program, const QStringList& args, const QStringList& environment);
    // Reaps the process once it has ended.
    bool isRunning();
    qint64 processId() const { return m_pid; }
    bool canReadLine() const { return m_buffer.contains('\n'); }
    // Waits up to ms for more output (or its end); false when none came.
    bool waitForReadyRead(int ms);
    // A whole line, or what is left once the output has ended.
    QByteArray readLine();
    // Kills the process group with SIGKILL.
    void kill();
    // Reads (and keeps) output meanwhile, so the process never blocks on a
    // full pipe. ms < 0 waits for ever; false when it still runs.
    bool waitForFinished(int ms);
    // Ended by itself with exit code 0.
    bool exitedNormally() const;
    // The signal that ended it; 0 when it ended by itself or still runs.
    int endSignal() const;

private:
    void closeOutput();

    pid_t m_pid = -1;
    int m_output = -1;
    bool m_running = false;
    int m_status = 0;
    QByteArray m_buffer;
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
    // The signal that ended the process; 0 when none did.
    int endSignal() const { return m_process.endSignal(); }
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

// The C library's heap settings of the engine process, given the ones the
// program was started with (GLIBC_TUNABLES): its heap in transparent huge
// pages where the kernel offers them on request. A slicing job fills
// tens of megabytes of fresh arrays, and in 4 KiB pages each page costs a
// fault: a 1-million-triangle job on two processors takes 35 000 faults and
// 2.58 s of processor time on the plain heap, 3 000 and 2.44 s so. The
// engine stays on the C library's heap, so whatever stands in for it
// (valgrind, a preloaded allocator) still holds every block; a choice of
// the user's for huge pages stands.
QString engineTunables(const QString& given);

// A signal by its name ("SIGSEGV"), or its number when it has none.
QString signalName(int signal);

} // namespace engine
