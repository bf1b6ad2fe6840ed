// Slicing a cube with the real engine program through the whole driver: the
// svgx container and a dqz package in exposure-profile mode.

#include "PathMgr.h"
#include "SliceMgr.h"
#include "engine/TempFileMgr.h"
#include "support/FakeModelIo.h"
#include "support/TaskTestEnv.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

namespace {

// Slices one cube through SliceMgr twice, to an svgx container and to a dqz package, and reads the
// written bytes back. The fixture fills one profile and two thumbnails; the dqz test adds an
// exposure section before it slices. Offsets read from the package header steer the later checks,
// so the size and header checks come first. Both tests finish by checking that the job's temporary
// files are gone.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

template <typename T>
T le(const QByteArray& b, int at)
{
    // There is no bounds check here: callers must first make sure that the array reaches past at
    // plus the size of T.
    return qFromLittleEndian<T>(b.constData() + at);
}

class EndToEnd : public ::testing::Test {
protected:
    // A failed assertion here makes gtest skip the test body, so no slicing starts without a valid
    // folder.
    void SetUp() override
    {
        taskTestSetup();
        FakeModelIo::install();
        ASSERT_TRUE(m_dir.isValid());
        m_profile.enginePath = QStringLiteral(TEST_BIN_DIR) + "/bvslicer-dlp";
        m_profile.extraSearchPath = QStringLiteral(TEST_BIN_DIR);
        m_profile.tempFolder = m_dir.filePath("work");
        // The accented letter shows whether the name survives as UTF-8; the dqz test reads it back
        // from the package's JSON.
        m_profile.materialName = QString::fromUtf8("Grey Résine");
        m_profile.taskName = "Cube job";
        m_profile.config.layerHeight = 0.1f;
        m_profile.config.precision = 0.1f;
        // The two thumbnails differ in size, so swapping them in the container would fail the
        // width and height checks.
        m_small = QImage(192, 108, QImage::Format_RGB32);
        m_small.fill(Qt::darkCyan);
        m_normal = QImage(352, 198, QImage::Format_RGB32);
        m_normal.fill(Qt::darkYellow);
    }

    // The job's folder went with everything in it; only this instance's
    // work folder, with its lock, stays.
    void expectNoWorkFiles()
    {
        // The path is the job's folder, and its parent is the instance's folder inside "work".
        // Hidden entries are listed too, so leftover dot files also fail the check.
        const QString own = QFileInfo(engine::TempFileMgr::instance()->path()).path();
        EXPECT_FALSE(QFileInfo::exists(engine::TempFileMgr::instance()->path()));
        EXPECT_EQ(QDir(own).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{"lock"});
        EXPECT_EQ(QDir(m_dir.filePath("work")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList{QFileInfo(own).fileName()});
    }

    QTemporaryDir m_dir;
    engine::SliceProfile m_profile;
    QImage m_small;
    QImage m_normal;
};

TEST_F(EndToEnd, CubeSlicesToSvgxContainer)
{
    // The program folder's engine is the one the desktop program names.
    EXPECT_EQ(QFileInfo(PathMgr::instance()->m_enginePath).fileName(), "bvslicer-dlp");

    QString target = m_dir.filePath("cube.svgx");
    std::vector<int> percents;
    // The lambda captures nothing, so it can be passed as a plain function pointer; the vector
    // reaches it through the void pointer.
    const int result = SliceMgr::instance()->slice(
        {makeModel({"cube"})}, m_profile, m_small, m_normal, target,
        [](int p, void* list) { static_cast<std::vector<int>*>(list)->push_back(p); }, &percents);
    ASSERT_EQ(result, 0) << SliceMgr::instance()->errorString().toStdString();
    ASSERT_FALSE(percents.empty());
    EXPECT_EQ(percents.back(), 100);

    const QByteArray out = readAll(target);
    ASSERT_GT(out.size(), 28);
    // The length is given because a literal alone would end at the first zero byte: 11 characters
    // plus 5 zeros make 16.
    EXPECT_EQ(out.left(16), QByteArray("DLP-II 1.1\n\0\0\0\0\0", 16));
    const qint32 smallAt = le<qint32>(out, 16), normalAt = le<qint32>(out, 20), svgAt = le<qint32>(out, 24);
    // The small thumbnail follows the header directly: 16 bytes plus three 4-byte offsets is 28.
    EXPECT_EQ(smallAt, 28);
    // Each thumbnail is a whole BMP file of the image's size.
    auto checkBmp = [&](qint32 at, qint32 end, int width, int height) {
        // A BMP has a 14-byte file header and a 40-byte info header, so pixels must follow after
        // 54 bytes. The assertion leaves only this lambda, not the test.
        ASSERT_LT(at + 54, end);
        EXPECT_EQ(out.mid(at, 2), QByteArray("BM"));
        EXPECT_EQ(le<quint32>(out, at + 2), static_cast<quint32>(end - at));
        EXPECT_EQ(le<qint32>(out, at + 18), width);
        // A BMP stored from the top row down has a negative height, so only the magnitude counts.
        EXPECT_EQ(std::abs(le<qint32>(out, at + 22)), height);
    };
    checkBmp(smallAt, normalAt, 192, 108);
    checkBmp(normalAt, svgAt, 352, 198);
    const QByteArray svg = out.mid(svgAt).trimmed();
    EXPECT_TRUE(svg.startsWith("<?xml") || svg.startsWith("<svg")) << svg.left(40).toStdString();
    EXPECT_TRUE(svg.endsWith("</svg>"));
    // A 10 mm cube at 0.1 mm has about a hundred layers.
    EXPECT_GE(svg.count("<g id=\"layer-"), 90);
    expectNoWorkFiles();
}

TEST_F(EndToEnd, CubeSlicesToDqzWithExposureProfile)
{
    auto section = std::make_shared<bvslicer::ref_dlp_section_t>();
    // The last layer lies far above the cube's roughly one hundred layers, so a single section is
    // enough.
    section->general.lastLayer = 999;
    section->general.layerHeight = 0.1;
    section->projector.lightIntensity = 1;
    section->projector.baseTime = 2;
    m_profile.ref.image.grayLevel = 2;
    m_profile.ref.image.adjustX = 100;
    m_profile.ref.image.adjustY = 100;
    m_profile.ref.sections.push_back(section);
    m_profile.config.printMode = bvslicer::ref;

    QString target = m_dir.filePath("cube.dqz");
    const int result =
        SliceMgr::instance()->slice({makeModel({"cube"})}, m_profile, m_small, m_normal, target, nullptr, nullptr);
    ASSERT_EQ(result, 0) << SliceMgr::instance()->errorString().toStdString();

    const QByteArray out = readAll(target);
    ASSERT_GT(out.size(), 348);
    EXPECT_EQ(out.left(8), QByteArray("dqz2.0.0"));
    EXPECT_GE(le<quint32>(out, 16), 90u);
    // The 8 bytes at 288 hold the position of the first PNG, which is checked by its signature at
    // 348.
    EXPECT_EQ(le<quint64>(out, 288), 348u);
    EXPECT_EQ(out.mid(348, 8), QByteArray("\x89PNG\r\n\x1a\n", 8));
    const quint64 infoAt = le<quint64>(out, 312);
    const quint32 infoSize = le<quint32>(out, 320);
    // An offset past the end would give an empty slice and so an empty object, and the name checks
    // below would fail.
    const QJsonObject info = QJsonDocument::fromJson(out.mid(static_cast<int>(infoAt), infoSize)).object();
    EXPECT_EQ(info.value("taskName").toString(), "Cube job");
    EXPECT_EQ(info.value("materialName").toString(), QString::fromUtf8("Grey Résine"));
    expectNoWorkFiles();
}

} // namespace
