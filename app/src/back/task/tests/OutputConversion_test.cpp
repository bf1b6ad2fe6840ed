// The output conversion (svgx container or byte copy) and the name-glyph
// files, read back with readers written from the byte layouts.

#include "engine/BVConverter.h"
#include "engine/BVEngine.h"
#include "support/TaskTestEnv.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Feeds small hand-made files to BVConverter and BVEngine and compares the results byte by byte.
// The target's suffix decides the conversion: svgx builds a header, two thumbnails and the SVG,
// while dqz gives an exact copy. The tests expect 0 for success and 2 when the input is absent or,
// for a container, empty. The glyph test walks its file as a stream, where each count read decides
// how much is read next.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    // The assertion leaves only this helper, so the caller goes on after a failure. The file is
    // flushed and closed when f goes out of scope, before a converter opens it.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

qint32 int32At(const QByteArray& b, int at)
{
    // Reads four bytes without a bounds check; the container test asserts at least 28 bytes before
    // its last read at 24.
    return qFromLittleEndian<qint32>(b.constData() + at);
}

void collect(int percent, void* list)
{
    // The pointer must be a std::vector<int>, the same one that was handed to the converter
    // together with this callback.
    static_cast<std::vector<int>*>(list)->push_back(percent);
}

class Conversion : public ::testing::Test {
protected:
    void SetUp() override
    {
        taskTestSetup();
        ASSERT_TRUE(m_dir.isValid());
        m_svg = m_dir.filePath("out.svg");
        writeBytes(m_svg, "<svg>layers</svg>");
    }
    QTemporaryDir m_dir;
    QString m_svg;
};

// Each offset is the previous one plus the bytes before it. For b.svgx, 28 + 100 puts the normal
// thumbnail at 128, and 128 + 200 puts the SVG at 328. A thumbnail without a path, without a file
// or without bytes adds nothing, so the next part moves up.
struct ContainerCase {
    const char* target;
    int smallBytes; // -1: no path; -2: path of a missing file
    int normalBytes;
    qint32 normalAt;
    qint32 svgAt;
};

TEST_F(Conversion, SvgxContainerHasHeaderThumbnailsAndSvg)
{
    // The upper-case suffix in c.SVGX must still choose the container.
    const ContainerCase cases[] = {
        {"a.svgx", -1, -1, 28, 28},
        {"b.svgx", 100, 200, 128, 328},
        {"c.SVGX", 0, 50, 28, 78},
        {"d.svgx", -2, 10, 28, 38},
    };
    for (const ContainerCase& c : cases) {
        auto thumb = [&](int bytes, char fill, const char* name) {
            if (bytes == -1)
                return QString();
            const QString path = m_dir.filePath(name);
            // The cases share the thumbnail names, so the file of an earlier case has to go first.
            // Otherwise d.svgx, which needs a missing small.bmp, would find the one written for
            // c.SVGX.
            QFile::remove(path);
            if (bytes >= 0)
                writeBytes(path, QByteArray(bytes, fill));
            return path;
        };
        const QString small = thumb(c.smallBytes, 's', "small.bmp");
        const QString normal = thumb(c.normalBytes, 'n', "normal.bmp");
        const QString target = m_dir.filePath(c.target);
        std::vector<int> percents;
        engine::BVConverter conv(nullptr, &collect, &percents, 99, 100);
        ASSERT_EQ(conv.convertGcode(target, m_svg, small, normal), 0) << c.target;

        const QByteArray out = readAll(target);
        ASSERT_GE(out.size(), 28) << c.target;
        EXPECT_EQ(out.left(16), QByteArray("DLP-II 1.1\n\0\0\0\0\0", 16)) << c.target;
        EXPECT_EQ(int32At(out, 16), 28) << c.target;
        EXPECT_EQ(int32At(out, 20), c.normalAt) << c.target;
        EXPECT_EQ(int32At(out, 24), c.svgAt) << c.target;
        // The fill letters tell the thumbnails apart; with equal offsets both sides are empty and
        // match.
        EXPECT_EQ(out.mid(28, c.normalAt - 28), QByteArray(c.normalAt - 28, 's')) << c.target;
        EXPECT_EQ(out.mid(c.normalAt, c.svgAt - c.normalAt), QByteArray(c.svgAt - c.normalAt, 'n')) << c.target;
        EXPECT_EQ(out.mid(c.svgAt), QByteArray("<svg>layers</svg>")) << c.target;
        // The converter reports exactly the two percentages given to its constructor, in that
        // order.
        EXPECT_EQ(percents, (std::vector<int>{99, 100})) << c.target;
        EXPECT_FALSE(QFile::exists(target + ".tmp")) << c.target;
    }
}

TEST_F(Conversion, OtherTargetsGetAnExactCopy)
{
    // Since 7 and 256 share no factor, the pattern runs through all 256 byte values, zero and line
    // ends included. A copy that stopped at a zero or translated line ends would differ.
    QByteArray package(10000, '\0');
    for (int i = 0; i < package.size(); ++i)
        package[i] = static_cast<char>(i * 7);
    const QString output = m_dir.filePath("out.dqz");
    writeBytes(output, package);
    engine::BVConverter conv(nullptr, nullptr, nullptr, 99, 100);
    ASSERT_EQ(conv.convertGcode(m_dir.filePath("job.dqz"), output, QString(), QString()), 0);
    EXPECT_EQ(readAll(m_dir.filePath("job.dqz")), package);
}

TEST_F(Conversion, FailuresLeaveNoHalfWrittenFile)
{
    engine::BVConverter conv(nullptr, nullptr, nullptr, 99, 100);
    // A package of the same name stays as it was when the conversion fails,
    // and is replaced whole when it succeeds.
    const QString existing = m_dir.filePath("old.svgx");
    writeBytes(existing, "old");
    // The failing run comes first, and the same converter then succeeds on the same target, so a
    // failure must not spoil the object either.
    EXPECT_EQ(conv.convertGcode(existing, m_dir.filePath("absent.svg"), QString(), QString()), 2);
    EXPECT_EQ(readAll(existing), QByteArray("old"));
    EXPECT_EQ(conv.convertGcode(existing, m_svg, QString(), QString()), 0);
    EXPECT_TRUE(readAll(existing).startsWith("DLP-II 1.1\n"));

    // A container without its SVG document is a failure, not a package.
    const QString missing = m_dir.filePath("none.svgx");
    EXPECT_EQ(conv.convertGcode(missing, m_dir.filePath("absent.svg"), QString(), QString()), 2);
    // An SVG that exists but has no bytes counts as a failure just like an absent one.
    writeBytes(m_dir.filePath("empty.svg"), QByteArray());
    EXPECT_EQ(conv.convertGcode(missing, m_dir.filePath("empty.svg"), QString(), QString()), 2);
    EXPECT_FALSE(QFile::exists(missing));

    const QString copy = m_dir.filePath("none.dqz");
    EXPECT_EQ(conv.convertGcode(copy, m_dir.filePath("absent.dqz"), QString(), QString()), 2);
    EXPECT_FALSE(QFile::exists(copy));
    // Nothing but the packages and the test's own inputs is left in the folder.
    for (const QString& name : QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden))
        EXPECT_FALSE(name.startsWith('.')) << name.toStdString();
}

TEST_F(Conversion, NameGlyphFileHoldsOneRecordPerCodeUnit)
{
    const QString path = m_dir.filePath("name.name");
    engine::BVEngine eng;
    eng.saveNamePoly(QStringLiteral("AbC"), path, bvslicer::config_raft_name_t());
    const QByteArray bytes = readAll(path);
    // The shortest possible file has 16 bytes of header, a 4-byte line height and a 4-byte count.
    ASSERT_GE(bytes.size(), 24);
    EXPECT_EQ(bytes.left(8), QByteArray("name1.0\0", 8));
    EXPECT_EQ(bytes.mid(8, 8), QByteArray(8, '\0'));

    QDataStream in(bytes.mid(16));
    // QDataStream reads big-endian numbers and 8-byte floating-point values by default, so both
    // settings are needed to read these 4-byte little-endian fields.
    in.setByteOrder(QDataStream::LittleEndian);
    in.setFloatingPointPrecision(QDataStream::SinglePrecision);
    float lineHeight = 0;
    qint32 count = 0;
    in >> lineHeight >> count;
    EXPECT_GT(lineHeight, 100.0f); // 256-pixel font
    EXPECT_EQ(lineHeight, std::floor(lineHeight));
    // The count drives the loop, so a wrong one must stop the test here.
    ASSERT_EQ(count, 3);
    for (int i = 0; i < count; ++i) {
        float advance = 0;
        qint32 contours = 0;
        in >> advance >> contours;
        EXPECT_GT(advance, 0.0f) << i;
        EXPECT_GE(contours, 1) << i;
        for (int c = 0; c < contours; ++c) {
            qint32 points = 0;
            in >> points;
            // Fewer than three points enclose no area. Stopping here also ends the walk when the
            // stream has run out and the count reads as 0.
            ASSERT_GT(points, 2) << i;
            // Starts below any real coordinate, so the first point replaces it. The largest y is
            // the glyph's lowest point, and the limit of 5 leaves room for round letters that dip
            // slightly under the baseline.
            float maxY = -1e9f;
            for (int p = 0; p < points; ++p) {
                float x = 0, y = 0;
                in >> x >> y;
                ASSERT_TRUE(std::isfinite(x) && std::isfinite(y));
                maxY = std::max(maxY, y);
            }
            // Capitals stand on the baseline, y grows downward.
            if (i != 1)
                EXPECT_LE(maxY, 5.0f) << i;
        }
    }
    // Together these two checks show that the file is neither too short nor longer than its counts
    // say.
    EXPECT_EQ(in.status(), QDataStream::Ok);
    EXPECT_TRUE(in.atEnd());
}

} // namespace
