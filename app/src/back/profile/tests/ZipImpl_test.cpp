/*
 * Tests packing and unpacking of zip archives against independent tools and against archives built
 * by hand. Archives written here are read with unzip and zipinfo, and archives from zip or from
 * plain minizip calls are unpacked here, so both directions are checked on their own. The tests
 * cover entry names, passwords, entry names that point outside the target folder, entries larger
 * than a buffer and writes that fail. Packing and unpacking report by return value, but unpacking
 * a whole archive can return 0 although an entry was not extracted.
 */
#include "ZipImpl.h"

#include "support/ProfileTestFiles.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QCoreApplication>
#include <QTemporaryDir>

#include <unzip.h>
#include <zip.h>

#include <string>
#include <vector>

namespace {

std::string s(const QString& q) { return q.toLocal8Bit().toStdString(); }

QStringList listing(const QString& zipPath)
{
    // Names come one per line in archive order, so comparisons with this list also check the order
    // of the entries.
    const ToolRun r = runTool("unzip", {"-Z1", zipPath});
    return QString::fromLocal8Bit(r.out).split('\n', Qt::SkipEmptyParts);
}

// An archive whose entries carry the given names, written with minizip
// directly, as a foreign tool could write them.
void writeRawArchive(const QString& path, const std::vector<std::pair<std::string, QByteArray>>& entries)
{
    zipFile zf = zipOpen(s(path).c_str(), APPEND_STATUS_CREATE);
    // A fatal assertion leaves only this helper, not the calling test, which goes on to its next
    // step.
    ASSERT_NE(zf, nullptr);
    for (const auto& e : entries) {
        zip_fileinfo info {};
        ASSERT_EQ(zipOpenNewFileInZip(zf, e.first.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                      Z_DEFAULT_COMPRESSION),
                  ZIP_OK);
        zipWriteInFileInZip(zf, e.second.constData(), unsigned(e.second.size()));
        zipCloseFileInZip(zf);
    }
    zipClose(zf, nullptr);
}

class Zip : public ::testing::Test {
protected:
    QString path(const QString& rel) const { return m_dir.filePath(rel); }
    QTemporaryDir m_dir;
    ZipImpl m_zip;
};

} // namespace

TEST_F(Zip, EntryNames)
{
    ASSERT_TRUE(writeFile(path("t/x/default-dlp.cfg"), "cfg"));
    ASSERT_TRUE(writeFile(path("t/pkg/a.json"), "{}"));
    ASSERT_TRUE(writeFile(path("t/pkg/sub/b.cfg"), "b"));
    ASSERT_TRUE(writeFile(path("t/pkg/.hidden"), "h"));
    // Neither this link nor the hidden file appears in the listings expected below: packing a
    // folder leaves both out.
    ASSERT_TRUE(QFile::link(path("t/pkg/a.json"), path("t/pkg/link.json")));
    ASSERT_TRUE(QDir().mkpath(path("t/empty")));

    ASSERT_EQ(m_zip.compress(s(path("t/x/default-dlp.cfg")), s(path("one.zip")), ""), 0);
    EXPECT_EQ(listing(path("one.zip")), QStringList{"default-dlp.cfg"});

    // Entries start with the name of the packed folder itself, and a slash at the end of the
    // source path must not change that.
    for (const QString& src : {path("t/pkg"), path("t/pkg/")}) {
        ASSERT_EQ(m_zip.compress(s(src), s(path("pkg.zip")), ""), 0);
        EXPECT_EQ(listing(path("pkg.zip")), (QStringList{"pkg/a.json", "pkg/sub/b.cfg"}));
    }
    ASSERT_EQ(m_zip.compress(s(path("t/empty")), s(path("empty.zip")), ""), 0);
    // An empty folder gets an entry of its own ending in a slash; without it the folder would be
    // lost on unpacking.
    EXPECT_EQ(listing(path("empty.zip")), QStringList{"empty/"});

    const std::vector<std::string> list = {s(path("t/pkg/sub/b.cfg")), s(path("t/x/default-dlp.cfg")),
                                           s(path("t/pkg/a.json"))};
    ASSERT_EQ(m_zip.compress(list, s(path("list.zip")), ""), 0);
    // Files from a list are stored under their bare names in the order given, not sorted.
    EXPECT_EQ(listing(path("list.zip")), (QStringList{"b.cfg", "default-dlp.cfg", "a.json"}));

    const std::vector<std::string> missing = {s(path("t/pkg/a.json")), s(path("t/nothing")), s(path("t/pkg/sub/b.cfg"))};
    // Packing stops at the first path that does not exist. The entry written before it stays in a
    // readable archive, and the file after it is not added.
    EXPECT_EQ(m_zip.compress(missing, s(path("missing.zip")), ""), -1);
    EXPECT_EQ(listing(path("missing.zip")), QStringList{"a.json"});
    EXPECT_EQ(m_zip.compress("", s(path("x.zip")), ""), -1);
}

TEST_F(Zip, PasswordsAgainstUnzip)
{
    ASSERT_TRUE(writeFile(path("t/pkg/a.json"), QByteArray(5000, 'a')));
    ASSERT_TRUE(QDir().mkpath(path("t/pkg/hollow")));
    ASSERT_EQ(m_zip.compress(s(path("t/pkg")), s(path("p.zip")), "pw-1"), 0);

    // unzip opens the file entry with the password and the folder entry without.
    const ToolRun ok = runTool("unzip", {"-P", "pw-1", "-p", path("p.zip"), "pkg/a.json"});
    EXPECT_EQ(ok.out, QByteArray(5000, 'a'));
    // zipinfo marks encrypted entries with an upper-case text/binary letter.
    const QString info = QString::fromLocal8Bit(runTool("zipinfo", {path("p.zip")}).out);
    // The upper-case B shows that the file is encrypted; the lower-case b below shows that the
    // folder entry is not.
    EXPECT_TRUE(info.contains(QRegularExpression(" B- defN .* pkg/a.json"))) << info.toStdString();
    EXPECT_TRUE(info.contains(QRegularExpression(" b- .* pkg/hollow/"))) << info.toStdString();
    ASSERT_TRUE(QDir().mkpath(path("out")));
    ASSERT_EQ(m_zip.uncompress(s(path("p.zip")), s(path("out")), "pw-1"), 0);
    EXPECT_EQ(readFile(path("out/pkg/a.json")), QByteArray(5000, 'a'));
    EXPECT_TRUE(QFileInfo(path("out/pkg/hollow")).isDir());

    // Another password: the result is still 0 and none of the content is written.
    ASSERT_TRUE(QDir().mkpath(path("wrong")));
    // The return value does not reveal a wrong password, so a caller has to look at the unpacked
    // files, which exist but are empty.
    EXPECT_EQ(m_zip.uncompress(s(path("p.zip")), s(path("wrong")), "other"), 0);
    EXPECT_TRUE(QFileInfo::exists(path("wrong/pkg/a.json")));
    EXPECT_EQ(QFileInfo(path("wrong/pkg/a.json")).size(), 0);

    // An archive made by zip -P unpacks.
    ASSERT_TRUE(writeFile(path("z/in.txt"), "from zip"));
    ASSERT_EQ(runTool("zip", {"-q", "-P", "pw-2", "../theirs.zip", "in.txt"}, {}, path("z")).exitCode, 0);
    ASSERT_TRUE(QDir().mkpath(path("theirs")));
    ASSERT_EQ(m_zip.uncompress(s(path("theirs.zip")), s(path("theirs")), "pw-2"), 0);
    EXPECT_EQ(readFile(path("theirs/in.txt")), "from zip");
}

TEST_F(Zip, UnpackingStaysInsideTheFolder)
{
    // The process id keeps test runs at the same time from sharing this name in the root folder.
    // Removing the file first keeps an old one from failing the test.
    const QString outside = QString("/bv-zip-escape-%1.txt").arg(QCoreApplication::applicationPid());
    QFile::remove(outside);
    // The second member is where the entry would land if its name were followed from dest. For
    // example, dest/a/../../z2.txt is z2.txt one level above dest. The third name climbs out only
    // where a backslash counts as a separator, and the last is an absolute path.
    struct Case {
        std::string name;
        QString escaped;
    } cases[] = {
        {"../z.txt", path("z.txt")},
        {"a/../../z2.txt", path("z2.txt")},
        {"..\\z3.txt", path("z3.txt")},
        {outside.toStdString(), outside},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(QDir().mkpath(path("dest")));
        writeRawArchive(path("hostile.zip"), {{c.name, "evil"}});
        // Unpacking the whole archive passes over the bad entry and still returns 0; the checks on
        // the disk show that nothing was written.
        EXPECT_EQ(m_zip.uncompress(s(path("hostile.zip")), s(path("dest")), ""), 0) << c.name;
        EXPECT_FALSE(QFileInfo::exists(c.escaped)) << c.name;
        EXPECT_TRUE(QDir(path("dest")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty()) << c.name;

        unzFile unz = unzOpen(s(path("hostile.zip")).c_str());
        ASSERT_NE(unz, nullptr);
        // After unzOpen the first entry is the current one, so this call handles the bad entry
        // alone and its result reports the refusal.
        EXPECT_EQ(m_zip.uncompressFile(unz, s(path("dest")), ""), -1) << c.name;
        unzClose(unz);
    }

    // A nested entry without folder entries creates its folders.
    writeRawArchive(path("nested.zip"), {{"x/y/z.txt", "deep"}, {"x/..y/ok.txt", "dots in a name"}});
    ASSERT_EQ(m_zip.uncompress(s(path("nested.zip")), s(path("dest")), ""), 0);
    EXPECT_EQ(readFile(path("dest/x/y/z.txt")), "deep");
    EXPECT_EQ(readFile(path("dest/x/..y/ok.txt")), "dots in a name");

    // The target folder must exist beforehand; it is not created.
    EXPECT_EQ(m_zip.uncompress(s(path("nested.zip")), s(path("no-such-folder")), ""), -1);
    EXPECT_FALSE(QFileInfo::exists(path("no-such-folder")));
}

// Entries far larger than one buffer, compressible and not, with and
// without a password.
TEST_F(Zip, LargeEntriesRoundTrip)
{
    QByteArray text, noise;
    // The numbers repeat every 977 steps, which makes this text easy to compress.
    for (int i = 0; i < 40000; ++i)
        text += QByteArray::number(i % 977) + ",";
    quint32 x = 12345;
    for (int i = 0; i < 300000; ++i) {
        // The fixed start value gives the same bytes in every run. The product wraps at 32 bits,
        // and the top byte is taken because the low bits of such a generator repeat after short
        // periods.
        x = x * 1664525u + 1013904223u;
        noise += char(x >> 24);
    }
    ASSERT_TRUE(writeFile(path("big/text.csv"), text));
    ASSERT_TRUE(writeFile(path("big/noise.bin"), noise));
    for (const char* password : {"", "pw"}) {
        ASSERT_EQ(m_zip.compress(s(path("big")), s(path("big.zip")), password), 0);
        // The password is part of the folder name, so the second round cannot pass on files from
        // the first.
        const QString out = path(QString("big-out-") + password);
        ASSERT_TRUE(QDir().mkpath(out));
        ASSERT_EQ(m_zip.uncompress(s(path("big.zip")), s(out), password), 0);
        EXPECT_EQ(readFile(out + "/big/text.csv"), text) << password;
        EXPECT_EQ(readFile(out + "/big/noise.bin"), noise) << password;
        // The -t option makes unzip decompress each entry and compare its checksum, independently
        // of our own unpacking.
        EXPECT_EQ(runTool("unzip", {"-P", password, "-t", path("big.zip")}).exitCode, 0) << password;
    }
}

// Writes that fail (here: a full device) are reported, never taken for success.
TEST_F(Zip, FailedWritesAreReported)
{
    ASSERT_TRUE(writeFile(path("t/a.json"), QByteArray(70000, 'x')));
    for (const char* password : {"", "pw"}) {
        // Opening /dev/full succeeds and writing to it fails. These 70000 equal bytes shrink to
        // very little, so buffered output may fail only when it is flushed or closed, and that
        // result must count too.
        EXPECT_EQ(m_zip.compress(s(path("t/a.json")), "/dev/full", password), -1) << password;

        ASSERT_EQ(m_zip.compress(s(path("t/a.json")), s(path("a.zip")), password), 0);
        const QString dest = path(QString("dest-") + password);
        ASSERT_TRUE(QDir().mkpath(dest));
        // The link bears the name of the entry, so unpacking into dest writes to the full device.
        ASSERT_TRUE(QFile::link("/dev/full", dest + "/a.json"));
        unzFile unz = unzOpen(s(path("a.zip")).c_str());
        ASSERT_NE(unz, nullptr);
        EXPECT_EQ(m_zip.uncompressFile(unz, s(dest), password), -1) << password;
        unzClose(unz);
    }
}

TEST_F(Zip, FileSteps)
{
    // The result is 1 for a folder, 2 for a file and 0 for a path that does not exist.
    EXPECT_EQ(m_zip.getFileType(s(m_dir.path())), 1);
    ASSERT_TRUE(writeFile(path("f"), "123456789"));
    EXPECT_EQ(m_zip.getFileType(s(path("f"))), 2);
    EXPECT_EQ(m_zip.getFileType(s(path("none"))), 0);

    // The buffer is smaller than the 9 bytes of the file, so the checksum has to be carried over
    // several reads. The initial 7 must not enter the result.
    unsigned char buf[4];
    unsigned long crc = 7;
    ASSERT_EQ(m_zip.getFileCrc(s(path("f")), buf, sizeof buf, crc), 0);
    EXPECT_EQ(crc, 0xCBF43926ul);  // the CRC-32 check value of "123456789"
    unsigned long unchanged = 7;
    EXPECT_EQ(m_zip.getFileCrc(s(path("none")), buf, sizeof buf, unchanged), -1);
    EXPECT_EQ(unchanged, 7ul);

    std::vector<std::string> names = {"keep"};
    EXPECT_EQ(m_zip.readDir(s(path("f")), names), -1);
    EXPECT_EQ(names.size(), 1u);

    EXPECT_EQ(m_zip.mkdir(s(path("a/b/c"))), 0);
    // A path that already exists counts as success, even when it is a file; a folder below that
    // file cannot be made and gives 1.
    EXPECT_EQ(m_zip.mkdir(s(path("f"))), 0);
    EXPECT_EQ(m_zip.mkdir(s(path("f/sub"))), 1);

    // Both kinds of slash separate, and the last one of either kind splits the path from the name.
    EXPECT_EQ(m_zip.getFilePath("a/b\\c.txt"), "a/b");
    EXPECT_EQ(m_zip.getFileName("a/b\\c.txt"), "c.txt");
    EXPECT_EQ(m_zip.getFileName("plain"), "./");
}
