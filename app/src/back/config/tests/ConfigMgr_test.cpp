// Each start of the settings manager runs in a child process (the manager is
// process-wide), so a test can look at what a restart reads back.

#include "support/TestHome.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QSettings>
#include <QTemporaryDir>

namespace {

// What one child run left behind. The exit code stays -1 when the child did not finish, so a test
// that asserts 0 stops there and does not go on to judge absent values.
struct Start {
    int exitCode = -1;
    QByteArray out;
    QMap<QString, QString> values;
    int invalidSliceConfigLines = 0;
    // An absent key reads as "<missing>" and not as an empty text. An expectation of "" therefore
    // also proves that the child printed the key.
    QString operator[](const char* key) const { return values.value(key, "<missing>"); }
};

// Each test has a home of its own that lasts across its start() calls, so a second call acts as a
// restart on the files the first one left.
class SettingsStart : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_root.isValid());
        m_home = m_root.path() + "/home";
        QDir().mkpath(m_home + "/Documents");
        QDir().mkpath(m_root.path() + "/tmp");
    }

    QString configPath() const { return m_home + "/.Solvandrel/config"; }

    void writeConfig(const QByteArray& text) { ASSERT_TRUE(writeTextFile(configPath(), text)); }

    // Runs the scenario program once, with the actions as its arguments, and collects the
    // "key=value" lines it prints. The default of 96 dpi gives font level 0.
    Start start(const QStringList& actions = {}, const QString& dpi = "96")
    {
        QProcess p;
        // The child inherits the environment of the test, and the entries below override it, so
        // that its settings and temporary files land under m_root.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", m_home);
        env.insert("TMPDIR", m_root.path() + "/tmp");
        // LC_ALL takes precedence over LANG and the single LC_ variables, so the machine's own
        // locale does not decide the default language.
        env.insert("LC_ALL", m_locale);
        env.insert("BV_SCREEN_DPI", dpi);
        p.setProcessEnvironment(env);
        p.start(CONFIG_SCENARIO_EXE, actions);
        Start s;
        // This is also false when the program could not be started. After a timeout the child is
        // killed and waited for, so that it has ended before the QProcess object is destroyed.
        if (!p.waitForFinished(20000)) {
            p.kill();
            p.waitForFinished();
            return s;
        }
        s.exitCode = p.exitCode();
        s.out = p.readAllStandardOutput();
        for (const QByteArray& line : s.out.split('\n')) {
            if (line == "invalid slice config")
                ++s.invalidSliceConfigLines;
            // Splits at the first "=", so a value may contain more of them. A line without "=" or
            // with nothing before it is left out, and a repeated key keeps its last value.
            const int eq = line.indexOf('=');
            if (eq > 0)
                s.values.insert(QString::fromUtf8(line.left(eq)), QString::fromUtf8(line.mid(eq + 1)));
        }
        return s;
    }

    QTemporaryDir m_root;
    QString m_home;
    // A test that needs another locale changes this before it calls start().
    QString m_locale = "en_GB.UTF-8";
};

// The height is a float widened to double. At 17 digits that shows as 0.05000000074505806, so the
// expected text has to go through float as well.
const QString kDefaultHeight = QString::number(double(0.05f), 'g', 17);

} // namespace

TEST_F(SettingsStart, FirstStartWritesVersionGeneralAndHistory)
{
    m_locale = "zh_TW.UTF-8";
    const Start s = start();
    ASSERT_EQ(s.exitCode, 0) << s.out.constData();

    QSettings file(configPath(), QSettings::IniFormat);
    EXPECT_EQ(file.value("version").toString(), "1.2.0");
    // The other groups appear only once something in them is saved, so a fresh file has just these
    // two.
    EXPECT_EQ(file.childGroups(), (QStringList{"general_", "history"}));
    file.beginGroup("general_");
    EXPECT_EQ(file.childKeys().size(), 16);
    // zh_TW has no table of its own; the Chinese one is the nearest.
    EXPECT_EQ(file.value("language").toString(), "zh_CN");
    EXPECT_EQ(file.value("imaginaryVer").toString(), "1.2.1");
    EXPECT_EQ(file.value("fontSize").toInt(), 0);
    file.endGroup();
    file.beginGroup("history");
    EXPECT_EQ(file.childKeys().size(), 19);
    // 1280 x 800 available, title bar 20, font level 0.
    EXPECT_EQ(file.value("windowRect").toRect(), QRect(160, 40, 960, 720));
    EXPECT_EQ(file.value("machineId").toInt(), 20);
    // Only the part after the colon is compared, which is the port.
    EXPECT_EQ(file.value("connectIpPort").toString().section(':', 1), "8899");
    EXPECT_EQ(file.value("loadFileDir").toString(), m_home + "/Documents/Solvandrel");
    file.endGroup();

    // Slice and support choices of machine 20 come from their defaults; the
    // default material 0 has no built-in solution, which is reported once.
    EXPECT_EQ(s["slice20.previewAfterSlice"], "1");
    EXPECT_EQ(s["slice20.printAfterSlice"], "0");
    EXPECT_EQ(s["slice20.material"], "0");
    EXPECT_EQ(s["slice20.materialName"], "[Custom Material]");
    EXPECT_EQ(s["slice20.solution"], "1");
    EXPECT_EQ(s["slice20.customHeight"], kDefaultHeight);
    EXPECT_EQ(s.invalidSliceConfigLines, 1);
    // Machine 21 has no entry of its own until a choice is made for it; only the current machine
    // gets its defaults here.
    EXPECT_EQ(s["hasSlice21"], "0");
    EXPECT_EQ(s["support20.slnId"], "0");
    EXPECT_EQ(s["support20.slnName"], "General");
    EXPECT_EQ(s["support20.RaftShape"], "1");
    EXPECT_EQ(s["support20.LiftHeight"], "2");
    EXPECT_EQ(s["hasSupport21"], "0");
    EXPECT_EQ(s["platformSize20"], "0");
    EXPECT_EQ(s["platformSize21"], "0");
    EXPECT_EQ(s["extractShell.precision"], QString::number(double(0.2f), 'g', 17));
}

TEST_F(SettingsStart, OlderVersionKeepsGeneralAndHistoryAndDropsTheRest)
{
    // Both kept groups contain one value that is reset all the same: showOpenGLExcept goes back to
    // true and windowRect to the default for the screen. Language, autoLayout and machineId are
    // carried over. The cylinderDiameter of 9 is dropped with its group and reads as the default
    // 1.
    writeConfig("version=1.1.0\n"
                "[general_]\nlanguage=zh_CN\nshowOpenGLExcept=false\nautoLayout=false\n"
                "[history]\nwindowRect=@Rect(1 2 300 200)\nmachineId=21\n"
                "[makeHole]\ncylinderDiameter=9\n");
    const Start s = start();
    ASSERT_EQ(s.exitCode, 0) << s.out.constData();
    EXPECT_EQ(s["language"], "zh_CN");
    EXPECT_EQ(s["showOpenGLExcept"], "1");
    EXPECT_EQ(s["windowRect"], "160,40,960,720");
    EXPECT_EQ(s["machineId"], "21");
    EXPECT_EQ(s["makeHole.cylinderDiameter"], "1");

    // The checks above saw the values in memory; these show that the same start also rewrote the
    // file, with the new version and without the makeHole group.
    QSettings file(configPath(), QSettings::IniFormat);
    EXPECT_EQ(file.value("version").toString(), "1.2.0");
    EXPECT_EQ(file.childGroups(), (QStringList{"general_", "history"}));
    EXPECT_EQ(file.value("general_/language").toString(), "zh_CN");
    EXPECT_FALSE(file.value("general_/autoLayout").toBool());
    EXPECT_TRUE(file.value("general_/showOpenGLExcept").toBool());
    EXPECT_EQ(file.value("history/windowRect").toRect(), QRect(160, 40, 960, 720));
    EXPECT_EQ(file.value("history/machineId").toInt(), 21);
}

TEST_F(SettingsStart, ClampedValuesStayUnclampedInTheFile)
{
    // A value out of range is replaced by the default, not by the nearest bound: overhangThresh 10
    // becomes 45, while 15 is accepted as it is. A fontSize out of range becomes the level for the
    // screen, so 3 at 145 dpi gives 2 and -1 at 144 dpi gives 1. A valid 2 stays even at 96 dpi,
    // where the default would be 0.
    struct Case {
        const char* general;
        const char* history;
        const char* dpi;
        QMap<QString, QString> memory;
    } cases[] = {
        {"overhangThresh=10\nfontSize=3\nlanguage=fr_FR", "connectMode=2\nmachineId=99", "145",
         {{"overhangThresh", "45"}, {"fontSize", "2"}, {"language", "en_US"}, {"connectMode", "0"},
          {"machineId", "20"}}},
        {"overhangThresh=60\nfontSize=-1\nlanguage=zh_CN", "connectMode=1\nmachineId=21", "144",
         {{"overhangThresh", "60"}, {"fontSize", "1"}, {"language", "zh_CN"}, {"connectMode", "1"},
          {"machineId", "21"}}},
        {"overhangThresh=15\nfontSize=2", "connectMode=-1", "96",
         {{"overhangThresh", "15"}, {"fontSize", "2"}, {"connectMode", "0"}}},
    };
    for (const Case& c : cases) {
        // The version has to be the current one. An older one would take the upgrade path, which
        // rewrites the file and would defeat the byte comparison below.
        const QByteArray text = QByteArray("version=1.2.0\n[general_]\n") + c.general + "\n[history]\n" + c.history + "\n";
        writeConfig(text);
        const Start s = start({}, c.dpi);
        ASSERT_EQ(s.exitCode, 0) << s.out.constData();
        for (auto it = c.memory.cbegin(); it != c.memory.cend(); ++it)
            EXPECT_EQ(s[it.key().toUtf8().constData()], it.value()) << c.general << " / " << it.key().toStdString();
        // Comparing bytes also catches a write that changed no value but reordered or reformatted
        // the lines.
        EXPECT_EQ(readFileBytes(configPath()), text) << "a clamp wrote the file";
    }
}

TEST_F(SettingsStart, ToolGroupsRoundTripAndHolePositionDoesNot)
{
    // The first start creates the file, so that the actions of the second run work on existing
    // settings.
    ASSERT_EQ(start().exitCode, 0);
    const Start first = start({"tools", "dental", "expiry"});
    ASSERT_EQ(first.exitCode, 0) << first.out.constData();
    // The process that set the hole position still reports 2. The restart below reports 0, because
    // the position is not stored.
    EXPECT_EQ(first["dentalBase.holePosition"], "2");

    const Start s = start();
    ASSERT_EQ(s.exitCode, 0);
    EXPECT_EQ(s["makeHole.cylinderDiameter"], "2.5");
    EXPECT_EQ(s["contourLayout.space"], "3");
    EXPECT_EQ(s["boxLayout.strategy"], "2");
    EXPECT_EQ(s["fontModel.content"], "Hi");
    EXPECT_EQ(s["eraser.size"], "4");
    EXPECT_EQ(s["bracket.postDiameter"], "5");
    EXPECT_EQ(s["extractShell.shellThickness"], "1.5");
    EXPECT_EQ(s["dentalBase.height"], "12");
    EXPECT_EQ(s["dentalBase.smooth"], "0");
    EXPECT_EQ(s["dentalBase.holePosition"], "0");
    // The expiry time did reach the file, as checked below, but a restart does not report it.
    EXPECT_EQ(s["engineerModeExpireTime"], "");
    QSettings file(configPath(), QSettings::IniFormat);
    EXPECT_TRUE(file.contains("engineerMode/engineerModeExpireTime"));
    EXPECT_FALSE(file.contains("dentalBase/holePosition"));
}

TEST_F(SettingsStart, SecondMachineChoicesSurviveARestart)
{
    ASSERT_EQ(start().exitCode, 0);
    const Start first = start({"support21", "slice21", "platform21"});
    ASSERT_EQ(first.exitCode, 0) << first.out.constData();

    QSettings file(configPath(), QSettings::IniFormat);
    // Choices are stored per machine by a suffix on the key. Saving the support choice writes the
    // machines that have one, so 20 appears next to 21, whereas the platform size is written for
    // 21 alone.
    file.beginGroup("supportDLP");
    EXPECT_EQ(file.value("slnId_20").toInt(), 0);
    EXPECT_EQ(file.value("slnId_21").toInt(), 11);
    file.endGroup();
    EXPECT_EQ(file.value("platformSize/ptSize_21").toInt(), 1);
    EXPECT_FALSE(file.contains("platformSize/ptSize_20"));

    const Start s = start();
    ASSERT_EQ(s.exitCode, 0);
    EXPECT_EQ(s["hasSupport21"], "1");
    EXPECT_EQ(s["support21.slnId"], "11");
    EXPECT_EQ(s["support21.slnName"], "BV Dental model");
    EXPECT_EQ(s["support21.RaftShape"], "2");
    EXPECT_EQ(s["support21.Density"], "0");
    EXPECT_EQ(s["support21.Intensity"], "2");
    EXPECT_EQ(s["support21.LiftHeight"], "1.5");
    EXPECT_EQ(s["hasSlice21"], "1");
    // Material -1 marks a user profile, which is then found by its name and not by an id.
    EXPECT_EQ(s["slice21.material"], "-1");
    EXPECT_EQ(s["slice21.materialName"], "mine");
    EXPECT_EQ(s["slice21.solution"], "0");
    EXPECT_EQ(s["platformSize21"], "1");
    // Machine 20 keeps its own choice.
    EXPECT_EQ(s["support20.slnName"], "General");
}

TEST_F(SettingsStart, LayerHeightOfTheSliceChoice)
{
    // One user profile for machine 20 with two solutions. The heights differ from each other and
    // from the default 0.05, so the result tells which one was used.
    ASSERT_TRUE(writeTextFile(m_home + "/.Solvandrel/slice_profile/20_p.profile_dlp",
                              "machineId=20\nprofileName=p\n[profile0]\nlayerHeight=0.1\n"
                              "[profile1]\nlayerHeight=0.025\n"));
    // Solution 1 picks [profile1] and its 0.025. An index of 2 or -1 lies outside the two
    // solutions and falls back to 0.05 without a report. An unknown profile name, a missing name
    // or an unknown material also falls back, but is reported once. A print speed mode of 5 is
    // read as 1, and a missing one as 0.
    struct Case {
        const char* slice;
        const char* speed;
        const char* height;
        int reports;
    } cases[] = {
        {"material=-1\nmaterialName=p\nsolution=1\nprintSpeedMode=5", "1", "0.025", 0},
        {"material=-1\nmaterialName=p\nsolution=2", "0", "0.05", 0},
        {"material=-1\nmaterialName=p\nsolution=-1", "0", "0.05", 0},
        {"material=-1\nmaterialName=nobody\nsolution=0", "0", "0.05", 1},
        {"material=-1\nsolution=0", "0", "0.05", 1},
        {"material=3\nsolution=0", "0", "0.05", 1},
    };
    for (const Case& c : cases) {
        writeConfig(QByteArray("version=1.2.0\n[slice20]\n") + c.slice + "\n");
        const Start s = start();
        ASSERT_EQ(s.exitCode, 0) << s.out.constData();
        // The expected height passes through float, like kDefaultHeight, because the 17 digits
        // would otherwise differ from those of the child.
        EXPECT_EQ(s["slice20.customHeight"], QString::number(double(QString(c.height).toFloat()), 'g', 17)) << c.slice;
        EXPECT_EQ(s["slice20.printSpeedMode"], c.speed) << c.slice;
        EXPECT_EQ(s.invalidSliceConfigLines, c.reports) << c.slice;
    }
}
