// Installer data (the shipped "profile.dat") and local profile archives.

#include "SliceCfgMgr.h"

#include "FolderNames.h"
#include "Utils.h"
#include "ZipImpl.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <QtEndian>

#include <cstdint>
#include <limits>
#include <vector>

namespace {

// The byte order is fixed, so the data can be read on any host: 258 is written as the bytes 2, 1,
// 0, 0.
bool writeLength(std::fstream& out, quint32 value)
{
    char field[4];
    qToLittleEndian<quint32>(value, field);
    out.write(field, 4);
    return bool(out);
}

// Fails when fewer than four bytes are left, and then leaves value untouched.
bool readLength(std::fstream& in, quint32& value)
{
    char field[4];
    if (!in.read(field, 4))
        return false;
    value = qFromLittleEndian<quint32>(field);
    return true;
}

} // namespace

bool SliceCfgMgr::openFileStream(std::fstream& stream, const std::string& path, bool binary, bool write)
{
    // Lets one stream object be used for several files: open fails on a stream that is still open.
    if (stream.is_open())
        stream.close();
    stream.clear();
    std::ios::openmode mode = write ? (std::ios::out | std::ios::trunc) : std::ios::in;
    if (binary)
        mode |= std::ios::binary;
    stream.open(path, mode);
    return stream.is_open();
}

// Ends the name at the first zero byte or at the last byte received. A short read leaves the
// stream in a failed state, which the caller must test, since the returned text does not show it.
std::string SliceCfgMgr::readName(std::fstream& in, unsigned length)
{
    if (length == 0)
        return std::string();
    std::vector<char> buffer(length);
    in.read(buffer.data(), length);
    const std::size_t got = std::size_t(in.gcount());
    std::size_t end = 0;
    while (end < got && buffer[end] != '\0')
        ++end;
    return std::string(buffer.data(), end);
}

std::wstring SliceCfgMgr::utf8ToWStr(const std::string& text)
{
    return QString::fromUtf8(text.data(), int(text.size())).toStdWString();
}

// Writes one record per file, without a header or a count: name length, name, data length, data.
// Only files exactly two folders below srcDir are taken, so "a/b/c.txt" is packed, while "a/c.txt"
// and "a/b/d/c.txt" are not.
bool SliceCfgMgr::writeInsatllerData(QString srcDir, QString outFile)
{
    if (QFileInfo::exists(outFile) && !QFile::remove(outFile))
        return false;
    std::fstream out;
    if (!openFileStream(out, outFile.toUtf8().toStdString(), true, true))
        return false;

    // Hidden entries are left out because QDir::Hidden is not asked for;
    // links are followed.
    const QDir::Filters folders = QDir::Dirs | QDir::NoDotAndDotDot;
    // Sorting by name makes the record order independent of the order in which the file system
    // lists entries.
    const QDir::SortFlags order = QDir::Name | QDir::IgnoreCase;
    for (const QFileInfo& a : QDir(srcDir).entryInfoList(folders, order)) {
        for (const QFileInfo& b : QDir(a.absoluteFilePath()).entryInfoList(folders, order)) {
            for (const QFileInfo& f : QDir(b.absoluteFilePath()).entryInfoList(QDir::Files, order)) {
                if (!f.isFile())
                    continue;
                QFile in(f.absoluteFilePath());
                if (!in.open(QIODevice::ReadOnly))
                    continue;
                const QByteArray data = in.readAll();
                const QByteArray name = (a.fileName() + QLatin1Char('/') + b.fileName() + QLatin1Char('/')
                                         + f.fileName())
                                            .toUtf8();
                // The length field has 32 bits, so larger data could not be described by its
                // record.
                if (in.error() != QFileDevice::NoError || quint64(data.size()) > std::numeric_limits<quint32>::max())
                    return false;
                // For "a/b/c.txt" with 5 bytes of content the record takes 4 + 9 + 4 + 5 = 22
                // bytes.
                if (!writeLength(out, quint32(name.size())) || !out.write(name.constData(), name.size())
                    || !writeLength(out, quint32(data.size())) || !out.write(data.constData(), data.size()))
                    return false;
            }
        }
    }
    // Closing flushes what is still buffered, and a failure there sets the fail flag, so the
    // result is read only afterwards.
    out.close();
    return !out.fail();
}

// Unpacks the records of writeInsatllerData below destDir. The first malformed record or failed
// write ends the run with false; files written before it stay.
bool SliceCfgMgr::readInstallerData(QString file, QString destDir)
{
    std::fstream in;
    if (!openFileStream(in, file.toUtf8().toStdString(), true, false))
        return false;
    // The total size is needed to hold each length field against the bytes left before a buffer of
    // that length is allocated.
    in.seekg(0, std::ios::end);
    const std::int64_t total = std::int64_t(in.tellg());
    in.seekg(0, std::ios::beg);
    if (total < 0)
        return false;

    // The end of the file is a normal finish only here, between two records; inside a record it is
    // a failure.
    while (in.peek() != std::char_traits<char>::eof()) {
        const auto remaining = [&] { return total - std::int64_t(in.tellg()); };
        quint32 field = 0;
        if (!readLength(in, field))
            return false;
        // A length with its top bit set turns negative here and is refused by the next test.
        const qint32 nameLength = qint32(field);
        if (nameLength < 0 || nameLength > remaining())
            return false;
        const std::string name = nameLength ? readName(in, unsigned(nameLength)) : std::string();
        quint32 dataLength = 0;
        // The stream test catches a name that was cut short. The upper limit is needed because the
        // size is passed to QByteArray as an int.
        if (!in || !readLength(in, dataLength) || std::int64_t(dataLength) > remaining()
            || dataLength > quint32(std::numeric_limits<int>::max()))
            return false;
        QByteArray data(int(dataLength), Qt::Uninitialized);
        if (dataLength && !in.read(data.data(), dataLength))
            return false;

        // Only relative names of plain components, landing below destDir.
        const QString rel = Utils::replacePath(QString::fromUtf8(name.data(), int(name.size())));
        if (!FolderNames::staysInFolderPath(rel))
            return false;
        const QString target = Utils::replacePath(Utils::joinPath(destDir, rel));
        const QString folder = QFileInfo(target).absolutePath();
        // The folder is created before the place of the target is checked. A target that is itself
        // a symbolic link is refused, so that nothing is written through it.
        if (!QDir().mkpath(folder) || !FolderNames::liesInside(target, destDir) || QFileInfo(target).isSymLink())
            return false;
        if (!Utils::writeWhole(target, data))
            return false;
    }
    return true;
}

// Packs into a temporary zip first and then encrypts that into archivePath; the temporary file is
// deleted on return. A folder without entries gives false, because ZipImpl refuses an empty source
// list.
bool SliceCfgMgr::compressLocalProfile(const QString& archivePath, const QString& srcDir)
{
    std::vector<std::string> sources;
    for (const QString& f : folderEntries(srcDir))
        sources.push_back(f.toLocal8Bit().toStdString());
    QTemporaryFile zip;
    // A QTemporaryFile has no file name until it has been opened.
    if (!zip.open())
        return false;
    if (ZipImpl().compress(sources, zip.fileName().toLocal8Bit().toStdString(), m_localProfilePwd) != 0)
        return false;
    return Utils::encryptFile(archivePath, zip.fileName());
}

// Reverses compressLocalProfile: decrypt to a temporary zip, unpack, then let verifyUncompress
// decide the result. destDir must already be a folder, otherwise ZipImpl::uncompress refuses it.
bool SliceCfgMgr::uncompressLocalProfile(const QString& archivePath, const QString& destDir)
{
    QTemporaryFile zip;
    if (!Utils::decryptFileToTemp(zip, archivePath, true))
        return false;
    if (ZipImpl().uncompress(zip.fileName().toLocal8Bit().toStdString(), destDir.toLocal8Bit().toStdString(),
                             m_localProfilePwd)
        != 0)
        return false;
    return verifyUncompress(destDir);
}
