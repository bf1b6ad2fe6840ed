// The file-encryption envelope: AES-128-ECB over zero-padded bytes, written
// as Base64 text framed by its 32-bit little-endian length before and after.

#include "BuiltInSecrets.h"
#include "Utils.h"

#include <bvcommon/QAESEncryption.h>

#include <QCryptographicHash>
#include <QFile>
#include <QtEndian>

// Set during static initialisation, so static initialisers in other source files cannot count on
// it being filled yet.
QString Utils::m_encryptPwd = BuiltInSecrets::envelopePassphrase();

namespace {

// MD5 yields 16 bytes, exactly an AES-128 key. The key is derived anew on each call, so a changed
// passphrase applies at once and no longer fits envelopes written before.
QByteArray envelopeKey() { return QCryptographicHash::hash(Utils::m_encryptPwd.toUtf8(), QCryptographicHash::Md5); }

QByteArray lengthField(qint32 length)
{
    // The byte order is fixed whatever the host uses: length 44 is stored as 2C 00 00 00.
    QByteArray field(4, '\0');
    qToLittleEndian<qint32>(length, field.data());
    return field;
}

QByteArray seal(const QByteArray& plain)
{
    // ECB takes no initialisation vector, hence the empty array. Twenty plain bytes are padded to
    // 32, become 44 Base64 characters and, with both length fields, a file of 52 bytes.
    const QByteArray cipher = QAESEncryption::Crypt(QAESEncryption::Aes128, QAESEncryption::Ecb, plain,
                                                    envelopeKey(), QByteArray(), QAESEncryption::Zero);
    const QByteArray text = cipher.toBase64();
    return lengthField(text.size()) + text + lengthField(text.size());
}

// Reads the envelope at src and returns its plaintext in plain.
bool open(const QString& src, bool keepPadding, QByteArray& plain)
{
    QFile file(src);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const qint64 size = file.size();
    // The two length fields alone take 8 bytes, so anything shorter cannot be an envelope.
    if (size < 8)
        return false;
    const QByteArray head = file.read(4);
    if (!file.seek(size - 4))
        return false;
    const QByteArray tail = file.read(4);
    // A file cut off while being written normally ends in Base64 text instead of a copy of the
    // first field, so the two differ.
    if (head.size() != 4 || head != tail)
        return false;
    const qint32 length = qFromLittleEndian<qint32>(head.constData());
    if (!file.seek(4))
        return false;
    const QByteArray text = file.read(size - 8);
    // The stored length must equal what lies between the fields; in a 52-byte file that is 44.
    if (length < 0 || text.size() != length)
        return false;
    file.close();

    const QByteArray cipher = QByteArray::fromBase64(text);
    if (cipher.size() % QAESEncryption::kBlockSize != 0)
        return false;  // no writer makes a partial block
    plain = QAESEncryption::Decrypt(QAESEncryption::Aes128, QAESEncryption::Ecb, cipher, envelopeKey(),
                                    QByteArray(), QAESEncryption::Zero);
    // Zero padding does not record its length, so zeros that ended the original data look the same
    // as padding. keepPadding returns the full blocks and leaves that decision to the caller.
    if (!keepPadding)
        plain = QAESEncryption::RemovePadding(plain, QAESEncryption::Zero);
    return true;
}

} // namespace

bool Utils::encryptFile(QString dest, QString src)
{
    QFile file(src);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray plain = file.readAll();
    // readAll returns what it got before an error, so the error state is checked to avoid sealing
    // part of a file.
    if (file.error() != QFileDevice::NoError)
        return false;
    return writeWhole(dest, seal(plain));
}

bool Utils::encryptFile(QString dest, const QByteArray& data) { return writeWhole(dest, seal(data)); }

bool Utils::decryptFile(QString dest, QString src, bool keepPadding)
{
    QByteArray plain;
    return open(src, keepPadding, plain) && writeWhole(dest, plain);
}

bool Utils::decryptFileToTemp(QFile& target, QString src, bool keepPadding)
{
    QByteArray plain;
    if (!open(src, keepPadding, plain))
        return false;
    if (!target.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // flush is called explicitly because close ignores errors from its own flush. The target is
    // closed on return, so a caller must reopen it to read.
    const bool written = target.write(plain) == plain.size() && target.flush();
    target.close();
    return written && target.error() == QFileDevice::NoError;
}

bool Utils::decryptFileToBytes(QByteArray& out, QString src, bool keepPadding)
{
    QByteArray plain;
    if (!open(src, keepPadding, plain))
        return false;
    // Assigned only after success, so a failure leaves the caller's bytes as they were.
    out = plain;
    return true;
}

bool Utils::encryptText(QString& text)
{
    // Plain Base64 of the local 8-bit text; neither the key nor the length frame is involved.
    // "abc" becomes "YWJj".
    text = QString::fromLatin1(text.toLocal8Bit().toBase64());
    return true;
}

bool Utils::decryptText(QString& text)
{
    QByteArray bytes = QByteArray::fromBase64(text.toLocal8Bit());
    // The text ends at the first zero byte, as a C string would.
    const int zero = bytes.indexOf('\0');
    if (zero >= 0)
        bytes.truncate(zero);
    text = QString::fromLocal8Bit(bytes);
    return true;
}
