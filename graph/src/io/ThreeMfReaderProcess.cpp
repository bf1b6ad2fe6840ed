#include "ThreeMfReaderProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "ThreeMfReaderProcessFilter.h"

extern char** environ;

namespace graph {
namespace threemf {

namespace {

using Clock = std::chrono::steady_clock;

// The reader's standard error, a pipe of its own: read as it comes, so the
// reader never waits on it, its head kept for the log and the rest counted
// and dropped, so a reader that writes there without end costs the program
// the reading and nothing more.
class ErrorOutput {
public:
    static constexpr size_t kKept = 8u << 10;

    explicit ErrorOutput(int fd) : m_fd(fd) {}
    ~ErrorOutput() { close(); }
    ErrorOutput(const ErrorOutput&) = delete;
    ErrorOutput& operator=(const ErrorOutput&) = delete;

    // The descriptor to wait on; -1 once every writer has closed it.
    int fd() const { return m_fd; }

    // Reads what the pipe holds now, `reads` times at most: bounded, so a
    // flood cannot hold the caller past its deadline.
    void drain(int reads)
    {
        while (m_fd >= 0 && reads-- > 0) {
            const ssize_t n = ::read(m_fd, m_buffer, sizeof(m_buffer));
            if (n > 0) {
                m_bytes += static_cast<uint64_t>(n);
                m_head.append(m_buffer, std::min(static_cast<size_t>(n), kKept - m_head.size()));
            } else if (n == 0 || (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) {
                close();
            } else if (errno != EINTR) {
                return;
            }
        }
    }

    // Writes the head to the program's own error output, with the count of
    // all the reader wrote there.
    void report() const
    {
        if (m_bytes == 0)
            return;
        std::fprintf(stderr, "3MF reader's error output (%llu bytes, the first %zu of them here):\n",
                     static_cast<unsigned long long>(m_bytes), m_head.size());
        std::fwrite(m_head.data(), 1, m_head.size(), stderr);
        std::fputc('\n', stderr);
    }

private:
    void close()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

    int m_fd;
    std::string m_head;
    uint64_t m_bytes = 0;
    char m_buffer[16 << 10];
};

// The reader's end of the pipe, read through a buffer. The deadline and the
// cancel are checked before every read of the pipe: a reader that keeps the
// pipe full is stopped as surely as one that writes nothing.
class ChildStream : public WireSource {
public:
    ChildStream(int fd, ErrorOutput& errors, const ReaderRun& run)
        : m_fd(fd), m_errors(errors), m_run(run), m_start(Clock::now())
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
    // True once every writer has closed the pipe.
    bool closed() const { return m_closed; }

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
            m_errors.drain(4);
            const ssize_t n = ::read(m_fd, m_buffer, sizeof(m_buffer));
            if (n > 0) {
                m_end = static_cast<size_t>(n);
                return true;
            }
            if (n == 0) {
                m_closed = true;
                return false;
            }
            if (errno == EINTR)
                continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                return false;
            // A twentieth of a second at most, so that a cancel ends the
            // reader at once.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(m_deadline - now).count();
            pollfd p[2] = {{m_fd, POLLIN, 0}, {m_errors.fd(), POLLIN, 0}};
            if (poll(p, 2, static_cast<int>(std::min<long long>(50, left + 1))) < 0 && errno != EINTR)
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
    ErrorOutput& m_errors;
    const ReaderRun& m_run;
    Clock::time_point m_start, m_deadline;
    ReaderStop m_stop = ReaderStop::None;
    bool m_closed = false;
    int m_percent = -1;
    char m_buffer[64 << 10];
    size_t m_at = 0, m_end = 0;
};

// The reader's process, the leader of a group of its own: whatever it
// starts is in the group too, cannot leave it (see keepInProcessGroup) and
// ends with it.
class Child {
public:
    ~Child()
    {
        end();
        closePipe();
    }
    pid_t pid = -1;
    int fd = -1;
    // True when the reader has ended by itself within `wait`: its status is
    // then its own, whatever end() sends.
    bool endsWithin(std::chrono::milliseconds wait) const
    {
        const Clock::time_point until = Clock::now() + wait;
        while (pid > 0) {
            siginfo_t info{};
            if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid)
                return true;
            if (Clock::now() >= until)
                return false;
            ::usleep(1000);
        }
        return false;
    }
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

ReaderFailure ranPast(const ReaderRun& run)
{
    return ReaderFailure(ReaderStop::TimedOut,
                         "3MF reader ran past its time budget of " + seconds(run.budgetSeconds) + " s and was ended");
}

std::string text(uint64_t v) { return std::to_string(v); }
std::string text(double v)
{
    char t[40];
    std::snprintf(t, sizeof(t), "%.17g", v);
    return t;
}

// What the process between the clone and the reader's start needs, made
// ready beforehand: it shares the program's memory and may only make
// system calls.
struct Start {
    const char* program;
    char* const* argv;
    char* const* envp;
    int in, out, err;
    sigset_t mask;
    int error = 0;
};

int startReader(void* arg)
{
    Start& s = *static_cast<Start*>(arg);
    // The program's handlers must not run here, on its memory.
    for (int sig = 1; sig < NSIG; ++sig) {
        struct sigaction action;
        if (sigaction(sig, nullptr, &action) == 0 && action.sa_handler != SIG_DFL && action.sa_handler != SIG_IGN) {
            action.sa_handler = SIG_DFL;
            action.sa_flags = 0;
            sigaction(sig, &action, nullptr);
        }
    }
    if (setpgid(0, 0) != 0 || dup2(s.in, 0) < 0 || dup2(s.out, 1) < 0 || dup2(s.err, 2) < 0) {
        s.error = errno;
        _exit(127);
    }
    closefrom(3);
    // Last, once the group is made: from here on neither the reader nor
    // anything it starts can leave it. A kernel without filters still
    // reads; the group then ends all that stays in it.
    keepInProcessGroup();
    sigprocmask(SIG_SETMASK, &s.mask, nullptr);
    execve(s.program, s.argv, s.envp);
    s.error = errno;
    _exit(127);
}

// `fd` moved to 3 or above, so that the standard descriptors the reader is
// given cannot be among the sources.
int aboveStandard(int fd)
{
    if (fd < 0 || fd > 2)
        return fd;
    const int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    ::close(fd);
    return moved;
}

// Why a reader that a signal ended gave no whole stream: a crash, its
// processor-time cap (the budget's backstop), or a signal from outside.
[[noreturn]] void signalled(int sig, const ReaderRun& run)
{
    switch (sig) {
    case SIGSEGV:
    case SIGBUS:
    case SIGILL:
    case SIGFPE:
    case SIGABRT:
    case SIGSYS:
    case SIGTRAP:
        throw ReaderFailure(ReaderStop::Crashed, "3MF reader crashed (signal " + std::to_string(sig) + ")");
    case SIGXCPU:
        throw ranPast(run);
    default: {
        const char* name = sigabbrev_np(sig);
        throw ReaderFailure(ReaderStop::Signalled, "3MF reader was ended by signal " + std::to_string(sig) +
                                                       (name ? std::string(" (SIG") + name + ")" : std::string()));
    }
    }
}

}  // namespace

WireResult runReader(const ReaderRun& run)
{
    int fds[2], errs[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        throw ReaderFailure(ReaderStop::NotStarted, "3MF reader cannot be started: no pipe");
    if (pipe2(errs, O_CLOEXEC) != 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        throw ReaderFailure(ReaderStop::NotStarted, "3MF reader cannot be started: no pipe");
    }
    Child child;
    child.fd = aboveStandard(fds[0]);
    ErrorOutput errors(aboveStandard(errs[0]));
    const int out = aboveStandard(fds[1]);
    const int err = aboveStandard(errs[1]);
    const int in = aboveStandard(::open("/dev/null", O_RDONLY | O_CLOEXEC));

    // The limits go whole, each as "--name=value"; the reader reads them
    // from the same list.
    std::vector<std::string> args = {run.program, run.package};
    forEachLimit(run.limits,
                 [&](const char* name, const auto& value) { args.push_back(std::string("--") + name + "=" + text(value)); });
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(&a[0]);
    argv.push_back(nullptr);

    // The reader sees its package, its stream, its error output and
    // nothing else the program holds open; it leads a group of its own.
    // It is cloned as posix_spawn would, sharing the program's memory
    // until it executes, with the group filter installed in between.
    Start start{run.program.c_str(), argv.data(), environ, in, out, err, {}, 0};
    std::vector<char> stack(64u << 10);
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &start.mask);
    child.pid = (in < 0 || out < 0 || err < 0)
                    ? -1
                    : clone(startReader, stack.data() + stack.size(), CLONE_VM | CLONE_VFORK | SIGCHLD, &start);
    const int cloneError = errno;
    pthread_sigmask(SIG_SETMASK, &start.mask, nullptr);
    for (int fd : {in, out, err})
        if (fd >= 0)
            ::close(fd);
    if (child.pid < 0 || start.error != 0) {
        child.end();
        throw ReaderFailure(ReaderStop::NotStarted, "3MF reader cannot be started: " + run.program + ": " +
                                                        std::strerror(start.error ? start.error : cloneError));
    }
    fcntl(child.fd, F_SETFL, fcntl(child.fd, F_GETFL) | O_NONBLOCK);
    if (errors.fd() >= 0)
        fcntl(errors.fd(), F_SETFL, fcntl(errors.fd(), F_GETFL) | O_NONBLOCK);

    ChildStream stream(child.fd, errors, run);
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
    // A pipe that ended with the stream unfinished was most likely closed by
    // the reader's end: it is a zombie a moment later.
    const bool endedItself =
        child.endsWithin(std::chrono::milliseconds(!whole && stream.closed() ? 100 : 0));
    const int status = child.end();
    if (whole && !stream.atEnd() && stream.stop() == ReaderStop::None)
        broken = "3MF reader wrote a broken stream: bytes after its end";
    // Every writer is gone with the group: what is left in the pipe is the
    // last of it.
    errors.drain(64);
    errors.report();
    const ReaderStop stop = stream.stop();
    if (stop == ReaderStop::TimedOut)
        throw ranPast(run);
    if (stop == ReaderStop::Cancelled)
        throw ReaderFailure(stop, "3MF load cancelled");
    if (!broken.empty()) {
        // A SIGKILL the reader had before the group was killed came from
        // outside; after, it is the group's own end.
        if (WIFSIGNALED(status) && (WTERMSIG(status) != SIGKILL || endedItself))
            signalled(WTERMSIG(status), run);
        if (WIFEXITED(status) && WEXITSTATUS(status) != 0)
            throw ReaderFailure(ReaderStop::Crashed,
                                "3MF reader ended without finishing (exit " + std::to_string(WEXITSTATUS(status)) + ")");
        throw ReaderFailure(ReaderStop::Nonsense, broken);
    }
    if (result.stop == ReaderStop::OutOfMemory && result.message.empty())
        throw ReaderFailure(result.stop, "3MF reader ran out of its memory cap of " +
                                             std::to_string(run.limits.addressSpace >> 20) + " MiB");
    if (result.stop != ReaderStop::None)
        throw ReaderFailure(result.stop, result.message);
    return result;
}

}  // namespace threemf
}  // namespace graph
