// The engine as its users start it: by the desktop program, by hand, through
// the dynamic loader, installed setgid. Each way must run the program once,
// as itself, with the environment it was given.

#include "support/ProgramRunner.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

const char* const kLoader = "/lib64/ld-linux-x86-64.so.2";
const char* const kVersionLine = "bvslicer vesion: 1.6.0";

struct TempDir {
    std::string path;
    TempDir()
    {
        // Beside the build, not in /tmp: a temporary file system may be
        // mounted nosuid, where a setgid bit means nothing.
        std::string pattern = std::string(TEST_BIN_DIR) + "/../launch-XXXXXX";
        if (mkdtemp(&pattern[0]))
            path = pattern;
    }
    ~TempDir()
    {
        if (!path.empty())
            std::system(("rm -rf '" + path + "'").c_str());
    }
};

bool copyFile(const std::string& from, const std::string& to)
{
    std::ifstream in(from, std::ios::binary);
    std::ofstream out(to, std::ios::binary);
    out << in.rdbuf();
    return in && out;
}

// A group the process is not running as, so that a setgid start really
// changes the effective group and the C library treats the start as secure;
// -1 when there is none to take.
gid_t otherGroup()
{
    if (geteuid() == 0)
        return getegid() == 65534 ? 0 : 65534;
    std::vector<gid_t> groups(size_t(std::max(getgroups(0, nullptr), 0)));
    groups.resize(size_t(std::max(getgroups(int(groups.size()), groups.data()), 0)));
    for (gid_t g : groups)
        if (g != getegid())
            return g;
    return gid_t(-1);
}

std::string readWhole(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> ownEnvironment()
{
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        env.emplace_back(*e);
    std::sort(env.begin(), env.end());
    return env;
}

struct Start {
    const char* name;
    // Prepares the program to start in `dir`; returns the command line
    // before the program's own arguments (empty: cannot be made here).
    std::vector<std::string> (*prepare)(const std::string& dir);
};

std::vector<std::string> asBuilt(const std::string&) { return {BVSLICER_EXE}; }

std::vector<std::string> throughTheLoader(const std::string&)
{
    if (access(kLoader, X_OK) != 0)
        return {};
    return {kLoader, BVSLICER_EXE};
}

std::vector<std::string> installedSetgid(const std::string& dir)
{
    const gid_t group = otherGroup();
    const std::string copy = dir + "/bvslicer-dlp";
    if (group == gid_t(-1) || !copyFile(BVSLICER_EXE, copy) || chown(copy.c_str(), uid_t(-1), group) != 0
        || chmod(copy.c_str(), 02755) != 0)
        return {};
    return {copy};
}

const Start kStarts[] = {
    {"AsBuilt", asBuilt},
    {"ThroughTheLoader", throughTheLoader},
    {"InstalledSetgid", installedSetgid},
};

void PrintTo(const Start& s, std::ostream* os) { *os << s.name; }

class EngineStart : public ::testing::TestWithParam<Start> {};

TEST_P(EngineStart, RunsOnceAndEndsWithItsAnswer)
{
    TempDir dir;
    ASSERT_FALSE(dir.path.empty());
    std::vector<std::string> command = GetParam().prepare(dir.path);
    if (command.empty())
        GTEST_SKIP() << "this start cannot be made on this machine";
    const std::string program = command.front();
    command.erase(command.begin());
    command.push_back("--version");
    // A program that starts itself again and again never answers.
    const runfix::RunResult run = runfix::runProgram(program, command, 10000);
    ASSERT_TRUE(run.finished) << "no end within 10 s";
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.lastLine(), kVersionLine);
}

// A job whose parameter file is a pipe waits for it to be written: while it
// waits, the process shows what it is to the system.
TEST_P(EngineStart, RunsUnderItsOwnNameWithTheEnvironmentItWasGiven)
{
    TempDir dir;
    ASSERT_FALSE(dir.path.empty());
    std::vector<std::string> command = GetParam().prepare(dir.path);
    if (command.empty())
        GTEST_SKIP() << "this start cannot be made on this machine";
    const std::string fifo = dir.path + "/job.txt";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    command.push_back(fifo);
    std::vector<char*> argv;
    for (std::string& s : command)
        argv.push_back(&s[0]);
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);

    // Until the job file is opened the program may still be on its way in.
    const std::string proc = "/proc/" + std::to_string(pid);
    bool waiting = false;
    for (int i = 0; i < 200 && !waiting; ++i) {
        waiting = readWhole(proc + "/wchan") == "fifo_open" || readWhole(proc + "/stat").find(") S ") != std::string::npos;
        if (!waiting)
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const std::string comm = readWhole(proc + "/comm");
    const std::string environment = readWhole(proc + "/environ");

    // An empty job ends the program with its failure line.
    const int writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (writer >= 0)
        close(writer);
    int status = 0;
    for (int i = 0; i < 200 && waitpid(pid, &status, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    if (waitpid(pid, &status, WNOHANG) == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        ADD_FAILURE() << "the engine did not end after its job file closed";
    }

    EXPECT_TRUE(waiting) << "the engine never waited for its job file";
    // The loader runs the program in its own process, named after itself.
    // (The kernel keeps the first 15 bytes of a name.)
    const std::string loaderName = std::string(kLoader).substr(std::string(kLoader).rfind('/') + 1, 15);
    EXPECT_EQ(comm, (GetParam().prepare == throughTheLoader ? loaderName : "bvslicer-dlp") + "\n");
    std::vector<std::string> seen;
    for (size_t at = 0; at < environment.size();) {
        const size_t end = environment.find('\0', at);
        seen.push_back(environment.substr(at, end - at));
        at = end == std::string::npos ? environment.size() : end + 1;
    }
    std::sort(seen.begin(), seen.end());
    // A setgid process's environment is closed to an unprivileged reader.
    if (environment.empty() && geteuid() != 0)
        return;
    const std::vector<std::string> given = ownEnvironment();
    std::vector<std::string> added, lost;
    std::set_difference(seen.begin(), seen.end(), given.begin(), given.end(), std::back_inserter(added));
    std::set_difference(given.begin(), given.end(), seen.begin(), seen.end(), std::back_inserter(lost));
    EXPECT_EQ(added, std::vector<std::string>()) << "variables the process has beyond those it was given";
    EXPECT_EQ(lost, std::vector<std::string>()) << "variables given to the process that it lacks";
}

// A memory checker runs the program on a processor of its own making; a
// program that starts itself again escapes it and fails.
TEST(EngineStartUnderValgrind, RunsOnceAndEndsWithItsAnswer)
{
    const char* const valgrind = "/usr/bin/valgrind";
    if (access(valgrind, X_OK) != 0)
        GTEST_SKIP() << "valgrind is not installed";
    const runfix::RunResult run = runfix::runProgram(valgrind, {"-q", BVSLICER_EXE, "--version"}, 60000);
    ASSERT_TRUE(run.finished) << "no end within 60 s";
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.lastLine(), kVersionLine);
}

INSTANTIATE_TEST_SUITE_P(Ways, EngineStart, ::testing::ValuesIn(kStarts),
                         [](const ::testing::TestParamInfo<Start>& info) { return std::string(info.param.name); });

} // namespace
