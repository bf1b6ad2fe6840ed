/*
 * Decrypts and unpacks a material package by running command-line tools and collects the entries
 * in memory. readPackage strips the outer envelope, trims the result to the bare archive, lists
 * it, then extracts entry by entry, opening the inner envelope of everything but info.json.
 * Helpers signal failure by an empty array or a code of -1.
 */
#include "PackageReader.h"

#include "BuiltInSecrets.h"
#include "Utils.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

namespace {

struct Run {
    int code = -1;
    QByteArray out;
};

Run run(const QString &program, const QStringList &args, const QByteArray &input = QByteArray(),
        const QString &workDir = QString())
{
    QProcess p;
    if (!workDir.isEmpty())
        p.setWorkingDirectory(workDir);
    p.start(program, args);
    Run r;
    if (!p.waitForStarted(10000))
        return r;
    p.write(input);
    // Closing the channel marks the end of the input, which openssl reads until it ends.
    p.closeWriteChannel();
    if (!p.waitForFinished(20000)) {
        // After the kill it waits once more, since a QProcess should not be destroyed while its
        // program still runs.
        p.kill();
        p.waitForFinished();
        return r;
    }
    r.code = p.exitCode();
    r.out = p.readAllStandardOutput();
    return r;
}

QString envelopeKey()
{
    // An MD5 digest has 16 bytes, so the text is 32 hex digits, the length -K takes for a 128-bit
    // key.
    return QString::fromLatin1(
        QCryptographicHash::hash(Utils::m_encryptPwd.toUtf8(), QCryptographicHash::Md5).toHex());
}

// An envelope file: 4 bytes, the base64 of AES-128-ECB blocks, 4 bytes.
QByteArray openEnvelope(const QByteArray &file)
{
    if (file.size() < 8)
        return QByteArray();
    const QByteArray cipher = QByteArray::fromBase64(file.mid(4, file.size() - 8));
    QByteArray plain =
        run("openssl", {"enc", "-d", "-aes-128-ecb", "-nopad", "-K", envelopeKey()}, cipher).out;
    // Because of -nopad openssl leaves the block fill in its output; trailing zero bytes are taken
    // off here.
    while (!plain.isEmpty() && plain.endsWith('\0'))
        plain.chop(1);
    return plain;
}

QByteArray zipOf(const QByteArray &padded)
{
    // The search runs from the back because the end-of-central-directory record closes an archive.
    // It has 22 bytes plus a comment, so a record at offset 1000 without a comment gives 1022
    // bytes.
    const int eocd = padded.lastIndexOf(QByteArray("PK\x05\x06", 4));
    if (eocd < 0 || eocd + 22 > padded.size())
        return QByteArray();
    const int comment = uchar(padded[eocd + 20]) | (uchar(padded[eocd + 21]) << 8);
    return padded.left(eocd + 22 + comment);
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

bool writeText(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

PackageContents readPackage(const QString &path)
{
    PackageContents c;
    const QByteArray file = readAll(path);
    if (file.size() < 8)
        return c;
    const QByteArray cipher = QByteArray::fromBase64(file.mid(4, file.size() - 8));
    const QByteArray zip =
        zipOf(run("openssl", {"enc", "-d", "-aes-128-ecb", "-nopad", "-K", envelopeKey()}, cipher).out);
    QTemporaryDir dir;
    const QString zipPath = dir.filePath("p.zip");
    if (zip.isEmpty() || !writeText(zipPath, zip))
        return c;
    c.names = QString::fromLocal8Bit(run("unzip", {"-Z1", zipPath}).out).split('\n', Qt::SkipEmptyParts);
    const QString pwd = QString::fromStdString(BuiltInSecrets::packagePassword());
    for (const QString &name : c.names) {
        const Run entry = run("unzip", {"-P", pwd, "-p", zipPath, name});
        // One failed entry stops the reading with ok still false; entries read before it stay in
        // c.
        if (entry.code != 0)
            return c;
        if (name == QLatin1String("info.json")) {
            c.rawInfo = entry.out;
            c.plain[name] = entry.out;
        } else {
            c.plain[name] = openEnvelope(entry.out);
        }
    }
    c.ok = true;
    return c;
}
