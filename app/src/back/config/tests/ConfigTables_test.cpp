// The settings manager inside this process: tables, custom-material
// removal, write checks, the screen defaults and the support choice.

#include "ConfigMgr.h"
#include "CustomSupSlnMgr.h"
#include "DataMgr.h"
#include "PathMgr.h"
#include "SupportSlnAid.h"

#include "support/TestHome.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSettings>

#include <sys/stat.h>

namespace {

// The screen source has to be in place before the manager is first created, since the default font
// size and window are worked out from it. A made-up screen keeps these tests independent of the
// display they run on.
ConfigMgr* settings()
{
    useTemporaryHome();
    ConfigMgr::setScreenSource([] {
        ScreenInfo s;
        s.logicalDpi = 120;
        s.availableGeometry = QRect(0, 0, 1280, 800);
        s.titleBarHeight = 30;
        return s;
    });
    return ConfigMgr::instance();
}

// Returns 0 when the file cannot be examined.
ino_t inode(const QString& path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

} // namespace

TEST(SettingsTables, SolutionsAndPlatformSizes)
{
    settings();
    // The lookup returns a reference into the manager's own table, so the change made below
    // through one call is seen by the next. The built-in catalogue of DataMgr has to keep its 2.6.
    QVector<SlicePrefDLP>& list = ConfigMgr::solutionDLP(20, -1);
    ASSERT_EQ(list.size(), 1);
    ConfigMgr::solutionDLP(20, -1, 0).baseTime = 9;
    EXPECT_FLOAT_EQ(ConfigMgr::solutionDLP(20, -1)[0].baseTime, 9);
    EXPECT_FLOAT_EQ(DataMgr::solutionDLP(20, -1)[0].baseTime, 2.6f) << "the catalogue is not a copy";
    // An unknown material gives an empty list here, where DataMgr throws. Only an index past the
    // end of the list throws.
    EXPECT_TRUE(ConfigMgr::solutionDLP(21, 5).isEmpty());
    EXPECT_THROW(ConfigMgr::solutionDLP(20, -1, 1), std::out_of_range);

    EXPECT_EQ(ConfigMgr::solutionSupport(20, 8).space, 1.7);
    // An unknown solution id yields a default SupportPref that stays in the table, so the value
    // written through the reference is found again.
    SupportPref& absent = ConfigMgr::solutionSupport(21, 8);
    EXPECT_FALSE(absent != SupportPref());
    absent.space = 4;
    EXPECT_EQ(ConfigMgr::solutionSupport(21, 8).space, 4);

    const QByteArray before = readFileBytes(ConfigMgr::filePath());
    // Asking for an unknown machine adds an entry of 0 in memory but must not write the file. Only
    // the sync call below stores something, and only for machine 21.
    EXPECT_EQ(ConfigMgr::platformSize(99), 0);
    EXPECT_TRUE(ConfigMgr::instance()->platformSizes.contains(99));
    EXPECT_EQ(readFileBytes(ConfigMgr::filePath()), before);
    EXPECT_TRUE(ConfigMgr::syncMachinePlatformSize(21, PlatformSmall));
    EXPECT_EQ(ConfigMgr::platformSize(21), 1);
    QSettings file(ConfigMgr::filePath(), QSettings::IniFormat);
    file.beginGroup("platformSize");
    EXPECT_EQ(file.childKeys(), QStringList{"ptSize_21"});
}

TEST(SettingsTables, Conversions)
{
    // The machine id fills the bits above the lower 16 and the material id is added below them: 20
    // and 3 give 1310723.
    EXPECT_EQ(ConfigMgr::mixedMaterialId(20, 3), (20 << 16) + 3);
    // Numbers are written with six significant digits, so 1234567 loses its last digit and turns
    // into exponent form.
    EXPECT_EQ(ConfigMgr::fromDoubleVec({0.05, 100.25, 1234567}), (QStringList{"0.05", "100.25", "1.23457e+06"}));
    // Each text is read as a float and then widened. One that is no number becomes 0.0 and keeps
    // its place, so the result is as long as the input.
    const QVector<double> back = ConfigMgr::toDoubleVec({"0.05", "x"});
    ASSERT_EQ(back.size(), 2);
    EXPECT_EQ(back[0], double(0.05f));
    EXPECT_EQ(back[1], 0.0);
}

TEST(SettingsTables, CustomMaterialRemoval)
{
    settings();
    const QString dir = PathMgr::instance()->m_sliceProfileDir;
    // The second name carries an extra suffix after its thickness label; removal has to find it by
    // "0.05-2" all the same.
    const char* names[] = {"280_Grey_0.05", "280_Grey_0.05-2_#Rename#", "280_Blue"};
    for (const char* n : names) {
        ASSERT_TRUE(writeTextFile(dir + "/" + n + ".svss", "pkg"));
        // Taking four characters from position 4 skips "280_" and leaves "Grey" or "Blue" as the
        // material.
        ASSERT_TRUE(writeTextFile(dir + "/" + n + "_info",
                                  QByteArray("id=280\nmaterial=") + QByteArray(n).mid(4, 4) + "\nname=" + n + "\n"));
    }
    ConfigMgr::removeCustomMaterial_6K(280, "Grey", {"0.05", "0.05-2"});
    QStringList left = QDir(dir).entryList(QDir::Files, QDir::Name);
    EXPECT_EQ(left, (QStringList{"280_Blue.svss", "280_Blue_info"}));
    // Custom materials are held under key 0. The removal also brings this list up to date, so no
    // separate reload is needed.
    const QList<MachineMaterial> custom = ConfigMgr::instance()->machineMaterials.value(0).params.value(280);
    ASSERT_EQ(custom.size(), 1);
    EXPECT_EQ(custom[0].name, "280_Blue");
    EXPECT_EQ(custom[0].factory, "customResin");

    // Removing the last material takes the entry for its machine away as well, instead of leaving
    // an empty list behind.
    ConfigMgr::removeCustomMaterial(280, "Blue");
    EXPECT_TRUE(QDir(dir).entryList(QDir::Files).isEmpty());
    EXPECT_TRUE(ConfigMgr::instance()->machineMaterials.value(0).params.isEmpty());
}

// A write replaces the file as a whole, and a write that cannot be made is
// reported while the file keeps its previous content.
TEST(SettingsWrites, AtomicAndReported)
{
    ConfigMgr* c = settings();
    const QString path = ConfigMgr::filePath();
    ASSERT_TRUE(ConfigMgr::syncGeneral());
    const QByteArray before = readFileBytes(path);
    // The open handle keeps the old file alive after it is replaced. Its inode number therefore
    // cannot be given to the new file, and its old content can still be read for comparison.
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    const ino_t oldInode = inode(path);

    c->imaginaryVer = "9.9.9";
    ASSERT_TRUE(ConfigMgr::syncGeneral());
    EXPECT_NE(inode(path), oldInode) << "the file was rewritten in place";
    EXPECT_EQ(old.readAll(), before);
    EXPECT_TRUE(readFileBytes(path).contains("imaginaryVer=9.9.9"));

    // Put a plain file where the folder was: nothing can be written there.
    const QString user = PathMgr::instance()->m_userDir;
    // A plain file in place of the folder makes the write fail for root too, which taking away
    // write permission would not.
    const QString moved = user + "-away";
    ASSERT_TRUE(QDir().rename(user, moved));
    ASSERT_TRUE(writeTextFile(user, "not a folder"));
    c->imaginaryVer = "1.0.0";
    EXPECT_FALSE(ConfigMgr::syncGeneral());
    EXPECT_FALSE(ConfigMgr::syncHistory());
    // The folder has to be back in its place before the settings file can be read through its path
    // again.
    ASSERT_TRUE(QFile::remove(user));
    ASSERT_TRUE(QDir().rename(moved, user));
    EXPECT_TRUE(readFileBytes(path).contains("imaginaryVer=9.9.9"));

    // Once the folder is back the next write succeeds and carries the value.
    EXPECT_TRUE(ConfigMgr::syncGeneral());
    EXPECT_TRUE(readFileBytes(path).contains("imaginaryVer=1.0.0"));
    QSettings file(path, QSettings::IniFormat);
    EXPECT_EQ(file.value("version").toString(), "1.2.0");
    // Writing the general group leaves the other groups of the file as they were.
    EXPECT_TRUE(file.childGroups().contains("history"));
}

TEST(ScreenDefaults, FontLevelAndWindow)
{
    // The level changes just above 96 and just above 144 dpi; both limits still belong to the
    // lower level.
    struct Case {
        double dpi;
        int level;
    } levels[] = {{72, 0}, {96, 0}, {97, 1}, {144, 1}, {145, 2}, {300, 2}};
    for (const Case& c : levels)
        EXPECT_EQ(ConfigMgr::fontSizeForDpi(c.dpi), c.level) << c.dpi;

    // At level 1 this screen is too small, so the window is cut to 1264 x 740, which leaves 8 at
    // each side and 30 above and below. The next line shows that the origin of the screen area is
    // not added: x is (3840 - 1920) / 2 = 960. Odd remainders round down, as (1921 - 960) / 2
    // gives 480.
    EXPECT_EQ(ConfigMgr::windowRectFor(QRect(0, 0, 1280, 800), 30, 1), QRect(8, 30, 1264, 740));
    EXPECT_EQ(ConfigMgr::windowRectFor(QRect(100, 50, 3840, 2160), 30, 2), QRect(960, 360, 1920, 1440));
    EXPECT_EQ(ConfigMgr::windowRectFor(QRect(0, 0, 1921, 1081), 0, 0).topLeft(), QPoint(480, 180));

    settings();
    EXPECT_EQ(ConfigMgr::defaultFontSize(), 1);
    EXPECT_EQ(ConfigMgr::defaultWindowRect(), QRect(8, 30, 1264, 740));
}

TEST(SupportChoice, CurrentMachine)
{
    settings();
    int machine = 21;
    // The lambda refers to the local variable, so assigning machine switches the current machine.
    // The source has to be cleared before the test returns, or it would refer to a variable that
    // is gone.
    SupportSlnAid::setCurrentMachineSource([&machine] { return machine; });

    // No stored choice for machine 21: solution 0, no name, everything zero.
    CfgSupportDLPSln& choice = SupportSlnAid::currentSupportSlnCfg();
    EXPECT_EQ(choice.slnId, 0);
    EXPECT_TRUE(choice.slnName.isEmpty());
    const SupportPref normal = SupportSlnAid::currentSupportSln();
    EXPECT_EQ(normal.raftType, 0);
    EXPECT_EQ(normal.raiseHeight, 0.0);

    // A removed user profile.
    choice.slnId = -1;
    choice.slnName = "gone";
    // The id -1 makes the lookup go by name. The profile is saved and removed again, so the name
    // was valid once and no longer is.
    ASSERT_TRUE(CustomSupSlnMgr::saveNewSln(21, "gone", SupportPref()));
    CustomSupSlnMgr::removeSln(21, "gone");
    try {
        SupportSlnAid::currentSupportExpertSln();
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "invalid profile name");
    }

    // Expert mode on machine 20 with the built-in "Temp" solution.
    machine = 20;
    CfgSupportDLPSln& c20 = SupportSlnAid::currentSupportSlnCfg();
    // In expert mode the spacing comes from solution 8 (1.7), while raft type and raise height
    // come from the user's choice. With the mode off the same choice gives a spacing of 2.5.
    c20.slnId = 8;
    c20.RaftShape = 2;
    c20.LiftHeight = 3.5f;
    SupportSlnAid::setExpertMode(true);
    const SupportPref expert = SupportSlnAid::currentSupportSln();
    SupportSlnAid::setExpertMode(false);
    EXPECT_EQ(expert.space, 1.7);
    EXPECT_EQ(expert.raftType, 2);
    EXPECT_EQ(expert.raiseHeight, 3.5);
    EXPECT_EQ(SupportSlnAid::currentSupportSln().space, 2.5);

    // Saves the choices of both machines, not just the current one, so the name set for 21 earlier
    // in the test is in the file too.
    EXPECT_TRUE(SupportSlnAid::syncCurrentSupportSlnCfg());
    QSettings file(ConfigMgr::filePath(), QSettings::IniFormat);
    EXPECT_EQ(file.value("supportDLP/slnId_20").toInt(), 8);
    EXPECT_EQ(file.value("supportDLP/slnName_21").toString(), "gone");
    SupportSlnAid::setCurrentMachineSource(nullptr);
}
