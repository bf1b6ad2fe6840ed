/*
 * Runs a child process with its standard output on a pipe and collects exit code and lines under
 * one deadline. The output is drained first and the child waited for afterwards, so a child with
 * much to print does not block on a full pipe. Past the deadline the child is killed, and what it
 * had printed is still returned.
 */
#include "support/ProgramRunner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <sstream>

#include "support/JobFiles.h"

extern char** environ;

namespace runfix {

RunResult runProgram(const std::string& program, const std::vector<std::string>& args, int timeLimitMs)
{
    RunResult result;
    std::vector<std::string> storage = args;
    storage.insert(storage.begin(), program);
    // The pointers refer into storage, so storage must be complete before they are taken and stay
    // unchanged until the spawn.
    std::vector<char*> argv;
    for (std::string& s : storage)
        argv.push_back(&s[0]);
    argv.push_back(nullptr);

    int fds[2];
    // Both ends close on exec; the copy that dup2 makes as descriptor 1 does not, so the child
    // keeps just that one.
    if (pipe2(fds, O_CLOEXEC) != 0)
        return result;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // While the parent held this write end open, read would never report the end of the output.
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        return result;
    }

    // Read until the program closes its output or the time is up.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeLimitMs);
    std::string out;
    bool timedOut = false;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) {
            timedOut = true;
            break;
        }
        pollfd p{fds[0], POLLIN, 0};
        const int ready = poll(&p, 1, int(left));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0) {
            // poll returns 0 when the time is up; a negative value is an error, which ends the
            // reading without counting as a timeout.
            timedOut = ready == 0;
            break;
        }
        char buffer[4096];
        const ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        out.append(buffer, size_t(n));
    }
    close(fds[0]);

    // A program may close its output before it ends; the limit holds for
    // the wait as well.
    int status = 0;
    bool reaped = false;
    while (!timedOut && !reaped) {
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid)
            reaped = true;
        else if (done < 0 && errno != EINTR)
            break;
        else if (std::chrono::steady_clock::now() >= deadline)
            timedOut = true;
        else
            usleep(2000);
    }
    if (timedOut) {
        kill(pid, SIGKILL);
        // SIGKILL cannot be caught, so this blocking wait ends soon, and it collects the child so
        // that no zombie remains.
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    result.finished = !timedOut;
    // A child killed by a signal of its own gives -1 here yet counts as finished.
    result.exitCode = reaped && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.lines = jobfix::splitLines(out);
    return result;
}

} // namespace runfix
