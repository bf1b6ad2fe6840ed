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

// The reader's end of the pipe, read with the budget's deadline.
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
            const ssize_t n = ::read(m_fd, p, size);
            if (n > 0) {
                p += n;
                size -= static_cast<size_t>(n);
                m_received += static_cast<uint64_t>(n);
                continue;
            }
            if (n == 0)
                return false;
            if (errno == EINTR)
                continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                return false;
            if (!wait())
                return false;
        }
        return true;
    }

    // True when the stream ends here.
    bool atEnd()
    {
        char c;
        return !read(&c, 1) && m_stop == ReaderStop::Crashed;
    }

    // Set when reading stopped for time or a cancel; Crashed otherwise.
    ReaderStop stop() const { return m_stop; }

private:
    // Waits for more bytes, a tenth of a second at a time, reporting
    // progress; false when the budget is spent or the load cancelled.
    bool wait()
    {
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
            if (m_run.progress) {
                // The reader says nothing of how far it is; the bar follows
                // the budget and the bytes received.
                const double spent = std::chrono::duration<double>(now - m_start).count() / m_run.budgetSeconds;
                const int percent = std::min(90, static_cast<int>(90 * std::sqrt(std::min(spent, 1.0))));
                if (percent != m_percent)
                    m_run.progress(m_percent = percent, m_run.user);
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(m_deadline - now).count();
            pollfd p{m_fd, POLLIN, 0};
            const int r = poll(&p, 1, static_cast<int>(std::min<long long>(100, left + 1)));
            if (r > 0)
                return true;
            if (r < 0 && errno != EINTR)
                return false;
        }
    }

    int m_fd;
    const ReaderRun& m_run;
    Clock::time_point m_start, m_deadline;
    ReaderStop m_stop = ReaderStop::Crashed;
    uint64_t m_received = 0;
    int m_percent = -1;
};

class Child {
public:
    ~Child() { end(); }
    pid_t pid = -1;
    int fd = -1;
    // Ends the reader if it still runs and reaps it; its exit status.
    int end()
    {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
        int status = 0;
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }
        pid = -1;
        return status;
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

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    Child child;
    const int spawned = posix_spawn(&child.pid, run.program.c_str(), &actions, nullptr, argv.data(), environ);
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
    try {
        result = readWire(stream, run.limits);
        if (!stream.atEnd())
            broken = "3MF reader wrote a broken stream: bytes after its end";
    } catch (const std::runtime_error& e) {
        broken = e.what();
    }
    const ReaderStop stop = stream.stop();
    // The reader is ended whatever it does now: a whole stream needs nothing
    // more of it, and a broken one is all it will give.
    const int status = child.end();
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
    if (result.failed)
        throw ReaderFailure(result.error == WireError::OutOfMemory ? ReaderStop::OutOfMemory : ReaderStop::Refused,
                            result.error == WireError::OutOfMemory
                                ? "3MF reader ran out of its memory cap of " +
                                      std::to_string(run.addressSpace >> 20) + " MiB"
                                : result.message);
    return result;
}

}  // namespace threemf
}  // namespace graph
