#include "ThreeMfReaderProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>

extern char** environ;

namespace graph {
namespace threemf {

namespace {

using Clock = std::chrono::steady_clock;

// The reader's end of the pipe, read through a buffer. The deadline and the
// cancel are checked before every read of the pipe: a reader that keeps the
// pipe full is stopped as surely as one that writes nothing.
class ChildStream : public WireSource {
public:
    ChildStream(int fd, const ReaderRun& run) : m_fd(fd), m_run(run), m_start(Clock::now())
    {
        m_deadline = m_start + std::chrono::duration_cast<Clock::duration>(
                                   std::chrono::duration<double>(run.budgetSeconds));
    }

    bool read(void* to, size_t size) override
    {
        char* p = static_cast<char*>(to);
        while (size > 0) {
            if (m_at == m_end && !refill())
                return false;
            const size_t n = std::min(size, m_end - m_at);
            std::memcpy(p, m_buffer + m_at, n);
            m_at += n;
            p += n;
            size -= n;
        }
        return true;
    }

    // True when the stream ends here: nothing follows until every writer has
    // closed the pipe.
    bool atEnd() { return m_at == m_end && !refill() && m_stop == ReaderStop::None; }

    // TimedOut or Cancelled when reading stopped for that; None otherwise.
    ReaderStop stop() const { return m_stop; }

private:
    // Reads what the pipe holds, waiting for it a little at a time; false at
    // the end of the stream, when the budget is spent or the load cancelled.
    bool refill()
    {
        m_at = m_end = 0;
        while (true) {
            if (m_run.cancel && m_run.cancel->load() != m_run.cancelAt) {
                m_stop = ReaderStop::Cancelled;
                return false;
            }
            const Clock::time_point now = Clock::now();
            if (now >= m_deadline) {
                m_stop = ReaderStop::TimedOut;
                return false;
            }
            report(now);
            const ssize_t n = ::read(m_fd, m_buffer, sizeof(m_buffer));
            if (n > 0) {
                m_end = static_cast<size_t>(n);
                return true;
            }
            if (n == 0)
                return false;
            if (errno == EINTR)
                continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                return false;
            // A twentieth of a second at most, so that a cancel ends the
            // reader at once.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(m_deadline - now).count();
            pollfd p{m_fd, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(std::min<long long>(50, left + 1))) < 0 && errno != EINTR)
                return false;
        }
    }

    void report(Clock::time_point now)
    {
        if (!m_run.progress)
            return;
        // The reader says nothing of how far it is; the bar follows the
        // budget.
        const double spent = std::chrono::duration<double>(now - m_start).count() / m_run.budgetSeconds;
        const int percent = std::min(90, static_cast<int>(90 * std::sqrt(std::min(spent, 1.0))));
        if (percent != m_percent)
            m_run.progress(m_percent = percent, m_run.user);
    }

    int m_fd;
    const ReaderRun& m_run;
    Clock::time_point m_start, m_deadline;
    ReaderStop m_stop = ReaderStop::None;
    int m_percent = -1;
    char m_buffer[64 << 10];
    size_t m_at = 0, m_end = 0;
};

// The reader's process, the leader of a group of its own: whatever it
// starts is in the group too and ends with it.
class Child {
public:
    ~Child()
    {
        end();
        closePipe();
    }
    pid_t pid = -1;
    int fd = -1;
    // Kills the group if it still runs and reaps the reader; its exit
    // status. The pipe stays open, so what the group wrote can be read to
    // its end.
    int end()
    {
        int status = 0;
        if (pid > 0) {
            ::kill(-pid, SIGKILL);
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }
        pid = -1;
        return status;
    }
    void closePipe()
    {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
};

std::string seconds(double s)
{
    char text[32];
    std::snprintf(text, sizeof(text), "%.1f", s);
    return text;
}

}  // namespace

WireResult runReader(const ReaderRun& run)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        throw ReaderFailure(ReaderStop::NotStarted, "3MF reader cannot be started: no pipe");
    std::vector<std::string> args = {run.program,
                                     run.package,
                                     std::to_string(run.limits.objects),
                                     std::to_string(run.limits.triangles),
                                     std::to_string(run.entryBytes),
                                     std::to_string(run.packageBytes),
                                     std::to_string(run.ratio),
                                     std::to_string(run.addressSpace),
                                     // Processor time only backs the budget up.
                                     std::to_string(static_cast<uint64_t>(std::ceil(run.budgetSeconds)) + 5)};
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(&a[0]);
    argv.push_back(nullptr);

    // The reader sees its package, its stream and its error output and
    // nothing else the program holds open; it leads a group of its own.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    Child child;
    const int spawned = posix_spawn(&child.pid, run.program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    child.fd = fds[0];
    if (spawned != 0) {
        child.pid = -1;
        throw ReaderFailure(ReaderStop::NotStarted,
                            "3MF reader cannot be started: " + run.program + ": " + std::strerror(spawned));
    }
    fcntl(child.fd, F_SETFL, fcntl(child.fd, F_GETFL) | O_NONBLOCK);

    ChildStream stream(child.fd, run);
    WireResult result;
    std::string broken;
    bool whole = false;
    try {
        result = readWire(stream, run.limits);
        whole = true;
    } catch (const std::runtime_error& e) {
        broken = e.what();
    }
    // The group is ended whatever it does now: a whole stream needs nothing
    // more of it, and a broken one is all it will give. With every writer
    // gone the pipe ends, and nothing may follow a whole stream.
    const int status = child.end();
    if (whole && !stream.atEnd() && stream.stop() == ReaderStop::None)
        broken = "3MF reader wrote a broken stream: bytes after its end";
    const ReaderStop stop = stream.stop();
    if (stop == ReaderStop::TimedOut)
        throw ReaderFailure(stop, "3MF reader ran past its time budget of " + seconds(run.budgetSeconds) +
                                      " s and was ended");
    if (stop == ReaderStop::Cancelled)
        throw ReaderFailure(stop, "3MF load cancelled");
    if (!broken.empty()) {
        if (WIFSIGNALED(status) && WTERMSIG(status) != SIGKILL)
            throw ReaderFailure(ReaderStop::Crashed,
                                "3MF reader crashed (signal " + std::to_string(WTERMSIG(status)) + ")");
        if (WIFEXITED(status) && WEXITSTATUS(status) != 0)
            throw ReaderFailure(ReaderStop::Crashed,
                                "3MF reader ended without finishing (exit " + std::to_string(WEXITSTATUS(status)) + ")");
        throw ReaderFailure(ReaderStop::Nonsense, broken);
    }
    if (result.stop == ReaderStop::OutOfMemory && result.message.empty())
        throw ReaderFailure(result.stop, "3MF reader ran out of its memory cap of " +
                                             std::to_string(run.addressSpace >> 20) + " MiB");
    if (result.stop != ReaderStop::None)
        throw ReaderFailure(result.stop, result.message);
    return result;
}

}  // namespace threemf
}  // namespace graph
