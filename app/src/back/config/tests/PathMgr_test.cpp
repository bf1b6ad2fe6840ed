/*
 * Compares folder listings taken around the first PathMgr::instance() call in a temporary home.
 * Each listing is a sorted list of relative paths, so one comparison catches a missing folder as
 * well as an unexpected one. The program's own folder has to look the same before and after, and
 * the closing checks pin the path members to the home, temporary or program folder.
 */
#include "PathMgr.h"

#include "support/TestHome.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>

namespace {

QStringList treeBelow(const QString& root)
{
    QStringList out;
    // The Hidden flag is needed because QDir otherwise leaves out names that start with a dot.
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << QDir(root).relativeFilePath(it.next());
    // The iterator promises no order, so sorting is what makes two listings comparable.
    out.sort();
    return out;
}

} // namespace

TEST(ProgramAndUserFolders, FreshHomeGetsExactlyTheUserFolders)
{
    const TestHome& t = useTemporaryHome();
    // Something already in a user folder stays.
    ASSERT_TRUE(writeTextFile(t.home + "/.Solvandrel/profile/keep.txt", "kept"));
    const QStringList programBefore = treeBelow(QCoreApplication::applicationDirPath());

    const PathMgr* p = PathMgr::instance();

    EXPECT_EQ(treeBelow(t.home), (QStringList{
        ".Solvandrel", ".Solvandrel/ad", ".Solvandrel/connected_machine", ".Solvandrel/firmware2.00",
        ".Solvandrel/profile", ".Solvandrel/profile/keep.txt", ".Solvandrel/profile_img",
        ".Solvandrel/slice_profile", ".Solvandrel/support_resolution", "Documents", "Documents/Solvandrel",
    }));
    EXPECT_EQ(treeBelow(t.tmp), (QStringList{".Solvandrel", ".Solvandrel/profile"}));
    EXPECT_EQ(readFileBytes(t.home + "/.Solvandrel/profile/keep.txt"), "kept");
    EXPECT_EQ(treeBelow(QCoreApplication::applicationDirPath()), programBefore);

    const QString app = QCoreApplication::applicationDirPath();
    EXPECT_EQ(p->m_userDir, t.home + "/.Solvandrel");
    EXPECT_EQ(p->m_tempProfileDir, t.tmp + "/.Solvandrel/profile");
    EXPECT_EQ(p->m_documentsDir, t.home + "/Documents/Solvandrel");
    EXPECT_EQ(p->m_booleanModulePath, app + "/zurovavazid.so");
    EXPECT_EQ(p->m_enginePath, app + "/engine/bvslicer-dlp");
    EXPECT_EQ(p->m_engineDir, app + "/engine");
    EXPECT_EQ(p->m_installerProfilePath, app + "/profile.dat");
    EXPECT_EQ(p->m_modelDir, app + "/resource/model");
    // This folder is absent from the listing above: PathMgr names the path without creating it.
    EXPECT_EQ(p->m_sliceProductDir, t.home + "/.Solvandrel/resource/sliceProduct");
    EXPECT_EQ(p->m_homeDir, t.home);
    EXPECT_EQ(p->m_appDir, app);
}
