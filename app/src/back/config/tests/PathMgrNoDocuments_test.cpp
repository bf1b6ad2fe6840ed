/*
 * Checks that PathMgr joins paths without a double slash, creates its own user folders and does
 * not create a missing Documents folder.
 */
#include "PathMgr.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

// A home folder given with a trailing slash and without "Documents".
TEST(ProgramAndUserFolders, TrailingSlashAndNoDocuments)
{
    QTemporaryDir root;
    const QString home = root.path() + "/home";
    QDir().mkpath(home);
    QDir().mkpath(root.path() + "/tmp");
    // Both variables are set before the first PathMgr::instance(), so its paths start from this
    // home.
    qputenv("HOME", (home + "/").toLocal8Bit());
    qputenv("TMPDIR", (root.path() + "/tmp").toLocal8Bit());
    int argc = 1;
    char name[] = "t";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);

    const PathMgr* p = PathMgr::instance();
    EXPECT_FALSE(p->m_userDir.contains("//")) << p->m_userDir.toStdString();
    EXPECT_TRUE(QDir(home + "/.Solvandrel/profile_img").exists());
    EXPECT_FALSE(QDir(home + "/Documents").exists());
}
