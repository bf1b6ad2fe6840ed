/*
 * Packs the engine program's result into the job's target file. convertGcode takes a work file
 * from AtomicFile, has writeContainer or copyOutput fill it, and commits it only when that writer
 * reports success. Both writers open the work file by name, pour the engine output through
 * writeFile and compare the count with the size measured beforehand. The container's header goes
 * out first, with offsets reckoned from the thumbnail files' sizes, so those files must stay
 * unchanged until they have been copied in.
 */
#include "BVConverter.h"

#include "EngineUtils.h"

#include "bvmesh/AtomicFile.h"

#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <cstdio>
#include <exception>

namespace engine {

namespace {

// Eleven bytes of text, five zero bytes and three 4-byte offsets at 16, 20 and 24 make 28; the
// first thumbnail starts right behind them.
constexpr qint32 kHeaderSize = 28;

// Size of a thumbnail file; an empty path or a missing file counts 0.
qint64 thumbSize(const QString& path)
{
    if (path.isEmpty())
        return 0;
    const QFileInfo info(path);
    return info.isFile() ? info.size() : 0;
}

} // namespace

BVConverter::BVConverter(Engine* engine, ProgressCallback callback, void* userData, int from, int to)
    : m_engine(engine)
    , m_from(from)
    , m_to(to)
    , m_callback(callback)
    , m_userData(userData)
{
}

int BVConverter::convertGcode(const QString& target, const QString& engineOutput, const QString& smallThumbPath,
                              const QString& normalThumbPath)
{
    Utils::calcPercent(0, m_callback, m_userData, m_from, m_to);
    int result = 0;
    try {
        // The one writer's new file replaces the target only when complete:
        // a package of the same name stays whole until the new one is.
        bvmesh::AtomicFile work(QFile::encodeName(target).toStdString());
        const QString workName = QFile::decodeName(work.path().c_str());
        // The format follows the target's ending, since the work file's name is AtomicFile's
        // choice. isOpen() is asked first, so neither writer runs without a work file.
        const bool written = work.isOpen()
                             && (target.endsWith(QLatin1String(".svgx"), Qt::CaseInsensitive)
                                     ? writeContainer(workName, engineOutput, smallThumbPath, normalThumbPath)
                                     : copyOutput(workName, engineOutput));
        if (!written) {
            std::printf("no output written for %s\n", target.toLocal8Bit().constData());
            result = 2;
        } else if (!work.commit(
                       [](int, void* self) {
                           // A cancel from this last report keeps the old package.
                           auto* c = static_cast<BVConverter*>(self);
                           Utils::calcPercent(100, c->m_callback, c->m_userData, c->m_from, c->m_to);
                       },
                       this)) {
            result = 2;
        }
    } catch (...) {
        std::printf("[%s, %d]: Unknown Exception!\n", __FILE__, __LINE__);
        // The target only changes at the commit; what was there before is
        // left alone.
        result = 2;
    }
    // A replaced package had its 100 from the commit.
    if (result != 0)
        Utils::calcPercent(100, m_callback, m_userData, m_from, m_to);
    return result;
}

bool BVConverter::copyOutput(const QString& workName, const QString& engineOutput)
{
    // The size taken here is what writeFile's count must match, so a copy that breaks off fails.
    // An empty output passes, 0 against 0, where writeContainer refuses one.
    const QFileInfo output(engineOutput);
    if (!output.isFile())
        return false;
    QFile file(workName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    if (writeFile(file, engineOutput) != output.size())
        return false;
    // Buffered bytes may reach the disk only at the close, so a full disk can show up here; the
    // error is therefore read afterwards.
    file.close();
    return file.error() == QFileDevice::NoError;
}

bool BVConverter::writeContainer(const QString& workName, const QString& engineOutput,
                                 const QString& smallThumbPath, const QString& normalThumbPath)
{
    // A container without its layers is no print package.
    const QFileInfo output(engineOutput);
    if (!output.isFile() || output.size() == 0)
        return false;
    QFile file(workName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    if (!writeDlpHeader(file, smallThumbPath, normalThumbPath))
        return false;
    // Small before normal, the order the header's offsets assume. Only -1 ends the work; 0 is also
    // the answer for a thumbnail the job does not have.
    if (writeThumb(file, smallThumbPath) < 0 || writeThumb(file, normalThumbPath) < 0)
        return false;
    if (writeFile(file, engineOutput) != output.size())
        return false;
    file.close();
    return file.error() == QFileDevice::NoError;
}

// Each offset is the previous one plus the size of the part that starts there. Thumbnails of 1000
// and 5000 bytes give 28, 1028 and 6028; without thumbnails all three are 28.
bool BVConverter::writeDlpHeader(QFile& file, const QString& smallThumbPath, const QString& normalThumbPath)
{
    char header[kHeaderSize] = {};
    static const char kMagic[] = "DLP-II 1.1\n";
    // Copies the 11 characters without the closing null; bytes 11 to 15 keep the zeros of the
    // initializer.
    std::copy(kMagic, kMagic + 11, header);
    const qint32 smallAt = kHeaderSize;
    const qint32 normalAt = smallAt + static_cast<qint32>(thumbSize(smallThumbPath));
    const qint32 svgAt = normalAt + static_cast<qint32>(thumbSize(normalThumbPath));
    qToLittleEndian<qint32>(smallAt, header + 16);
    qToLittleEndian<qint32>(normalAt, header + 20);
    qToLittleEndian<qint32>(svgAt, header + 24);
    return file.write(header, kHeaderSize) == kHeaderSize;
}

qint64 BVConverter::writeThumb(QFile& file, const QString& path)
{
    if (path.isEmpty())
        return 0;
    QFile image(path);
    if (!image.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray bytes = image.readAll();
    return file.write(bytes) == bytes.size() ? bytes.size() : -1;
}

qint64 BVConverter::writeFile(QFile& file, const QString& path)
{
    if (path.isEmpty())
        return 0;
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly))
        return 0;
    qint64 total = 0;
    char buffer[4096];
    for (;;) {
        // Chunks keep memory use flat whatever the file's size: 10000 bytes go out as 4096, 4096
        // and 1808, then a read of 0 ends the loop.
        const qint64 n = in.read(buffer, sizeof buffer);
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        if (file.write(buffer, n) != n)
            return -1;
        total += n;
    }
    return total;
}

} // namespace engine
