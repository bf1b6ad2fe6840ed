/*
 * Checks how a chosen manufacturer, material and thickness turn an installed material package into
 * the slice profile and the contents of the unpack folder. The suite set-up installs four small
 * packages once, and the tests share them through PathMgr and ConfigMgr. Each test then starts
 * with a new UiStateMgr whose manufacturer and material are already chosen, so setting a thickness
 * is the step that builds or clears the profile. The last test runs a separate program, because
 * what the process-wide state leaves behind can only be seen after its process has ended.
 */
#include "UiStateMgr.h"

#include "ConfigMgr.h"
#include "PathMgr.h"
#include "SliceCfgMgr.h"
#include "Utils.h"
#include "support/StateTestEnv.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <functional>
#include <memory>

namespace {

// The base time 4.5 is the mark by which the tests recognise a loaded package. The colour is the
// opposite case: the package says red, yet the profile is expected to hold white.
const char* const kIni = "layerHeight = 0.05\n[dlpBaseParam]\nbaseTime = 4.5\ncolor = red\n";

// A reference configuration with a single section. Its light intensity of 80 is expected as 7500
// in the profile, so the tests can tell a converted value from a copied one.
QByteArray refJson()
{
    return R"({"image": {"xyAliasing": true, "zAliasing": false, "grayLevel": 8, "adjustX": 100, "adjustY": 100,
        "outlineOffset": 0}, "preparation": {"startLift": 5, "waitTime": 1}, "sections": [{"general": {"printMode":
        "fastDlp", "firstLayer": 0, "lastLayer": 9, "layerHeight": 0.05}, "projector": {"lightIntensity": 80,
        "baseTime": 2, "releaseTime": 0, "breatheTime": 0, "settleTime": 0}, "zAxis": {"slowLift": {"dist": 1,
        "accDecTime": 0.1, "speed": 1}}}]})";
}

// Counts hidden entries and subfolders too, so an empty list means nothing at all was left. A
// folder that does not exist also gives an empty list.
QStringList filesIn(const QString& dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
}

class MaterialProfileStateTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Has to come first: it points HOME at a temporary folder before ConfigMgr is first used
        // below.
        stateTestSetup();
        ConfigMgr::instance()->history.machineId = 20;
        ASSERT_TRUE(ConfigMgr::syncHistory());
        // Packages of the maker for printer 20 (product 280): the newest
        // version has 0.05 and 0.1, only an older one has 0.025.
        installMaker("Grey", "1.0.0", "0.025");
        installMaker("Grey", "1.0.0", "0.05");
        installMaker("Grey", "1.1.0", "0.05");
        installMaker("Grey", "1.1.0", "0.1");
    }

    // Builds a package the way the state will read it: encrypted configurations, packed into an
    // archive, with a plain text descriptor beside it. A failed ASSERT leaves only this helper, so
    // the suite set-up goes on to the next package.
    static void installMaker(const QString& material, const QString& version, const QString& thickness)
    {
        static QTemporaryDir sources;
        // Numbers both the source folder and the installed folder and grows only when the latter
        // is named. The third call, for instance, packs source folder 2 into 280_material_2.
        static int count = 0;
        const QString src = sources.filePath(QString::number(count));
        QDir().mkpath(src);
        ASSERT_TRUE(Utils::encryptFile(src + "/default-dlp.cfg", QByteArray(kIni)));
        ASSERT_TRUE(Utils::encryptFile(src + "/default-ref.json", refJson()));
        QFile info(src + "/info.json");
        ASSERT_TRUE(info.open(QIODevice::WriteOnly) && info.write("{}") == 2);
        info.close();
        const QString folder = PathMgr::instance()->m_profileDir + QString("/280_material_%1").arg(count++);
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_TRUE(SliceCfgMgr().exportSliceCfg(folder + "/p.svss", src, true, true));
        QFile desc(folder + "/info");
        ASSERT_TRUE(desc.open(QIODevice::WriteOnly));
        // The version stands both in the name and in its own field, so the first package reads
        // "name=Grey 1.0.0" and "version=1.0.0".
        desc.write(QString("id=280\nname=%1 %2\nfactory=Acme\nmaterial=%1\nversion=%2\nthickness=%3\n")
                       .arg(material, version, thickness)
                       .toUtf8());
        desc.close();
        // Reads the maker's collection (key 1) again after each package, so after the last call it
        // covers all four.
        Utils::getMaterialParams(280, ConfigMgr::instance()->machineMaterials[1]);
    }

    void SetUp() override
    {
        m_state = std::make_unique<UiStateMgr>();
        m_state->installSources();
        // The true marks a value restored from the history, which keeps these preparations out of
        // the settings file.
        m_state->setManufacturer(ManufacturerInfo{1, "Acme"}, true);
        m_state->setMaterialType("Grey", true);
    }

    std::unique_ptr<UiStateMgr> m_state;
};

TEST_F(MaterialProfileStateTest, ThicknessLoadsTheNewestPackageBeforeListenersHear)
{
    // The machine's base profile comes from the engine folder's default
    // configuration; the package's fields replace its own.
    QTemporaryDir engine;
    QFile base(engine.filePath("default-dlp.cfg"));
    ASSERT_TRUE(base.open(QIODevice::WriteOnly));
    base.write("layerHeight = 0.1\n[dlpBaseParam]\nbaseTime = 9\n");
    base.close();
    PathMgr* paths = PathMgr::instance();
    // Puts the engine folder back even when an ASSERT leaves the test early. It is declared after
    // the temporary folder and so runs before that folder is deleted; later tests never see a path
    // that is gone.
    struct Restore {
        QString& dir;
        QString kept;
        ~Restore() { dir = kept; }
    } restore{paths->m_engineDir, paths->m_engineDir};
    paths->m_engineDir = engine.path();

    UiStateMgr& s = *m_state;
    QString heard;
    // Reads the profile while the signal is being delivered. Had the signal come before the build,
    // the name heard would still be empty.
    QObject::connect(&s, &UiStateMgr::materialThicknessChanged, [&] { heard = s.m_sliceProfile.materialName; });
    s.setMaterialThickness("0.05", true);

    EXPECT_EQ(heard, "Grey");
    const engine::SliceProfile& p = s.m_sliceProfile;
    EXPECT_EQ(p.materialName, "Grey");
    EXPECT_EQ(p.configPath, s.unpackDir());
    EXPECT_EQ(p.withSupports, 1);
    EXPECT_EQ(p.config.printMode, bvslicer::ref);
    // The base profile above says 9 and the package 4.5, so this value shows that the package
    // wins.
    EXPECT_FLOAT_EQ(p.config.dlpBaseParam.baseTime, 4.5f);
    EXPECT_EQ(p.config.dlpBaseParam.color, "white");
    EXPECT_EQ(p.config.poly2img.pixelX, 5760);
    EXPECT_FALSE(p.enginePath.isEmpty());
    EXPECT_EQ(p.enginePath, paths->m_enginePath);
    EXPECT_EQ(p.tempFolder, paths->m_tempDir);
    ASSERT_EQ(p.ref.sections.size(), 1u);
    EXPECT_EQ(p.ref.sections[0]->projector.lightIntensity, 7500);
    EXPECT_TRUE(filesIn(s.unpackDir()).contains("default-dlp.cfg"));
    EXPECT_TRUE(s.checkSliceValid());
    // Only the thicknesses of version 1.1.0 are offered; 0.025 exists in 1.0.0 alone and is
    // missing.
    EXPECT_EQ(s.getMaterialInfo().infos.keys(), (QStringList{"0.05", "0.1"}));
}

TEST_F(MaterialProfileStateTest, SameThicknessTwiceRebuildsAndEmitsTwice)
{
    UiStateMgr& s = *m_state;
    QSignalSpy spy(&s, &UiStateMgr::materialThicknessChanged);
    s.setMaterialThickness("0.1", true);
    ASSERT_EQ(s.m_sliceProfile.materialName, "Grey");

    // Spoil what the first build left; only a second build repairs it.
    s.m_sliceProfile.materialName = "stale";
    s.m_sliceProfile.config.dlpBaseParam.baseTime = 0;
    // Empties the unpack folder as well, so the file check at the end can only pass if the package
    // was unpacked again.
    ASSERT_TRUE(s.removeTempFiles());
    s.setMaterialThickness("0.1", true);

    EXPECT_EQ(spy.count(), 2);
    EXPECT_EQ(s.m_sliceProfile.materialName, "Grey");
    EXPECT_FLOAT_EQ(s.m_sliceProfile.config.dlpBaseParam.baseTime, 4.5f);
    EXPECT_TRUE(filesIn(s.unpackDir()).contains("default-dlp.cfg"));
}

TEST_F(MaterialProfileStateTest, FailedOrEmptyChoiceClearsTheProfileAndTheFolder)
{
    UiStateMgr& s = *m_state;
    struct Row {
        const char* what;
        std::function<void()> choose;
    };
    // Four ways to end up without a profile. The third also drops the manufacturer, which the loop
    // has to choose again before the next row.
    const std::vector<Row> rows = {
        {"only an older version has the thickness", [&] { s.setMaterialThickness("0.025", true); }},
        {"empty thickness", [&] { s.setMaterialThickness(QString(), true); }},
        {"no manufacturer",
         [&] {
             s.setManufacturer(ManufacturerInfo{}, true);
             s.setMaterialThickness("0.05", true);
         }},
        {"cleared on request", [&] { EXPECT_TRUE(s.clearSliceProfile()); }},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // Starts every row from a loaded profile, otherwise a row could pass on what the row
        // before had cleared. The material type needs no second call, as it outlasts the change of
        // manufacturer.
        s.setManufacturer(ManufacturerInfo{1, "Acme"}, true);
        s.setMaterialThickness("0.05", true);
        ASSERT_EQ(s.m_sliceProfile.materialName, "Grey");
        r.choose();
        // An empty material name is the sign of a cleared profile.
        EXPECT_TRUE(s.m_sliceProfile.materialName.isEmpty());
        // The rest of the earlier profile stays.
        EXPECT_FLOAT_EQ(s.m_sliceProfile.config.dlpBaseParam.baseTime, 4.5f);
        EXPECT_TRUE(filesIn(s.unpackDir()).isEmpty()) << filesIn(s.unpackDir()).join(' ').toStdString();
    }
    s.setMaterialThickness(QString(), true);
    EXPECT_FALSE(s.checkSliceValid());
}

TEST_F(MaterialProfileStateTest, UnpackFolderIsPrivateAndGoesWithTheState)
{
    // Kept as a copy, since the state can no longer be asked once it is destroyed.
    const QString dir = m_state->unpackDir();
    ASSERT_FALSE(dir.isEmpty());
    // In this instance's work folder, which goes with the instance however
    // it ends.
    EXPECT_EQ(QFileInfo(dir).absolutePath(), QFileInfo(PathMgr::instance()->workDir()).absoluteFilePath());
    struct stat st {};
    ASSERT_EQ(stat(QFile::encodeName(dir).constData(), &st), 0);
    // The mask keeps the nine permission bits; 0700 gives the owner full access and group and
    // others none.
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    m_state->setMaterialThickness("0.05", true);
    // Makes sure there is something to delete, so the check below covers a filled folder and not
    // just an empty one.
    ASSERT_FALSE(filesIn(dir).isEmpty());
    m_state.reset();
    EXPECT_FALSE(QFileInfo::exists(dir));
}

TEST_F(MaterialProfileStateTest, ProcessWideStateRemovesItsUnpackFolderAtExit)
{
    QTemporaryDir root;
    QDir().mkpath(root.filePath("home"));
    QDir().mkpath(root.filePath("tmp"));
    QProcess probe;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", root.filePath("home"));
    env.insert("TMPDIR", root.filePath("tmp"));
    // Without this variable the probe is expected to put its work folder under TMPDIR, as the path
    // check below requires.
    env.remove("XDG_RUNTIME_DIR");
    env.insert("QT_QPA_PLATFORM", "offscreen");
    probe.setProcessEnvironment(env);
    probe.start(STATE_EXIT_PROBE, QStringList());
    // Also false when the program could not be started, not only after the 20 seconds.
    ASSERT_TRUE(probe.waitForFinished(20000)) << "the probe did not end";
    ASSERT_EQ(probe.exitStatus(), QProcess::NormalExit);
    ASSERT_EQ(probe.exitCode(), 0) << probe.readAllStandardError().toStdString();
    // Trimming removes the final line break, without which the last piece of the split would be
    // empty. Taking the last line skips anything printed earlier.
    const QString dir = QString::fromLocal8Bit(probe.readAllStandardOutput()).trimmed().split('\n').last();
    ASSERT_TRUE(dir.startsWith(root.filePath("tmp") + "/")) << dir.toStdString();
    EXPECT_FALSE(QFileInfo::exists(dir));
    EXPECT_TRUE(filesIn(root.filePath("tmp")).filter("unpack").isEmpty());
    // The instance's work folder went with it.
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(dir).path()));
}

} // namespace
