/*
 * Sets up the surroundings of the profile tests and supplies their input data. makerPackage seals
 * two sample files and an info record through SliceCfgMgr and hands back the finished bytes. The
 * envelope helpers form a chain: envelopeCipher decodes the middle of the file, opensslEcbDecrypt
 * runs the openssl program on it through runTool, and trimZipPadding cuts the plaintext down to
 * the archive.
 */
#include "ProfileTestFiles.h"

#include "SliceCfgMgr.h"
#include "Utils.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

void usePrivateHome()
{
    // Static, so the folder lasts until the program's statics are destroyed and a second call
    // reuses it.
    static QTemporaryDir root;
    QDir().mkpath(root.path() + "/home");
    QDir().mkpath(root.path() + "/tmp");
    qputenv("HOME", (root.path() + "/home").toLocal8Bit());
    qputenv("TMPDIR", (root.path() + "/tmp").toLocal8Bit());
    qunsetenv("XDG_RUNTIME_DIR"); // the program folder in TMPDIR, where the tests look
}

void ensureTestApp(bool widgets)
{
    // Qt keeps references to argc and argv for the application's whole life, so they must outlive
    // this call.
    static int argc = 1;
    static char name[] = "t";
    static char* argv[] = {name, nullptr};
    if (QCoreApplication::instance())
        return;
    if (widgets)
        new QApplication(argc, argv);
    else
        new QCoreApplication(argc, argv);
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

ToolRun runTool(const QString& program, const QStringList& args, const QByteArray& input, const QString& workDir)
{
    QProcess p;
    if (!workDir.isEmpty())
        p.setWorkingDirectory(workDir);
    p.start(program, args);
    // The exit code starts at -1, so a program that does not start or overruns its 20 seconds
    // returns -1 with empty output.
    ToolRun r;
    if (!p.waitForStarted(10000))
        return r;
    p.write(input);
    // Signals end of input; a tool that reads its input to the end would otherwise wait until the
    // time limit.
    p.closeWriteChannel();
    if (!p.waitForFinished(20000)) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    r.exitCode = p.exitCode();
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

QByteArray trimZipPadding(const QByteArray& padded)
{
    // The last signature counts, because the same four bytes may also occur in earlier data. The
    // record has 22 fixed bytes, with the comment length in little-endian order at offset 20: a
    // record at 300 without a comment keeps 322 bytes.
    const int eocd = padded.lastIndexOf(QByteArray("PK\x05\x06", 4));
    if (eocd < 0 || eocd + 22 > padded.size())
        return QByteArray();
    const int commentLength = uchar(padded[eocd + 20]) | (uchar(padded[eocd + 21]) << 8);
    return padded.left(eocd + 22 + commentLength);
}

QByteArray opensslEcbDecrypt(const QByteArray& cipher)
{
    // The hex text of an MD5 hash has 32 digits, the 16 bytes that a 128-bit key needs.
    const QByteArray key = QCryptographicHash::hash(Utils::m_encryptPwd.toUtf8(), QCryptographicHash::Md5).toHex();
    return runTool("openssl", {"enc", "-d", "-aes-128-ecb", "-nopad", "-K", QString::fromLatin1(key)}, cipher).out;
}

QByteArray envelopeCipher(const QByteArray& file)
{
    // Drops four bytes at each end: a 108-byte file leaves 100 Base64 characters.
    return file.size() < 8 ? QByteArray() : QByteArray::fromBase64(file.mid(4, file.size() - 8));
}

QByteArray makerPackage(const QString& work, const QString& name, int id, const QString& material,
                        const QString& samples)
{
    const QString src = work + "/src-" + name;
    QDir().mkpath(src);
    SliceCfgInfo i;
    i.machine = id == 271 ? "Lirra 6K" : "Lirra Ultra";
    i.id = id;
    i.factory = "Vendor";
    i.materialType = material;
    i.version = "1.0.0";
    i.svssVersion = "1.0.0";
    i.cfgName = "0.05";
    i.baseCfg = "default-dlp.cfg";
    i.extendCfg = "default-ref.json";
    SliceCfgMgr mgr;
    // A failed expectation is recorded but does not stop the function, so the later steps still
    // run.
    EXPECT_TRUE(Utils::encryptFile(src + "/default-dlp.cfg", readFile(samples + "/ring.cfg")));
    EXPECT_TRUE(Utils::encryptFile(src + "/default-ref.json", readFile(samples + "/ring.json")));
    EXPECT_TRUE(mgr.saveInfoJson(src + "/info.json", i));
    const QString out = work + "/" + name + ".svss";
    EXPECT_TRUE(mgr.exportSliceCfg(out, src, true, true));
    return readFile(out);
}
