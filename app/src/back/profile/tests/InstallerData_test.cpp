/*
 * Checks how SliceCfgMgr packs a folder tree into one installer data file, unpacks it again, and
 * handles password-protected archives of profiles. The record reader and writer here are separate
 * from the code under test, so a mistake made the same way in its writing and reading would still
 * show. Each test works in its own temporary folder, with the source, packed file and target below
 * it. The last test opens the installer data made by the build and follows it from the records
 * down to the decrypted settings.
 */
#include "SliceCfgMgr.h"

#include "BuiltInSecrets.h"
#include "Utils.h"
#include "support/ProfileTestFiles.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QSettings>
#include <QTemporaryDir>
#include <QtEndian>

#include <vector>

namespace {

// The name stays raw bytes, as stored in the file; callers convert it from UTF-8 where they need
// text.
struct Record {
    QByteArray name;
    QByteArray data;
};

// Reader written from the record layout: (int32 N, N name bytes, uint32 D,
// D data bytes)*, little-endian, nothing else.
bool parseRecords(const QByteArray& file, std::vector<Record>& out)
{
    int pos = 0;
    while (pos < file.size()) {
        if (file.size() - pos < 4)
            return false;
        const qint32 n = qFromLittleEndian<qint32>(file.constData() + pos);
        pos += 4;
        // The 4 bytes subtracted keep room for the data length that must follow the name. In a
        // file of 10 bytes with pos at 4, the longest name accepted is 2; the read of that length
        // below relies on this check.
        if (n < 0 || n > file.size() - pos - 4)
            return false;
        Record r;
        r.name = file.mid(pos, n);
        pos += n;
        const quint32 d = qFromLittleEndian<quint32>(file.constData() + pos);
        pos += 4;
        // Compared as unsigned numbers: pos is never beyond the end here, so the difference is not
        // negative, and a huge length is refused before it is cast to int.
        if (d > quint32(file.size() - pos))
            return false;
        r.data = file.mid(pos, int(d));
        pos += int(d);
        out.push_back(r);
    }
    return true;
}

// Builds one record, by default with true lengths. Passing a length writes a false one while the
// bytes stay as they are: record("a/b/c", "d", 1000) claims 1000 name bytes but holds 5. The
// default for the name is -2 rather than a test for negative values, so that another negative
// number such as -5 can be written into the field.
QByteArray record(const QByteArray& name, const QByteArray& data, qint32 nameLength = -2, qint64 dataLength = -1)
{
    QByteArray r(4, '\0');
    qToLittleEndian<qint32>(nameLength == -2 ? name.size() : nameLength, r.data());
    r += name;
    QByteArray d(4, '\0');
    qToLittleEndian<quint32>(quint32(dataLength < 0 ? data.size() : dataLength), d.data());
    return r + d + data;
}

// Every file below dir, relative path -> content.
QMap<QString, QByteArray> filesBelow(const QString& dir)
{
    QMap<QString, QByteArray> out;
    QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString p = it.next();
        out[QDir(dir).relativeFilePath(p)] = readFile(p);
    }
    return out;
}

class InstallerData : public ::testing::Test {
protected:
    QString path(const QString& rel) const { return m_dir.filePath(rel); }
    QTemporaryDir m_dir;
    SliceCfgMgr m_mgr;
};

} // namespace

TEST_F(InstallerData, WritesTwoLevelsDownInOrderAndReadsBackByteForByte)
{
    // The length is given because the data starts with a zero byte, which would otherwise end the
    // string at once. The line-end bytes would reveal any text conversion on the way.
    const QByteArray binary("\x00\x01\xff\r\n\x1a", 6);
    // QMap sorts by exact key, which puts "B-second" before "a-printer". The stored order is
    // therefore compared with a separate list below and not with the order of this map.
    const QMap<QString, QByteArray> stored{
        {"b-printer/pkg/Zeta.svss", "z"},
        {"b-printer/pkg/alpha", binary},
        {"B-second/Pkg2/info", "id=280\n"},
        {"a-printer/x/empty", ""},
        {QString::fromUtf8("a-printer/Ä/grün.svss"), "umlaut"},
    };
    for (auto it = stored.cbegin(); it != stored.cend(); ++it)
        ASSERT_TRUE(writeFile(path("src/" + it.key()), it.value()));
    // Not stored: other depths and hidden entries.
    ASSERT_TRUE(writeFile(path("src/top.txt"), "top"));
    // Only files exactly two folders below the source are stored. This one is a level too high,
    // and three.txt below is a level too deep.
    ASSERT_TRUE(writeFile(path("src/a-printer/level1.txt"), "one"));
    ASSERT_TRUE(writeFile(path("src/a-printer/x/deeper/three.txt"), "three"));
    ASSERT_TRUE(writeFile(path("src/a-printer/x/.hidden"), "h"));
    ASSERT_TRUE(writeFile(path("src/.hiddendir/p/f"), "h"));

    ASSERT_TRUE(writeFile(path("out.dat"), "old content is replaced"));
    ASSERT_TRUE(m_mgr.writeInsatllerData(path("src"), path("out.dat")));

    std::vector<Record> records;
    ASSERT_TRUE(parseRecords(readFile(path("out.dat")), records));
    QStringList names;
    for (const Record& r : records) {
        names << QString::fromUtf8(r.name);
        // For a name that is not in the map, value() gives empty data, so this check alone would
        // let an unexpected empty record pass; the comparison of the name list catches it.
        EXPECT_EQ(r.data, stored.value(QString::fromUtf8(r.name))) << r.name.constData();
    }
    // First level, second level and files each in name order ignoring case.
    EXPECT_EQ(names, (QStringList{"a-printer/x/empty", QString::fromUtf8("a-printer/Ä/grün.svss"),
                                  "b-printer/pkg/alpha", "b-printer/pkg/Zeta.svss", "B-second/Pkg2/info"}));

    ASSERT_TRUE(m_mgr.readInstallerData(path("out.dat"), path("back")));
    // Compares names and content together, so a lost file, an extra file or a changed byte each
    // fail here.
    EXPECT_EQ(filesBelow(path("back")), stored);
}

TEST_F(InstallerData, EmptyAndEdgeRecords)
{
    // An empty folder at the second level and a file at the first level both give no record. The
    // result is a file of zero bytes, which reads back successfully and creates no files.
    QDir().mkpath(path("src/a/only-one-level"));
    ASSERT_TRUE(writeFile(path("src/a/file"), "x"));
    ASSERT_TRUE(m_mgr.writeInsatllerData(path("src"), path("empty.dat")));
    EXPECT_TRUE(readFile(path("empty.dat")).isEmpty());
    EXPECT_TRUE(m_mgr.readInstallerData(path("empty.dat"), path("e")));
    EXPECT_TRUE(filesBelow(path("e")).isEmpty());

    // A record replaces a file of its name; a zero-length record is an empty file.
    ASSERT_TRUE(writeFile(path("r/a/b/c.svss"), "previous"));
    ASSERT_TRUE(writeFile(path("two.dat"), record("a/b/c.svss", "new") + record("a/b/none", "")));
    ASSERT_TRUE(m_mgr.readInstallerData(path("two.dat"), path("r")));
    EXPECT_EQ(readFile(path("r/a/b/c.svss")), QByteArray("new"));
    EXPECT_TRUE(QFileInfo(path("r/a/b/none")).isFile());
    EXPECT_EQ(QFileInfo(path("r/a/b/none")).size(), 0);

    // Name length 0 targets the folder itself.
    ASSERT_TRUE(writeFile(path("noname.dat"), record("", "data")));
    EXPECT_FALSE(m_mgr.readInstallerData(path("noname.dat"), path("n")));

    // A packed file that does not exist, and an output file whose folder does not exist, are both
    // reported through the return value.
    EXPECT_FALSE(m_mgr.readInstallerData(path("missing.dat"), path("m")));
    EXPECT_FALSE(m_mgr.writeInsatllerData(path("src"), path("no/such/folder/out.dat")));
}

TEST_F(InstallerData, HostileRecordsWriteNothingOutsideTheTarget)
{
    QDir().mkpath(path("outside"));
    // Two links lead to the outside folder; the one inside the target lets a name without any ".."
    // point out of it.
    ASSERT_TRUE(QFile::link(path("outside"), path("linked")));
    QDir().mkpath(path("t/a"));
    ASSERT_TRUE(QFile::link(path("outside"), path("t/a/link")));
    const struct {
        const char* what;
        QByteArray file;
    } cases[] = {
        {"parent component", record("a/../../outside/x", "evil")},
        {"parent in backslash form", record("a\\..\\..\\outside\\x", "evil")},
        {"absolute name", record(path("outside/x").toUtf8(), "evil")},
        {"through a link inside the target", record("a/link/x", "evil")},
        {"negative name length", record("a/b/c", "d", -5)},
        {"name past the end", record("a/b/c", "d", 1000)},
        {"data past the end", record("a/b/c", "d", -2, 1000)},
        {"cut in the length field", QByteArray("\x05\x00", 2)},
        {"control character", record("a/b\n/c", "d")},
    };
    for (const auto& c : cases) {
        // A valid record goes first, so the reader is already writing when it meets the bad one.
        // The call must return false, yet the good file stays: records are not rolled back.
        ASSERT_TRUE(writeFile(path("hostile.dat"), record("a/b/good", "ok") + c.file));
        EXPECT_FALSE(m_mgr.readInstallerData(path("hostile.dat"), path("t"))) << c.what;
        EXPECT_TRUE(QDir(path("outside")).isEmpty()) << c.what;
        EXPECT_EQ(readFile(path("t/a/b/good")), QByteArray("ok")) << c.what; // records before stay
    }
    EXPECT_FALSE(QFileInfo::exists(m_dir.filePath("x")));
}

TEST_F(InstallerData, LocalProfileArchiveOpensWithTheLocalPasswordOnly)
{
    QDir().mkpath(path("src"));
    // The settings go into the archive already encrypted, while info.json is plain text. After
    // unpacking, both are compared as stored, so the archive must not alter either of them.
    ASSERT_TRUE(Utils::encryptFile(path("src/default-dlp.cfg"), QByteArray("layerHeight = 0.05\n")));
    ASSERT_TRUE(writeFile(path("src/info.json"), "{\"id\": 280}"));
    ASSERT_TRUE(m_mgr.compressLocalProfile(path("local.svss"), path("src")));

    QDir().mkpath(path("out"));
    ASSERT_TRUE(m_mgr.uncompressLocalProfile(path("local.svss"), path("out")));
    EXPECT_EQ(readFile(path("out/info.json")), readFile(path("src/info.json")));
    EXPECT_EQ(readFile(path("out/default-dlp.cfg")), readFile(path("src/default-dlp.cfg")));

    // Neither package password opens it; the independent unzip needs the local one.
    for (bool flag : {false, true}) {
        // Each attempt gets an empty folder of its own, so that neither depends on what the other
        // left.
        const QString d = path(flag ? "p2" : "p1");
        QDir().mkpath(d);
        EXPECT_FALSE(m_mgr.importSliceCfg(path("local.svss"), d, flag));
    }
    // Peels the outer encryption off with the openssl helper and cuts the padding behind the zip,
    // so that the unzip tool can read the archive without help from the code under test.
    const QByteArray zip = trimZipPadding(opensslEcbDecrypt(envelopeCipher(readFile(path("local.svss")))));
    ASSERT_TRUE(writeFile(path("plain.zip"), zip));
    const QString pwd = QString::fromStdString(BuiltInSecrets::localProfilePassword());
    const ToolRun info = runTool("unzip", {"-P", pwd, "-p", path("plain.zip"), "info.json"});
    EXPECT_EQ(info.exitCode, 0);
    EXPECT_EQ(info.out, readFile(path("src/info.json")));

    // A package made with a package password does not open as a local archive.
    ASSERT_TRUE(m_mgr.exportSliceCfg(path("pkg.svss"), path("src"), true, true));
    QDir().mkpath(path("p3"));
    EXPECT_FALSE(m_mgr.uncompressLocalProfile(path("pkg.svss"), path("p3")));
    EXPECT_FALSE(m_mgr.uncompressLocalProfile(path("missing.svss"), path("p3")));
}

// The installer data the build writes from the project's sample material.
TEST_F(InstallerData, ShippedInstallerDataHoldsOneMakerPackagePerPrinter)
{
    std::vector<Record> records;
    // The independent reader goes first: if the file itself is malformed, the test ends here,
    // before the application's reader is tried.
    ASSERT_TRUE(parseRecords(readFile(APPPROFILE_INSTALLER_DATA), records));
    ASSERT_FALSE(records.empty());
    ASSERT_TRUE(m_mgr.readInstallerData(APPPROFILE_INSTALLER_DATA, path("dat")));

    const QStringList printers = QDir(path("dat")).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    EXPECT_EQ(printers, (QStringList{"Lirra 6K", "Lirra Ultra"}));
    const QByteArray cfg = readFile(APPPROFILE_SAMPLES "/ring.cfg");
    const QByteArray ref = readFile(APPPROFILE_SAMPLES "/ring.json");
    for (const QString& printer : printers) {
        const QDir p(path("dat/" + printer));
        const QStringList packages = p.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        ASSERT_EQ(packages.size(), 1) << qPrintable(printer);
        const QString folder = p.filePath(packages.first());
        QSettings info(folder + "/info", QSettings::IniFormat);
        info.setIniCodec("UTF-8");
        // toInt() gives 0 for a missing or unreadable id, which matches neither of the expected
        // printer ids.
        const int pid = info.value("id").toInt();
        EXPECT_EQ(pid, printer == "Lirra 6K" ? 271 : 280);
        EXPECT_EQ(info.value("machine").toString(), printer);
        EXPECT_EQ(info.value("type").toString(), "material");
        // The folder name has to agree with the fields of the info file inside it, in the order
        // id, factory, material, version, thickness.
        EXPECT_EQ(packages.first(), QString("%1_material_%2_%3_%4_%5")
                                        .arg(pid)
                                        .arg(info.value("factory").toString(), info.value("material").toString(),
                                             info.value("version").toString(), info.value("thickness").toString()));

        const QString package = folder + "/" + info.value("name").toString();
        ASSERT_TRUE(QFileInfo(package).isFile());
        const QString out = path("unpacked-" + QString::number(pid));
        QDir().mkpath(out);
        // The same package must fail with the flag false and open with it true, so the flag
        // decides whether the package can be opened at all.
        EXPECT_FALSE(m_mgr.importSliceCfg(package, out, false));
        SliceCfgInfo packed;
        ASSERT_TRUE(m_mgr.importSliceCfg(package, out, packed, true));
        EXPECT_EQ(packed.id, pid);
        QByteArray plain;
        // The unpacked settings are still encrypted, so they are decrypted before being compared
        // with the plain sample files.
        ASSERT_TRUE(Utils::decryptFileToBytes(plain, out + "/default-dlp.cfg", false));
        EXPECT_EQ(plain, cfg);
        ASSERT_TRUE(Utils::decryptFileToBytes(plain, out + "/default-ref.json", false));
        EXPECT_EQ(plain, ref);
    }
}
