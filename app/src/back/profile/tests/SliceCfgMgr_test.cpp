/*
 * Packs a configuration folder into one encrypted package, unpacks it again and checks what comes
 * out. The fixture fills a temporary folder with two encrypted files and a JSON record; the tests
 * export that folder, import the package into fresh folders and compare the files byte for byte.
 * Some tests put the command-line tools openssl, unzip and zip on the other side, so an error made
 * alike in both directions still shows. Other cases cover the wrong package flag, empty contents,
 * a lacking record, failed writes and the Base64 form.
 */
#include "SliceCfgMgr.h"

#include "BuiltInSecrets.h"
#include "Utils.h"
#include "support/ProfileTestFiles.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTemporaryFile>

namespace {

// The material type holds a non-ASCII letter, so comparing with this record also tests the text
// encoding.
SliceCfgInfo sampleInfo()
{
    SliceCfgInfo i;
    i.machine = "Lirra Ultra";
    i.id = 280;
    i.factory = "customResin";
    i.materialType = QString::fromUtf8("Grau-Ä");
    i.version = "1.0.0";
    i.svssVersion = "1.0.0";
    i.cfgName = "0.05";
    i.baseCfg = "default-dlp.cfg";
    i.extendCfg = "default-ref.json";
    return i;
}

class Packages : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A folder as the writing dialogs prepare it: two envelopes and the record.
        ASSERT_TRUE(QDir().mkpath(path("src")));
        // A fatal assertion in SetUp keeps the test body from running, so no test works on a
        // half-filled folder.
        ASSERT_TRUE(Utils::encryptFile(path("src/default-dlp.cfg"), QByteArray("[dlpBaseParam]\nbaseTime=2\n")));
        ASSERT_TRUE(Utils::encryptFile(path("src/default-ref.json"), QByteArray("{\"sections\": []}")));
        ASSERT_TRUE(m_mgr.saveInfoJson(path("src/info.json"), sampleInfo()));
    }
    QString path(const QString& rel) const { return m_dir.filePath(rel); }
    // A folder for each import keeps files left by one import from satisfying the checks of the
    // next.
    QString newFolder(const QString& rel)
    {
        QDir().mkpath(path(rel));
        return path(rel);
    }

    QTemporaryDir m_dir;
    SliceCfgMgr m_mgr;
};

} // namespace

TEST_F(Packages, ExportAndImportRoundTrip)
{
    for (bool flag : {false, true}) {
        ASSERT_TRUE(m_mgr.exportSliceCfg(path("m.svss"), path("src"), true, flag));
        const QString out = newFolder(flag ? "out-maker" : "out-own");
        SliceCfgInfo info;
        ASSERT_TRUE(m_mgr.importSliceCfg(path("m.svss"), out, info, flag));
        // The imported configuration files equal the source envelopes, so importing removes the
        // outer layers only and leaves these files encrypted.
        for (const char* name : {"default-dlp.cfg", "default-ref.json", "info.json"})
            EXPECT_EQ(readFile(out + "/" + name), readFile(path("src/") + name)) << name;
        EXPECT_TRUE(info == sampleInfo());

        // The other package flag's password gives no usable files.
        const QString wrong = newFolder(flag ? "wrong-maker" : "wrong-own");
        EXPECT_FALSE(m_mgr.importSliceCfg(path("m.svss"), wrong, !flag));
    }
}

// openssl -> unzip -> openssl, none of it our code, reads what we export.
TEST_F(Packages, IndependentPipelineReadsTheExport)
{
    ASSERT_TRUE(m_mgr.exportSliceCfg(path("m.svss"), path("src"), true, false));
    // The layers come off from the outside: first the envelope, then the zero padding behind the
    // archive, and only then can unzip read it.
    const QByteArray zip = trimZipPadding(opensslEcbDecrypt(envelopeCipher(readFile(path("m.svss")))));
    ASSERT_FALSE(zip.isEmpty());
    ASSERT_TRUE(writeFile(path("plain.zip"), zip));

    const ToolRun list = runTool("unzip", {"-Z1", path("plain.zip")});
    EXPECT_EQ(QString::fromLocal8Bit(list.out).split('\n', Qt::SkipEmptyParts),
              (QStringList{"default-dlp.cfg", "default-ref.json", "info.json"}));

    const QString pwd = QString::fromStdString(BuiltInSecrets::packagePassword());
    // The -p option writes the entry to standard output. What arrives is still an envelope and
    // needs a second decryption, whereas info.json below is parsed as it comes.
    const ToolRun cfg = runTool("unzip", {"-P", pwd, "-p", path("plain.zip"), "default-dlp.cfg"});
    ASSERT_EQ(cfg.exitCode, 0);
    // The text has 26 bytes and decrypts to 32, so six zero bytes of padding follow it.
    EXPECT_EQ(opensslEcbDecrypt(envelopeCipher(cfg.out)), QByteArray("[dlpBaseParam]\nbaseTime=2\n").leftJustified(32, '\0'));
    const ToolRun info = runTool("unzip", {"-P", pwd, "-p", path("plain.zip"), "info.json"});
    const QJsonObject o = QJsonDocument::fromJson(info.out).object();
    // The record keeps cfgName under the key "thickness" as a string, while id is stored as a
    // number.
    EXPECT_EQ(o.value("thickness").toString(), "0.05");
    EXPECT_EQ(o.value("id").toInt(), 280);
}

TEST_F(Packages, ForeignZipImportsAndEmptyFilesAreRefused)
{
    // This password belongs to packages imported with the flag set to true; packagePassword()
    // above goes with false.
    const QString pwd = QString::fromStdString(BuiltInSecrets::packagePassword2());
    // Running zip inside src gives the entries bare names without a folder, and "../" puts the
    // archive beside src.
    ASSERT_EQ(runTool("zip", {"-q", "-P", pwd, "../foreign.zip", "default-dlp.cfg", "default-ref.json", "info.json"},
                      {}, path("src"))
                  .exitCode,
              0);
    ASSERT_TRUE(Utils::encryptFile(path("foreign.svss"), path("foreign.zip")));
    SliceCfgInfo info;
    ASSERT_TRUE(m_mgr.importSliceCfg(path("foreign.svss"), newFolder("foreign"), info, true));
    EXPECT_EQ(info.materialType, sampleInfo().materialType);

    // An empty inner file makes the import fail.
    ASSERT_TRUE(writeFile(path("src/default-ref.json"), QByteArray()));
    // The export accepts the empty file; it is the import that refuses it.
    ASSERT_TRUE(m_mgr.exportSliceCfg(path("empty-file.svss"), path("src"), true, false));
    EXPECT_FALSE(m_mgr.importSliceCfg(path("empty-file.svss"), newFolder("e1"), false));

    // An envelope around an archive without entries unpacks to nothing.
    ASSERT_TRUE(writeFile(path("void.zip"), QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0')));
    ASSERT_TRUE(Utils::encryptFile(path("void.svss"), path("void.zip")));
    const QString v = newFolder("e2");
    EXPECT_FALSE(m_mgr.importSliceCfg(path("void.svss"), v, false));
    EXPECT_TRUE(QDir(v).isEmpty());

    EXPECT_FALSE(m_mgr.importSliceCfg(path("missing.svss"), newFolder("e3"), false));
}

TEST_F(Packages, InfoRecord)
{
    // Without info.json the record stays as the caller prepared it.
    QFile::remove(path("src/info.json"));
    ASSERT_TRUE(m_mgr.exportSliceCfg(path("m.svss"), path("src"), true, false));
    SliceCfgInfo prepared;
    prepared.machine = "kept";
    ASSERT_TRUE(m_mgr.importSliceCfg(path("m.svss"), newFolder("out"), prepared, false));
    EXPECT_EQ(prepared.machine, "kept");

    // The id is a string and the machine a number, so both have the wrong JSON type. Reading turns
    // them into 0 and an empty string instead of keeping the sample values already in r.
    ASSERT_TRUE(writeFile(path("i.json"), R"({"thickness": "0.1", "id": "280", "machine": 5})"));
    SliceCfgInfo r = sampleInfo();
    ASSERT_TRUE(m_mgr.readInfoJson(path("i.json"), r));
    EXPECT_TRUE(r.cfgName.isEmpty());
    EXPECT_EQ(r.id, 0);
    EXPECT_TRUE(r.machine.isEmpty());
    EXPECT_FALSE(m_mgr.readInfoJson(path("none.json"), r));

    // Failed writes are reported.
    EXPECT_FALSE(m_mgr.saveInfoJson(path("i.json/x"), sampleInfo()));
    EXPECT_FALSE(m_mgr.exportSliceCfg(path("i.json/m.svss"), path("src"), true, false));
}

TEST_F(Packages, Base64Frame)
{
    ASSERT_TRUE(writeFile(path("z.bin"), QByteArray("\x01\x02zip", 5)));
    ASSERT_TRUE(m_mgr.base64Zip(path("z.bin"), path("z.b64")));
    QTemporaryFile back;
    ASSERT_TRUE(m_mgr.unbase64Zip(path("z.b64"), back));
    EXPECT_EQ(readFile(back.fileName()), QByteArray("\x01\x02zip", 5));
    // One extra character after an otherwise good text is enough for a refusal.
    ASSERT_TRUE(writeFile(path("bad.b64"), readFile(path("z.b64")) + "x"));
    QTemporaryFile none;
    EXPECT_FALSE(m_mgr.unbase64Zip(path("bad.b64"), none));
}
