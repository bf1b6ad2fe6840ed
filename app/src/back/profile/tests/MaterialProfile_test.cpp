/*
 * Checks that MaterialProfileLoader finds the right installed package for a material choice,
 * unpacks it and fills a MaterialProfile. The tests build real packages, install them in the
 * profile folder of a private home and refresh the material list in ConfigMgr before loading. That
 * list and the installed packages outlive a single test, so each test uses material names of its
 * own. The last test covers emptying the unpack folder and the layer height helpers of
 * VarLHeightMgr.
 */
#include "MaterialProfileLoader.h"

#include "ConfigMgr.h"
#include "PathMgr.h"
#include "SliceCfgMgr.h"
#include "Utils.h"
#include "VarLHeightMgr.h"
#include "support/ProfileTestFiles.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

namespace {

// The colour is red on purpose: the loaded profile is expected to say "white", so this value must
// not come through.
const char* const kIni = "layerHeight = 0.05\n[dlpBaseParam]\nbaseTime = 4.5\ncolor = red\n";

// Builds exposure profile text with the given number of sections, each ten layers long and
// following on from the one before: the second section runs from layer 10 to 19.
std::string refJson(int sections)
{
    std::string s = R"({"image": {"xyAliasing": true, "zAliasing": false, "grayLevel": 8, "adjustX": 100,
        "adjustY": 100, "outlineOffset": 0}, "preparation": {"startLift": 5, "waitTime": 1}, "sections": [)";
    for (int i = 0; i < sections; ++i) {
        const int first = i * 10, last = i * 10 + 9;
        s += (i ? ", " : "") + std::string(R"({"general": {"printMode": "fastDlp", "firstLayer": )")
            + std::to_string(first) + R"(, "lastLayer": )" + std::to_string(last)
            + R"(, "layerHeight": 0.05}, "projector": {"lightIntensity": 80, "baseTime": 2, "releaseTime": 0,
            "breatheTime": 0, "settleTime": 0}, "zAxis": {"slowLift": {"dist": 1, "accDecTime": 0.1, "speed": 1}}})";
    }
    return s + "]}";
}

// The process gets a private home before the settings are first used.
class MaterialProfileTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        usePrivateHome();
        ensureTestApp();
        ConfigMgr::setScreenSource([] { return ScreenInfo(); });
        ConfigMgr::instance();
    }

    // Installs a package of the maker (flag true) as the parameter update does.
    void installMaker(int pid, const QString& material, const QString& version, const QString& thickness,
                      const QByteArray& ref = QByteArray())
    {
        const QString src = m_dir.filePath("src-" + QString::number(m_count));
        QDir().mkpath(src);
        ASSERT_TRUE(Utils::encryptFile(src + "/default-dlp.cfg", QByteArray(kIni)));
        // Tests for null and not for empty: the default argument is null and leaves the file out,
        // while an empty but non-null array would still write one.
        if (!ref.isNull())
            ASSERT_TRUE(Utils::encryptFile(src + "/default-ref.json", ref));
        ASSERT_TRUE(writeFile(src + "/info.json", "{}"));
        // The running number keeps folders apart even when two packages share printer and
        // material. It is static because the profile folder is shared by all tests of the process.
        const QString folder = PathMgr::instance()->m_profileDir
            + QString("/%1_material_%2").arg(pid).arg(m_count++);
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_TRUE(SliceCfgMgr().exportSliceCfg(folder + "/p.svss", src, true, true));
        ASSERT_TRUE(writeFile(folder + "/info", QString("id=%1\nname=%2 %3\nfactory=Acme\nmaterial=%2\n"
                                                        "version=%3\nthickness=%4\n")
                                                    .arg(pid).arg(material, version, thickness).toUtf8()));
        // Without this step the configuration would not learn of the new folder. Entry 1 is used
        // for each printer id, and choice() also passes 1 as its first field.
        Utils::getMaterialParams(pid, ConfigMgr::instance()->machineMaterials[1]);
    }

    // Gives the same folder on each call but removes the files of the previous load first, so a
    // load cannot succeed on leftovers.
    QString unpackDir()
    {
        const QString d = m_dir.filePath("unpack");
        QDir().mkpath(d);
        MaterialProfileLoader::removeTempFiles(d);
        return d;
    }

    QTemporaryDir m_dir;
    static inline int m_count = 0;
};

MaterialChoice choice(DMachineId machine, const QString& material, const QString& thickness)
{
    return MaterialChoice{1, "Acme", material, thickness, machine};
}

} // namespace

TEST_F(MaterialProfileTest, NewestPackageOfTheThickness)
{
    const QByteArray ref = QByteArray::fromStdString(refJson(2));
    // The four packages differ only in version and thickness. Version 1.1.0 exists for 0.05 and
    // 0.1, while 0.025 exists only as 1.0.0.
    installMaker(280, "Grey", "1.0.0", "0.05", ref);
    installMaker(280, "Grey", "1.1.0", "0.05", ref);
    installMaker(280, "Grey", "1.1.0", "0.1", ref);
    installMaker(280, "Grey", "1.0.0", "0.025", ref);

    MaterialProfile profile;
    const QString dir = unpackDir();
    ASSERT_TRUE(MaterialProfileLoader::load(choice(20, "Grey", "0.05"), dir, profile));
    EXPECT_EQ(profile.materialName, "Grey");
    EXPECT_EQ(profile.configPath, dir);
    EXPECT_EQ(profile.config.printMode, bvslicer::ref);
    EXPECT_FLOAT_EQ(profile.config.dlpBaseParam.baseTime, 4.5f);
    EXPECT_EQ(profile.config.dlpBaseParam.color, "white");
    EXPECT_FLOAT_EQ(profile.config.poly2img.sizeX, 198.14f);
    EXPECT_FLOAT_EQ(profile.config.poly2img.sizeY, 123.84f);
    EXPECT_FLOAT_EQ(profile.config.poly2img.sizeZ, 180);
    EXPECT_EQ(profile.config.poly2img.pixelX, 5760);
    EXPECT_EQ(profile.config.poly2img.pixelY, 3600);
    ASSERT_EQ(profile.ref.sections.size(), 2u);
    // The file says 80, but 7500 is expected: the intensity is not taken over as it stands.
    for (const auto& s : profile.ref.sections)
        EXPECT_EQ(s->projector.lightIntensity, 7500);

    // Only an older version has 0.025: nothing is loaded and the profile stays.
    MaterialProfile kept = profile;
    EXPECT_FALSE(MaterialProfileLoader::load(choice(20, "Grey", "0.025"), unpackDir(), kept));
    EXPECT_EQ(kept.materialName, "Grey");
    // An empty thickness and a first field of -1 must be refused as well.
    EXPECT_FALSE(MaterialProfileLoader::load(choice(20, "Grey", ""), unpackDir(), kept));
    EXPECT_FALSE(MaterialProfileLoader::load(MaterialChoice{-1, "Acme", "Grey", "0.05", 20}, unpackDir(), kept));
}

TEST_F(MaterialProfileTest, ExposureProfileByMachine)
{
    // Machine 21 reads no exposure profile and slices in dlpBase mode.
    installMaker(271, "Blue", "1.0.0", "0.05");
    MaterialProfile six;
    ASSERT_TRUE(MaterialProfileLoader::load(choice(21, "Blue", "0.05"), unpackDir(), six));
    EXPECT_EQ(six.config.printMode, bvslicer::dlpBase);
    EXPECT_EQ(six.mode, 1);
    EXPECT_TRUE(six.ref.sections.empty());
    EXPECT_FLOAT_EQ(six.config.poly2img.sizeZ, 200);

    // Its small platform is all zero.
    ConfigMgr::platformSize(21) = 1;
    ASSERT_TRUE(MaterialProfileLoader::load(choice(21, "Blue", "0.05"), unpackDir(), six));
    EXPECT_FLOAT_EQ(six.config.poly2img.sizeX, 0);
    EXPECT_FLOAT_EQ(six.config.poly2img.sizeZ, 0);
    ConfigMgr::platformSize(21) = 0;

    // Machine 20 needs it: missing or unreadable, nothing is loaded.
    installMaker(280, "NoRef", "1.0.0", "0.05");
    // The text is encrypted properly like any other, so what fails here is reading it as JSON, not
    // decrypting it.
    installMaker(280, "BadRef", "1.0.0", "0.05", "not json");
    MaterialProfile p;
    EXPECT_FALSE(MaterialProfileLoader::load(choice(20, "NoRef", "0.05"), unpackDir(), p));
    EXPECT_FALSE(MaterialProfileLoader::load(choice(20, "BadRef", "0.05"), unpackDir(), p));
    // Both failed loads used this fresh profile, and neither may leave a half-filled result.
    EXPECT_TRUE(p.materialName.isEmpty());
}

TEST_F(MaterialProfileTest, UnpackFolderAndHeightColours)
{
    const QString dir = m_dir.filePath("u");
    ASSERT_TRUE(writeFile(dir + "/a", "1"));
    ASSERT_TRUE(writeFile(dir + "/.hidden", "2"));
    ASSERT_TRUE(QDir().mkpath(dir + "/sub"));
    // Files go, hidden ones included, but subfolders stay and the call still reports success.
    EXPECT_TRUE(MaterialProfileLoader::removeTempFiles(dir));
    EXPECT_EQ(QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList{"sub"});

    EXPECT_EQ(VarLHeightMgr::getLayerHeightColor(10), QColor("#0e75fe"));
    EXPECT_EQ(VarLHeightMgr::getLayerHeightColor(0), QColor("#b40000"));
    EXPECT_TRUE(VarLHeightMgr::setZLayerHeights({{0.1f, 0.05f}}));
    // A false result does not mean the heights were rejected: the list read back below holds the
    // 0.2 from this call, and it replaced the earlier entry instead of adding to it.
    EXPECT_FALSE(VarLHeightMgr::setZLayerHeights({{0.2f, 0.1f}}));
    QVector<std::array<float, 2>> out;
    VarLHeightMgr::getZLayerHeights(out);
    ASSERT_EQ(out.size(), 1);
    EXPECT_FLOAT_EQ(out[0][0], 0.2f);
    // The check has a small tolerance: 0.004 above the limit still counts as within range, 0.006
    // does not.
    EXPECT_TRUE(VarLHeightMgr::isZOverRange(10.006f, 10));
    EXPECT_FALSE(VarLHeightMgr::isZOverRange(10.004f, 10));
}
