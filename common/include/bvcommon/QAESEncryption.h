#pragma once

// AES block cipher with the modes and paddings the profile envelopes need.
// The cipher itself is OpenSSL's; this class only adds the padding rules and
// the calling convention both programs use.

#include <QByteArray>

class QAESEncryption {
public:
    enum Aes { Aes128 = 0, Aes192 = 1, Aes256 = 2 };
    enum Mode { Ecb = 0, Cbc = 1, Cfb = 2, Ofb = 3 };
    enum Padding { Zero = 0, Pkcs7 = 1, Iso = 2 };

    QAESEncryption(Aes level, Mode mode, Padding padding = Iso);

    // Pads and encrypts. Returns an empty array when the key is shorter than
    // the key size, or when a mode other than Ecb gets an iv that is not
    // exactly 16 bytes. Only the first 16/24/32 key bytes are used.
    QByteArray encode(const QByteArray& plain, const QByteArray& key,
                      const QByteArray& iv = QByteArray()) const;
    // Decrypts and keeps the padding. Ecb and Cbc need whole blocks; other
    // input gives an empty array like a bad key or iv.
    QByteArray decode(const QByteArray& cipher, const QByteArray& key,
                      const QByteArray& iv = QByteArray()) const;
    QByteArray removePadding(const QByteArray& data) const;

    static QByteArray Crypt(Aes level, Mode mode, const QByteArray& plain, const QByteArray& key,
                            const QByteArray& iv = QByteArray(), Padding padding = Iso);
    static QByteArray Decrypt(Aes level, Mode mode, const QByteArray& cipher, const QByteArray& key,
                              const QByteArray& iv = QByteArray(), Padding padding = Iso);
    static QByteArray RemovePadding(const QByteArray& data, Padding padding = Iso);

    static constexpr int kBlockSize = 16;
    int keyLength() const { return m_keyLen; }  // bytes: 16, 24 or 32
    int rounds() const { return m_rounds; }     // 10, 12 or 14

private:
    QByteArray crypt(const QByteArray& input, const QByteArray& key, const QByteArray& iv,
                     bool encrypt) const;

    Aes m_level;
    Mode m_mode;
    Padding m_padding;
    int m_keyLen;
    int m_rounds;
};
