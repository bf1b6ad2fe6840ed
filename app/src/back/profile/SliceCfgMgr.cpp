/*
 * Packs settings files into encrypted packages and unpacks them again. Export zips the sources
 * into a temporary file with the password the flag selects, then encrypts that zip into the
 * package; import decrypts to a temporary file, unzips it with the selected password and checks
 * the extracted tree. The flag given at import therefore has to match the one used at export.
 * Separate helpers convert the info.json record to and from SliceCfgInfo and wrap a file as Base64
 * text between two length fields.
 */
#include "SliceCfgMgr.h"

#include "BuiltInSecrets.h"
#include "Utils.h"
#include "ZipImpl.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryFile>
#include <QtEndian>

#include <vector>

namespace {

// Four bytes, least significant first on every host, so files can move between machines: 260
// becomes 04 01 00 00.
QByteArray lengthField(qint32 length)
{
    QByteArray field(4, '\0');
    qToLittleEndian<qint32>(length, field.data());
    return field;
}

} // namespace

SliceCfgMgr::SliceCfgMgr()
    : m_packagePwd(BuiltInSecrets::packagePassword())
    , m_packagePwd2(BuiltInSecrets::packagePassword2())
    , m_localProfilePwd(BuiltInSecrets::localProfilePassword())
{
}

bool SliceCfgMgr::exportSliceCfg(const QString& pkgPath, const QString& src, bool srcIsFolder, bool flag)
{
    if (!srcIsFolder)
        return compressSliceCfg(pkgPath, src, flag);
    return compressSliceCfg(pkgPath, folderEntries(src), flag);
}

QStringList SliceCfgMgr::folderEntries(const QString& dir) const
{
    // Direct children only: a subfolder is listed as one entry and not descended into here.
    // Sorting by name without regard to case gives the archive a repeatable order of sources.
    const QFileInfoList entries = QDir(dir).entryInfoList(QDir::Files | QDir::Dirs | QDir::NoSymLinks
                                                              | QDir::NoDotAndDotDot,
                                                          QDir::Name | QDir::IgnoreCase);
    QStringList files;
    for (const QFileInfo& e : entries)
        files << e.absoluteFilePath();
    return files;
}

bool SliceCfgMgr::compressSliceCfg(const QString& pkgPath, const QStringList& files, bool flag)
{
    std::vector<std::string> sources;
    for (const QString& f : files)
        sources.push_back(f.toLocal8Bit().toStdString());
    QTemporaryFile zip;
    // open() creates the file and gives it its name; before that fileName() is empty. The
    // destructor deletes the zip on every return path, so the intermediate archive does not
    // outlive the call.
    if (!zip.open())
        return false;
    if (ZipImpl().compress(sources, zip.fileName().toLocal8Bit().toStdString(), password(flag)) != 0)
        return false;
    return Utils::encryptFile(pkgPath, zip.fileName());
}

bool SliceCfgMgr::compressSliceCfg(const QString& pkgPath, const QString& file, bool flag)
{
    QTemporaryFile zip;
    if (!zip.open())
        return false;
    if (ZipImpl().compress(file.toLocal8Bit().toStdString(), zip.fileName().toLocal8Bit().toStdString(),
                           password(flag))
        != 0)
        return false;
    return Utils::encryptFile(pkgPath, zip.fileName());
}

bool SliceCfgMgr::importSliceCfg(const QString& pkgPath, const QString& destDir, bool flag)
{
    QTemporaryFile zip;
    if (!Utils::decryptFileToTemp(zip, pkgPath, true))
        return false;
    if (ZipImpl().uncompress(zip.fileName().toLocal8Bit().toStdString(), destDir.toLocal8Bit().toStdString(),
                             password(flag))
        != 0)
        return false;
    // The check covers the whole of destDir, not just what was extracted, so an empty file that
    // was there before also fails the import. After a failure the extracted files stay where they
    // are.
    return verifyUncompress(destDir);
}

bool SliceCfgMgr::importSliceCfg(const QString& pkgPath, const QString& destDir, SliceCfgInfo& info, bool flag)
{
    if (!importSliceCfg(pkgPath, destDir, flag))
        return false;
    QDirIterator it(destDir, QDir::Files | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (path.contains(QLatin1String("info.json")))
            readInfoJson(path, info);
    }
    // The result of readInfoJson is not part of the outcome: a package without an info.json that
    // can be opened still counts as imported, and info then keeps the values the caller passed in.
    return true;
}

bool SliceCfgMgr::verifyUncompress(const QString& dir)
{
    // The iterator below would find nothing to object to in an empty folder, so that case is
    // refused here. After that, one file of zero bytes at any depth fails the check, while a tree
    // holding only folders passes.
    if (QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty())
        return false;
    QDirIterator it(dir, QDir::Files | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        if (it.fileInfo().size() == 0)
            return false;
    }
    return true;
}

bool SliceCfgMgr::readInfoJson(const QString& path, SliceCfgInfo& info)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    // Text that does not parse yields an empty object, so every field is reset to an empty string
    // or 0 and the function still returns true. The result says only that the file could be
    // opened.
    const QJsonObject o = QJsonDocument::fromJson(file.readAll()).object();
    info.machine = o.value("machine").toString();
    info.id = o.value("id").toInt();
    info.factory = o.value("factory").toString();
    info.materialType = o.value("materialType").toString();
    info.version = o.value("version").toString();
    info.svssVersion = o.value("svssVersion").toString();
    info.cfgName = o.value("cfgName").toString();
    info.baseCfg = o.value("baseCfg").toString();
    info.extendCfg = o.value("extendCfg").toString();
    return true;
}

bool SliceCfgMgr::saveInfoJson(const QString& path, const SliceCfgInfo& info)
{
    QJsonObject o;
    o.insert("version", info.version);
    o.insert("svssVersion", info.svssVersion);
    o.insert("machine", info.machine);
    o.insert("id", info.id);
    o.insert("factory", info.factory);
    // The configuration name is written under two keys; readInfoJson takes it back from "cfgName"
    // alone.
    o.insert("thickness", info.cfgName);
    o.insert("materialType", info.materialType);
    o.insert("cfgName", info.cfgName);
    o.insert("baseCfg", info.baseCfg);
    o.insert("extendCfg", info.extendCfg);
    return Utils::writeWhole(path, QJsonDocument(o).toJson(QJsonDocument::Indented));
}

bool SliceCfgMgr::base64Zip(const QString& src, const QString& dest)
{
    QFile file(src);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = file.readAll().toBase64();
    // The length counts the Base64 text, not the source: 3 source bytes give 4 characters and a
    // file of 4 + 4 + 4 = 12 bytes. unbase64Zip relies on this exact layout.
    return Utils::writeWhole(dest, lengthField(text.size()) + text + lengthField(text.size()));
}

bool SliceCfgMgr::unbase64Zip(const QString& src, QFile& target)
{
    QFile file(src);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray all = file.readAll();
    // Two length fields need at least 8 bytes, and they must be identical, which exposes a file
    // that was cut off or had data appended. Exactly 8 bytes with both fields 0 is valid and
    // decodes to no data.
    if (all.size() < 8 || all.left(4) != all.right(4))
        return false;
    const qint32 length = qFromLittleEndian<qint32>(all.constData());
    // The field is signed, so negative values are refused first. The sum is made in 64 bits
    // because a length close to the 32-bit maximum would overflow when 8 is added.
    if (length < 0 || qint64(length) + 8 != all.size())
        return false;
    const QByteArray data = QByteArray::fromBase64(all.mid(4, length));
    // Opened only after the frame has passed its checks, since Truncate discards the old content;
    // a rejected source leaves the target as it was.
    if (!target.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // flush() pushes buffered bytes out while an error can still be reported, as close() returns
    // nothing.
    const bool written = target.write(data) == data.size() && target.flush();
    target.close();
    return written;
}
