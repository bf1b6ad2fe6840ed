/*
 * Starts the engine as a child process, follows its output and makes sure it is reaped.
 * EngineProcess holds the process id, the read end of the output pipe and a buffer of bytes not
 * yet taken; waitForReadyRead fills that buffer and readLine empties it. Its isRunning is the one
 * place that collects the exit status, so exitedNormally and endSignal mean something only after
 * it has returned false. Caller builds on this with the environment, the stop flag and the
 * progress fraction, which a derived class reads from the lines.
 */
#include "Caller.h"

#include "BackgroundPriority.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcessEnvironment>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace engine {

namespace {

// argv or envp for posix_spawn: the texts, and pointers to them ending in null.
struct CStrings {
    explicit CStrings(const QStringList& texts)
    {
        for (const QString& t : texts)
            bytes.push_back(t.toLocal8Bit());
        // The pointers lead into the arrays in bytes, so they are taken once all texts are in, and
        // the struct has to live until posix_spawn has returned.
        for (QByteArray& b : bytes)
            pointers.push_back(b.data());
        pointers.push_back(nullptr);
    }
    std::vector<QByteArray> bytes;
    std::vector<char*> pointers;
};

}  // namespace

// A colon separates the settings: "glibc.malloc.check=1" becomes
// "glibc.malloc.check=1:glibc.malloc.hugetlb=1".
QString engineTunables(const QString& given)
{
    // The user's own choice stands.
    if (given.contains(QLatin1String("glibc.malloc.hugetlb")))
        return given;
    const QString ours = QStringLiteral("glibc.malloc.hugetlb=1");
    return given.isEmpty() ? ours : given + QLatin1Char(':') + ours;
}

EngineProcess::~EngineProcess()
{
    if (isRunning()) {
        kill();
        waitForFinished(5000);
    }
    closeOutput();
}

bool EngineProcess::start(const QString& program, const QStringList& args, const QStringList& environment)
{
    // One process at a time. What an earlier one left in the pipe or the buffer is dropped next,
    // so its lines cannot pass for the new one's.
    if (isRunning())
        return false;
    closeOutput();
    m_buffer.clear();
    int pipeEnds[2];
    // Close-on-exec keeps both ends out of the child; only the dup2 copy on descriptor 1 survives
    // there. The program's own write end is closed after the spawn, or the read end would never
    // see the output end.
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0)
        return false;
    const CStrings argv(QStringList{program} + args);
    const CStrings envp(environment);
    const QByteArray path = program.toLocal8Bit();

    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&files, pipeEnds[1], 1);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);  // the program ignores SIGPIPE; the engine must not
    // Group 0 makes the child the leader of a new group whose number is its pid, which is what
    // kill() relies on.
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    // The child takes the niceness of the thread that spawns it: a thread
    // of its own goes to the background level first, and the caller keeps
    // its priority. Spawned from the task thread, already there, the engine
    // goes no lower.
    int error = 0;
    pid_t pid = -1;
    std::thread spawner([&] {
        background::lowerCurrentThread();
        error = posix_spawn(&pid, path.constData(), &files, &attr, argv.pointers.data(), envp.pointers.data());
    });
    // The thread sets error and pid through references, so both may be read only after the join.
    spawner.join();
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&files);
    ::close(pipeEnds[1]);
    if (error != 0) {
        ::close(pipeEnds[0]);
        return false;
    }
    m_pid = pid;
    m_output = pipeEnds[0];
    m_running = true;
    m_status = 0;
    return true;
}

bool EngineProcess::isRunning()
{
    if (!m_running)
        return false;
    int status = 0;
    pid_t r;
    do
        r = ::waitpid(m_pid, &status, WNOHANG);
    while (r < 0 && errno == EINTR);
    // ECHILD means there is no such child left to wait for, so its status is lost; -1 records that
    // and counts neither as a good exit nor as a signal. Once m_running is false the pid is not
    // used again for waiting or killing, as the system may give it to another process.
    if (r == m_pid || (r < 0 && errno == ECHILD)) {
        m_running = false;
        m_status = r == m_pid ? status : -1;
    }
    return m_running;
}

bool EngineProcess::waitForReadyRead(int ms)
{
    if (m_output < 0)
        return false;
    pollfd p{m_output, POLLIN, 0};
    int r;
    do
        r = ::poll(&p, 1, ms);
    while (r < 0 && errno == EINTR);
    if (r <= 0)
        return false;
    char chunk[4096];
    ssize_t n;
    do
        n = ::read(m_output, chunk, sizeof chunk);
    while (n < 0 && errno == EINTR);
    if (n <= 0) {
        closeOutput();  // the output ended
        return false;
    }
    m_buffer.append(chunk, static_cast<int>(n));
    return true;
}

QByteArray EngineProcess::readLine()
{
    const int end = m_buffer.indexOf('\n');
    // With "a\nbc" buffered the first call gives "a\n". The next gives nothing while the pipe is
    // open, since the line may still grow, and "bc" once it is closed.
    const int take = end < 0 ? (m_output < 0 ? m_buffer.size() : 0) : end + 1;
    const QByteArray line = m_buffer.left(take);
    m_buffer.remove(0, take);
    return line;
}

void EngineProcess::kill()
{
    // The negative number addresses the whole process group, not just the child.
    if (m_running && m_pid > 0)
        ::kill(-m_pid, SIGKILL);
}

bool EngineProcess::waitForFinished(int ms)
{
    QElapsedTimer waited;
    waited.start();
    while (isRunning()) {
        // Waits in slices of at most 50 ms, so the end of the process is noticed soon even if it
        // prints nothing; with ms at 120 and no output that is about 50, 50 and 20. Once the pipe
        // is closed there is nothing to poll, and a short sleep takes its place.
        const qint64 left = ms < 0 ? 50 : std::min<qint64>(50, ms - waited.elapsed());
        if (left <= 0)
            return false;
        if (m_output < 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(std::min<qint64>(left, 10)));
        else
            waitForReadyRead(static_cast<int>(left));
    }
    return true;
}

bool EngineProcess::exitedNormally() const
{
    return !m_running && m_status >= 0 && WIFEXITED(m_status) && WEXITSTATUS(m_status) == 0;
}

int EngineProcess::endSignal() const
{
    return !m_running && m_status >= 0 && WIFSIGNALED(m_status) ? WTERMSIG(m_status) : 0;
}

QString signalName(int signal)
{
    const char* name = ::sigabbrev_np(signal);
    return name ? QStringLiteral("SIG") + QString::fromLatin1(name) : QString::number(signal);
}

void EngineProcess::closeOutput()
{
    if (m_output >= 0)
        ::close(m_output);
    m_output = -1;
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
    // The extra folder goes in front, so a program there is found before one of the same name
    // elsewhere.
    env.insert(QStringLiteral("PATH"),
               m_profile.extraSearchPath + QDir::listSeparator() + env.value(QStringLiteral("PATH")));
    env.insert(QStringLiteral("GLIBC_TUNABLES"), engineTunables(env.value(QStringLiteral("GLIBC_TUNABLES"))));
    if (!m_process.start(m_profile.enginePath, args, env.toStringList()))
        return -1;
    beginParseProgress();
    return 0;
}

void Caller::terminal()
{
    if (!m_process.isRunning())
        return;
    m_process.kill();
    // SIGKILL takes effect a moment later; this wait collects the process, so that none stays
    // behind as a zombie.
    m_process.waitForFinished(5000);
}

int Caller::wait()
{
    m_process.waitForFinished(-1);
    return 0;
}

bool Caller::isRunning(float& progress)
{
    if (!m_process.isRunning())
        return false;
    // Up to 1000 ms for a line, in short steps while a stop may come.
    for (int waited = 0; waited < 1000 && !m_process.canReadLine(); waited += 50) {
        if (m_stop && *m_stop)
            break;
        // Each step counts as 50 ms even when output came sooner, so there are at most 20 of them;
        // a piece without a line end stays buffered for the next.
        if (m_process.waitForReadyRead(50))
            continue;
        if (!m_process.isRunning())
            break;
    }
    // Without a whole line this is usually an empty array, so a parser has to accept one; the last
    // fraction then stands.
    parseProgress(m_process.readLine());
    progress = m_progress;
    return true;
}

bool Caller::isNormalExit()
{
    return m_process.exitedNormally();
}

QStringList Caller::getCommandParameter(const QString& paramFile)
{
    return QStringList{paramFile};
}

void Caller::beginParseProgress()
{
    m_progress = 0.0f;
}

// Ignores the line, so progress stays at 0 unless a derived class sets m_progress in its own
// version.
void Caller::parseProgress(const QByteArray&)
{
}

} // namespace engine
