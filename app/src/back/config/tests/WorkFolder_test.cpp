// The program's temporary folder is the user's own, whoever made a folder of
// the expected name first: a look-alike planted by another user, a link or
// a folder others may write is passed over for a fresh private one, and
// nothing is written into it. Each instance's work folder goes when the
// instance ends.

#include "WorkFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr uid_t kNobody = 65534;

struct Stat {
    bool ok = false;
    bool dir = false;
    uid_t uid = 0;
    mode_t mode = 0;
};

Stat lstatOf(const QString& path)
{
    struct stat st {};
    Stat s;
    s.ok = ::lstat(QFile::encodeName(path).constData(), &st) == 0;
    s.dir = S_ISDIR(st.st_mode);
    s.uid = st.st_uid;
    s.mode = st.st_mode & 07777;
    return s;
}

// Which folders are there before the program chooses its own.
enum class Plant { Nothing, OtherUsersFolder, Link, OwnOpenFolder, OwnReadableFolder, BothNames, RuntimeFolder,
                   OtherUsersRuntimeFolder };

struct Case {
    const char* name;
    Plant plant;
    bool needsRoot;
    // The folder expected, relative to the temporary folder ("" for a fresh
    // one under a random name, "runtime/Solvandrel" for the runtime folder).
    const char* expected;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

const Case kCases[] = {
    {"NothingThere", Plant::Nothing, false, ".Solvandrel"},
    {"OtherUsersFolder", Plant::OtherUsersFolder, true, ".Solvandrel-%1"},
    {"Link", Plant::Link, false, ".Solvandrel-%1"},
    {"OwnFolderOthersMayWrite", Plant::OwnOpenFolder, false, ".Solvandrel-%1"},
    {"OwnFolderOthersMayRead", Plant::OwnReadableFolder, false, ".Solvandrel"},
    {"BothNamesTaken", Plant::BothNames, true, ""},
    {"RuntimeFolder", Plant::RuntimeFolder, false, "runtime/Solvandrel"},
    {"OtherUsersRuntimeFolder", Plant::OtherUsersRuntimeFolder, true, ".Solvandrel"},
};

class UserTempRoot : public ::testing::TestWithParam<Case> {};

void plantOtherUsers(const QString& path)
{
    ASSERT_TRUE(QDir().mkdir(path));
    ASSERT_EQ(::chown(QFile::encodeName(path).constData(), kNobody, kNobody), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0777), 0);
}

TEST_P(UserTempRoot, IsAPrivateFolderOfTheUser)
{
    const Case& c = GetParam();
    if (c.needsRoot && ::geteuid() != 0)
        GTEST_SKIP() << "a folder of another user can only be made as root";
    QTemporaryDir dir;
    const QString tmp = dir.path() + "/tmp";
    ASSERT_TRUE(QDir().mkdir(tmp));
    qputenv("TMPDIR", QFile::encodeName(tmp));
    qunsetenv("XDG_RUNTIME_DIR");
    const QString named = tmp + "/.Solvandrel";
    const QString withUser = named + "-" + QString::number(::geteuid());
    switch (c.plant) {
    case Plant::Nothing:
        break;
    case Plant::OtherUsersFolder:
        plantOtherUsers(named);
        break;
    case Plant::Link:
        ASSERT_TRUE(QDir().mkdir(dir.path() + "/target"));
        ASSERT_TRUE(QFile::link(dir.path() + "/target", named));
        break;
    case Plant::OwnOpenFolder:
    case Plant::OwnReadableFolder:
        ASSERT_TRUE(QDir().mkdir(named));
        ::chmod(QFile::encodeName(named).constData(), c.plant == Plant::OwnOpenFolder ? 0777 : 0755);
        break;
    case Plant::BothNames:
        plantOtherUsers(named);
        plantOtherUsers(withUser);
        break;
    case Plant::RuntimeFolder:
        ASSERT_TRUE(QDir().mkdir(dir.path() + "/runtime"));
        ::chmod(QFile::encodeName(dir.path() + "/runtime").constData(), 0700);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(dir.path() + "/runtime"));
        break;
    case Plant::OtherUsersRuntimeFolder:
        plantOtherUsers(dir.path() + "/runtime");
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(dir.path() + "/runtime"));
        break;
    }

    const QString root = workfolder::userTempRoot("Solvandrel");
    qunsetenv("XDG_RUNTIME_DIR");
    ASSERT_FALSE(root.isEmpty());
    const QString expected = QString(c.expected).arg(::geteuid());
    if (expected.startsWith("runtime/"))
        EXPECT_EQ(root, dir.path() + "/" + expected);
    else if (!expected.isEmpty())
        EXPECT_EQ(root, tmp + "/" + expected);
    else
        EXPECT_TRUE(root.startsWith(withUser + "-") && root != withUser) << root.toStdString();
    const Stat s = lstatOf(root);
    EXPECT_TRUE(s.ok && s.dir);
    EXPECT_EQ(s.uid, ::geteuid());
    EXPECT_EQ(s.mode, 0700u);

    // The instance's work folder lies there and goes with removeOwn.
    const QString work = workfolder::processFolder(root);
    ASSERT_FALSE(work.isEmpty());
    EXPECT_EQ(QFileInfo(work).path(), root);
    EXPECT_EQ(workfolder::processFolder(root), work);
    EXPECT_TRUE(QFileInfo::exists(work + "/lock"));
    workfolder::removeOwn();
    EXPECT_FALSE(QFileInfo::exists(work));

    // Nothing was written into a folder that was passed over.
    for (const QString& passed : {named, withUser, dir.path() + "/target"})
        if (passed != root && lstatOf(passed).dir)
            EXPECT_TRUE(QDir(passed).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty())
                << passed.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Plants, UserTempRoot, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// The lock of a work folder is held for the instance's life: another process
// sees it taken, and removeAbandoned leaves the folder.
TEST(WorkFolder, ARunningInstancesFolderStays)
{
    QTemporaryDir dir;
    const QString work = workfolder::processFolder(dir.path());
    ASSERT_FALSE(work.isEmpty());
    const pid_t child = ::fork();
    if (child == 0) {
        const int fd = ::open(QFile::encodeName(work + "/lock").constData(), O_RDWR);
        ::_exit(fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0 ? 0 : 1);
    }
    int status = -1;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "another process could take the lock";
    workfolder::removeAbandoned(dir.path());
    EXPECT_TRUE(QFileInfo::exists(work + "/lock"));
    workfolder::removeOwn();
    EXPECT_FALSE(QFileInfo::exists(work));
}

}  // namespace
