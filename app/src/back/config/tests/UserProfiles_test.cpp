/*
 * Places slice and support profile files in a temporary home and drives the two managers that
 * read, save and remove them. Both find a profile by machine id and name. The static functions
 * work on one shared instance that lives across the tests, so changes made by one test stay loaded
 * for the next. To see what is really on disk, the tests construct another manager, which reads
 * the folder again.
 */
#include "CustomSlnMgrDLP.h"
#include "CustomSupSlnMgr.h"
#include "PathMgr.h"

#include "support/TestHome.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

namespace {

// Files are read when a manager is first used, so they are all placed here
// before the first use.
void placeProfiles()
{
    // Each test calls this first, so any of them can run alone or in another order; the flag keeps
    // the files from being written twice.
    static bool done = false;
    if (done)
        return;
    done = true;
    // The home has to be in place before PathMgr::instance() is asked for its folders.
    useTemporaryHome();
    const QString slice = PathMgr::instance()->m_sliceProfileDir;
    // Both files claim the name "same" for machine 20. Plain byte order would put B before a, so
    // the 0.2 expected later shows that case is ignored.
    writeTextFile(slice + "/a.profile_dlp", "machineId=20\nprofileName=same\n[profile0]\nlayerHeight=0.1\n");
    writeTextFile(slice + "/B.profile_dlp", "machineId=20\nprofileName=same\n[profile0]\nlayerHeight=0.2\n");
    // There is no machineId, and the profile is looked up under 20 below. The group profile2 is
    // missing, so reading stops after profile1 and profile3 is not picked up: two entries.
    writeTextFile(slice + "/gaps.profile_dlp",
                  "profileName=gaps\n[profile0]\nlayerHeight=0.1\ngradualTimeLayer=4\n"
                  "[profile1]\nlayerHeight=0.05\n[profile3]\nlayerHeight=0.3\n");
    // Without a profileName the file name counts, cut at the profile ending only, so the inner dot
    // stays: "my.best".
    writeTextFile(slice + "/my.best.profile_dlp", "machineId=21\n");
    // This is a folder, not a file. Looking up "x" later gives an empty list, while the unknown
    // name "nobody" throws.
    QDir().mkpath(slice + "/x.profile_dlp");

    const QString support = PathMgr::instance()->m_supportProfileDir;
    writeTextFile(support + "/only21.sprofile", "machineId=21\n");
    writeTextFile(support + "/a.sprofile", "slnName=dup\nspace=1\n");
    // The later file wins here as well, so "dup" ends with space 2.
    writeTextFile(support + "/b.sprofile", "slnName=dup\nspace=2\n");
}

} // namespace

TEST(UserSliceProfiles, Reading)
{
    placeProfiles();
    // The later file in case-insensitive order wins.
    ASSERT_EQ(CustomSlnMgrDLP::sln(20, "same").size(), 1);
    EXPECT_FLOAT_EQ(CustomSlnMgrDLP::sln(20, "same")[0].layerHeight, 0.2f);
    EXPECT_TRUE(CustomSlnMgrDLP::instance()->m_slnFiles[20]["same"].endsWith("/B.profile_dlp"));

    const QVector<SlicePrefDLP>& gaps = CustomSlnMgrDLP::sln(20, "gaps");
    ASSERT_EQ(gaps.size(), 2);
    EXPECT_FLOAT_EQ(gaps[0].gradualTimeLayer, 4.0f);
    // Reader defaults of a group that sets only the layer height.
    EXPECT_FLOAT_EQ(gaps[1].baseTime, 3.0f);
    EXPECT_FLOAT_EQ(gaps[1].attachTime, 6.0f);
    EXPECT_FLOAT_EQ(gaps[1].raftMargin, 10.0f);
    EXPECT_FALSE(gaps[1].raftName);

    EXPECT_TRUE(CustomSlnMgrDLP::slnMap(21).contains("my.best"));
    EXPECT_TRUE(CustomSlnMgrDLP::sln(20, "x").isEmpty());
    try {
        CustomSlnMgrDLP::sln(21, "nobody");
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "invalid DLP profile name");
    }
}

TEST(UserSliceProfiles, NamesAndWriting)
{
    placeProfiles();
    const QString dir = PathMgr::instance()->m_sliceProfileDir;
    // Characters not allowed in file names are replaced by their decimal codes: '/' is 47 and ':'
    // is 58.
    EXPECT_EQ(CustomSlnMgrDLP::instance()->getSlnFileName(20, "a/b:c"), dir + "/20_a47b58c.profile_dlp");
    // The codes run together as 92, 42, 63, 34, 60, 62, 124 and 0. The zero character is appended
    // separately because a literal would end at it.
    EXPECT_EQ(CustomSlnMgrDLP::encodeName(QString("\\*?\"<>|") + QChar(0)), "9242633460621240");

    DatDLPSln sln;
    SlicePrefDLP p;
    p.layerHeight = 0.025f;
    p.raftName = false;
    sln.prefs = {p, SlicePrefDLP()};
    ASSERT_TRUE(CustomSlnMgrDLP::saveNewSln(21, "new/one", sln));
    const QString file = dir + "/21_new47one.profile_dlp";
    ASSERT_TRUE(QFileInfo::exists(file));
    CustomSlnMgrDLP reader;  // a second reader of the folder sees the file as written
    ASSERT_EQ(reader.m_slns[21]["new/one"].size(), 2);
    EXPECT_FLOAT_EQ(reader.m_slns[21]["new/one"][0].layerHeight, 0.025f);
    EXPECT_FALSE(reader.m_slns[21]["new/one"][0].raftName);

    // sln() gives access to the loaded list itself, so this changes the shared instance.
    // saveSlnPref() then stores entry 1, counted from 0.
    CustomSlnMgrDLP::sln(21, "new/one")[1].baseTime = 7;
    ASSERT_TRUE(CustomSlnMgrDLP::saveSlnPref(21, "new/one", 1));
    CustomSlnMgrDLP again;
    EXPECT_FLOAT_EQ(again.m_slns[21]["new/one"][1].baseTime, 7);

    CustomSlnMgrDLP::removeSln(21, "new/one");
    EXPECT_FALSE(QFileInfo::exists(file));
    // Removal drops the loaded entry along with the file, so the name is unknown at once.
    EXPECT_THROW(CustomSlnMgrDLP::sln(21, "new/one"), std::runtime_error);
    EXPECT_THROW(CustomSlnMgrDLP::saveSlnPref(21, "new/one", -1), std::runtime_error);
}

TEST(UserSupportProfiles, ReadingWritingRemoving)
{
    placeProfiles();
    const QString dir = PathMgr::instance()->m_supportProfileDir;
    const SupportPref& only = CustomSupSlnMgr::sln(21, "only21");
    EXPECT_FALSE(only != SupportPref());
    EXPECT_EQ(CustomSupSlnMgr::sln(20, "dup").space, 2);

    SupportPref p;
    p.tipSize = 0.7;
    p.raftType = 2;
    p.raftHeight = 1;
    ASSERT_TRUE(CustomSupSlnMgr::saveNewSln(20, "a/b", p));
    ASSERT_TRUE(QFileInfo::exists(dir + "/20_a47b.sprofile"));
    CustomSupSlnMgr reader;
    // operator[] adds a default record for a missing key, so it is the tipSize check that shows
    // the file was read.
    const SupportPref back = reader.m_slns[20]["a/b"];
    EXPECT_EQ(back.tipSize, 0.7);
    // The raft is not part of a stored profile.
    EXPECT_EQ(back.raftType, 1);
    EXPECT_EQ(back.raftOffset, 2.0);
    EXPECT_EQ(back.raftHeight, 0.2);

    CustomSupSlnMgr::removeSln(20, "a/b");
    EXPECT_FALSE(QFileInfo::exists(dir + "/20_a47b.sprofile"));
    try {
        CustomSupSlnMgr::sln(20, "a/b");
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "invalid profile name");
    }

    // A write that cannot be made is reported.
    ASSERT_TRUE(QDir().rename(dir, dir + "-away"));
    ASSERT_TRUE(writeTextFile(dir, "plain file"));
    EXPECT_FALSE(CustomSupSlnMgr::saveNewSln(20, "c", p));
    // The folder is put back for tests that run later, since placeProfiles() does its work only
    // once.
    QFile::remove(dir);
    QDir().rename(dir + "-away", dir);
}
