#pragma once

// The encrypted envelope of configurations and exposure profiles:
// int32 little-endian plain length L, then the plain text padded to a multiple
// of 16 bytes (0x80 then zeros) and encrypted with AES-128 OFB under the
// EnvelopeKeys pair. No magic, no checksum: a wrong key decrypts to garbage.

#include <QByteArray>

namespace bvslicer {

class IVirtualFile;

class EncryptProc {
public:
    // Opens the file for reading and returns the plain bytes. Throws
    // std::runtime_error for a file shorter than 4 bytes or a stored length
    // that is negative or larger than the stored cipher text.
    static QByteArray load_encrypted(IVirtualFile* file);
    // Opens the file for writing and writes the envelope of plain.
    static void save_encrypted(const QByteArray& plain, IVirtualFile* file);
};

} // namespace bvslicer
