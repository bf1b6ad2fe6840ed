/*
 * Seals bytes into an envelope and opens it again: a four-byte little-endian length of the plain
 * data, then the data encrypted with AES-128 in OFB mode. Both directions take key and IV from
 * EnvelopeKeys::current(), so the pair in use when loading must be the one used when saving. Both
 * open the file themselves and leave closing to the caller. Failures are thrown as
 * std::runtime_error.
 */
#include "bvcommon/EncryptProc.h"

#include "bvcommon/EnvelopeKeys.h"
#include "bvcommon/QAESEncryption.h"
#include "bvcommon/VirtualFile.h"

#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>

namespace bvslicer {

namespace {

// A plain length of 300 is stored as the bytes 2C 01 00 00.
constexpr int kLengthBytes = 4;

// " (path)" for a file on disk, so a refused envelope names its file.
std::string where(IVirtualFile* file)
{
    // The cast gives null for a file in memory, and the message then carries no path.
    if (const auto* disk = dynamic_cast<const DiskFile*>(file))
        return " (" + disk->path() + ")";
    return std::string();
}

// A short write counts as failure. Size 0 is allowed and writes nothing, as happens for empty
// data.
void writeAll(IVirtualFile* file, const char* data, int size)
{
    if (size > 0 && file->rdbuf()->sputn(data, size) != size)
        throw std::runtime_error("fail to write encrypted file" + where(file) + ".");
}

} // namespace

// Encrypts before opening, because openWrite empties an existing file and a failed encryption
// would then cost its contents.
void EncryptProc::save_encrypted(const QByteArray& plain, IVirtualFile* file)
{
    const EnvelopeKeys keys = EnvelopeKeys::current();
    const QByteArray key = QByteArray::fromStdString(keys.keyText);
    const QByteArray iv = QByteArray::fromStdString(keys.iv);
    const QByteArray cipher = QAESEncryption::Crypt(QAESEncryption::Aes128, QAESEncryption::Ofb,
                                                    plain, key, iv, QAESEncryption::Iso);
    // Crypt reports failure by an empty result. Padding can only lengthen the data, 20 bytes to 32
    // for example, so a shorter result means an error. Empty input passes and gives an envelope of
    // just the length field.
    if (cipher.size() < plain.size())
        throw std::runtime_error("fail to encrypt data.");

    file->open(IVirtualFile::openWrite);
    const uint32_t length = static_cast<uint32_t>(plain.size());
    // Shifting the bytes out one by one keeps the format independent of the machine's byte order.
    const char header[kLengthBytes] = {
        static_cast<char>(length & 0xff), static_cast<char>((length >> 8) & 0xff),
        static_cast<char>((length >> 16) & 0xff), static_cast<char>((length >> 24) & 0xff)};
    writeAll(file, header, kLengthBytes);
    writeAll(file, cipher.constData(), cipher.size());
}

QByteArray EncryptProc::load_encrypted(IVirtualFile* file)
{
    file->open(IVirtualFile::openRead);
    if (file->seek(0, IVirtualFile::seekEnd) != 0)
        throw std::runtime_error("fail to read encrypted file" + where(file) + ": cannot seek.");
    const long long fileSize = file->tell();
    if (file->seek(0, IVirtualFile::seekBegin) != 0)
        throw std::runtime_error("fail to read encrypted file" + where(file) + ": cannot seek.");
    if (fileSize < kLengthBytes)
        throw std::runtime_error("invalid encrypted file" + where(file) + ": " + std::to_string(fileSize)
                                 + " bytes, shorter than its length field.");
    const long long cipherSize = fileSize - kLengthBytes;
    // Array sizes are int here, and the decryption allocates one block more than its input; the
    // margin keeps that sum from overflowing.
    if (cipherSize > std::numeric_limits<int>::max() - QAESEncryption::kBlockSize)
        throw std::runtime_error("invalid encrypted file" + where(file) + ": too large ("
                                 + std::to_string(fileSize) + " bytes).");

    unsigned char header[kLengthBytes];
    if (file->read(reinterpret_cast<char*>(header), kLengthBytes) != kLengthBytes)
        throw std::runtime_error("invalid encrypted file" + where(file)
                                 + ": cannot read its length field.");
    // Assembled unsigned, since shifting a high byte into the sign bit of an int is not portable.
    // A length with the top bit set turns negative and is refused below.
    const int32_t length = static_cast<int32_t>(
        uint32_t(header[0]) | (uint32_t(header[1]) << 8) | (uint32_t(header[2]) << 16)
        | (uint32_t(header[3]) << 24));
    // The length is not trusted: it must fit inside the stored cipher text.
    if (length < 0 || length > cipherSize)
        throw std::runtime_error("invalid encrypted file" + where(file) + ": stored length "
                                 + std::to_string(length)
                                 + " does not fit " + std::to_string(cipherSize)
                                 + " bytes of data.");

    QByteArray cipher(static_cast<int>(cipherSize), '\0');
    int got = 0;
    // read may deliver less than asked, so it is repeated until the buffer is full; 0 (end) or -1
    // (unusable) stops the loop.
    while (got < cipher.size()) {
        const int n = file->read(cipher.data() + got, cipher.size() - got);
        if (n <= 0)
            break;
        got += n;
    }
    if (got != cipher.size())
        throw std::runtime_error("invalid encrypted file" + where(file) + ": read "
                                 + std::to_string(got) + " of "
                                 + std::to_string(cipherSize) + " bytes.");

    const EnvelopeKeys keys = EnvelopeKeys::current();
    QByteArray plain = QAESEncryption::Decrypt(
        QAESEncryption::Aes128, QAESEncryption::Ofb, cipher, QByteArray::fromStdString(keys.keyText),
        QByteArray::fromStdString(keys.iv), QAESEncryption::Iso);
    if (plain.size() < length)
        throw std::runtime_error("fail to decrypt data.");
    // Cuts off the padding by the stored length, 32 bytes back to 20 for example, so RemovePadding
    // is not needed.
    plain.truncate(length);
    return plain;
}

} // namespace bvslicer
