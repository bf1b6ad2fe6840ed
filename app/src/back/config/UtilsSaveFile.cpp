/*
 * Writes or copies whole files through QSaveFile, which gathers the bytes in a temporary file and
 * replaces dest only in commit(), so each earlier return leaves dest untouched.
 */
#include "Utils.h"

#include <QFile>
#include <QSaveFile>

bool Utils::writeWhole(const QString& dest, const QByteArray& data)
{
    QSaveFile file(dest);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (file.write(data) != data.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

bool Utils::copyWhole(const QString& src, const QString& dest)
{
    QFile in(src);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    QSaveFile out(dest);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    // Packages can be large: copied in blocks instead of read whole.
    char block[1 << 16];
    for (;;) {
        // A negative count is a read error and cancels the copy; zero is the end, so an empty src
        // gives an empty dest.
        const qint64 n = in.read(block, sizeof block);
        if (n < 0) {
            out.cancelWriting();
            return false;
        }
        if (n == 0)
            break;
        if (out.write(block, n) != n) {
            out.cancelWriting();
            return false;
        }
    }
    return out.commit();
}
