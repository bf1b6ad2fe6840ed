/*
 * Encrypts and decrypts byte arrays with AES through OpenSSL's EVP functions, adding its own
 * padding. The static functions build a short-lived object and call encode or decode, which both
 * end in crypt. Decoding leaves the padding on, so the caller removes it with RemovePadding or
 * cuts to a known length. Errors are not thrown: they give an empty array, which is also the
 * result for empty unpadded input.
 */
#include "bvcommon/QAESEncryption.h"

#include <openssl/evp.h>

#include <memory>

namespace {

// A level or mode outside the enumerators falls through to nullptr, which crypt turns into an
// empty result.
const EVP_CIPHER* cipherFor(QAESEncryption::Aes level, QAESEncryption::Mode mode)
{
    switch (level) {
    case QAESEncryption::Aes128:
        switch (mode) {
        case QAESEncryption::Ecb: return EVP_aes_128_ecb();
        case QAESEncryption::Cbc: return EVP_aes_128_cbc();
        case QAESEncryption::Cfb: return EVP_aes_128_cfb128();
        case QAESEncryption::Ofb: return EVP_aes_128_ofb();
        }
        break;
    case QAESEncryption::Aes192:
        switch (mode) {
        case QAESEncryption::Ecb: return EVP_aes_192_ecb();
        case QAESEncryption::Cbc: return EVP_aes_192_cbc();
        case QAESEncryption::Cfb: return EVP_aes_192_cfb128();
        case QAESEncryption::Ofb: return EVP_aes_192_ofb();
        }
        break;
    case QAESEncryption::Aes256:
        switch (mode) {
        case QAESEncryption::Ecb: return EVP_aes_256_ecb();
        case QAESEncryption::Cbc: return EVP_aes_256_cbc();
        case QAESEncryption::Cfb: return EVP_aes_256_cfb128();
        case QAESEncryption::Ofb: return EVP_aes_256_ofb();
        }
        break;
    }
    return nullptr;
}

// Frees the context on the early returns of crypt as well.
struct CtxDeleter {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};

} // namespace

// An unknown level is replaced by Aes128, so m_level and m_keyLen agree.
QAESEncryption::QAESEncryption(Aes level, Mode mode, Padding padding)
    : m_level(level), m_mode(mode), m_padding(padding)
{
    switch (level) {
    case Aes192: m_keyLen = 24; m_rounds = 12; break;
    case Aes256: m_keyLen = 32; m_rounds = 14; break;
    default: m_level = Aes128; m_keyLen = 16; m_rounds = 10; break;
    }
}

QByteArray QAESEncryption::crypt(const QByteArray& input, const QByteArray& key,
                                 const QByteArray& iv, bool encrypt) const
{
    const EVP_CIPHER* cipher = cipherFor(m_level, m_mode);
    // A longer key is accepted and OpenSSL reads its first m_keyLen bytes: of a 38-character key
    // text, Aes128 uses 16.
    if (!cipher || key.size() < m_keyLen)
        return QByteArray();
    if (m_mode != Ecb && iv.size() != kBlockSize)
        return QByteArray();
    // With OpenSSL's padding off, ECB and CBC cannot finish a partial block. CFB and OFB take any
    // length.
    const bool blockMode = m_mode == Ecb || m_mode == Cbc;
    if (blockMode && input.size() % kBlockSize != 0)
        return QByteArray();
    if (input.isEmpty())
        return QByteArray();

    std::unique_ptr<EVP_CIPHER_CTX, CtxDeleter> ctx(EVP_CIPHER_CTX_new());
    if (!ctx)
        return QByteArray();
    const auto* k = reinterpret_cast<const unsigned char*>(key.constData());
    const auto* v = m_mode == Ecb ? nullptr : reinterpret_cast<const unsigned char*>(iv.constData());
    if (EVP_CipherInit_ex(ctx.get(), cipher, nullptr, k, v, encrypt ? 1 : 0) != 1)
        return QByteArray();
    // Padding is applied and removed by this class, never by OpenSSL.
    EVP_CIPHER_CTX_set_padding(ctx.get(), 0);

    // EVP_CipherUpdate may write up to a block more than its input, hence the spare block; the
    // resize below trims the array to the bytes really produced.
    QByteArray out(input.size() + kBlockSize, '\0');
    int n1 = 0;
    int n2 = 0;
    auto* o = reinterpret_cast<unsigned char*>(out.data());
    if (EVP_CipherUpdate(ctx.get(), o, &n1,
                         reinterpret_cast<const unsigned char*>(input.constData()), input.size()) != 1
        || EVP_CipherFinal_ex(ctx.get(), o + n1, &n2) != 1)
        return QByteArray();
    out.resize(n1 + n2);
    return out;
}

// Padding is applied in the stream modes too, so OFB output is also a multiple of 16 bytes.
QByteArray QAESEncryption::encode(const QByteArray& plain, const QByteArray& key,
                                  const QByteArray& iv) const
{
    QByteArray padded = plain;
    const int rest = plain.size() % kBlockSize;
    switch (m_padding) {
    case Zero:
        if (rest)
            padded.append(QByteArray(kBlockSize - rest, '\0'));
        break;
    case Iso:
        // 20 bytes get 0x80 and 11 zeros, making 32. Data that already fills its blocks gets no
        // marker, so a reader needs the length from elsewhere to be sure where the data ends.
        if (rest) {
            padded.append(char(0x80));
            padded.append(QByteArray(kBlockSize - rest - 1, '\0'));
        }
        break;
    case Pkcs7: {
        // A full last block gets 16 bytes more, so there is a count to read back in each case.
        const int n = kBlockSize - rest; // always 1..16 bytes of value n
        padded.append(QByteArray(n, char(n)));
        break;
    }
    }
    return crypt(padded, key, iv, true);
}

QByteArray QAESEncryption::decode(const QByteArray& cipher, const QByteArray& key,
                                  const QByteArray& iv) const
{
    // m_padding plays no part here; the result has the length of the cipher text.
    return crypt(cipher, key, iv, false);
}

QByteArray QAESEncryption::removePadding(const QByteArray& data) const
{
    return RemovePadding(data, m_padding);
}

QByteArray QAESEncryption::Crypt(Aes level, Mode mode, const QByteArray& plain,
                                 const QByteArray& key, const QByteArray& iv, Padding padding)
{
    return QAESEncryption(level, mode, padding).encode(plain, key, iv);
}

QByteArray QAESEncryption::Decrypt(Aes level, Mode mode, const QByteArray& cipher,
                                   const QByteArray& key, const QByteArray& iv, Padding padding)
{
    return QAESEncryption(level, mode, padding).decode(cipher, key, iv);
}

// Padding that does not fit the scheme is not an error: Iso and Pkcs7 then return the data
// unchanged.
QByteArray QAESEncryption::RemovePadding(const QByteArray& data, Padding padding)
{
    if (data.isEmpty())
        return data;
    int end = data.size();
    switch (padding) {
    case Zero:
        // Zeros that belonged to the data go as well, so this suits data that does not end in a
        // zero byte.
        while (end > 0 && data.at(end - 1) == '\0')
            --end;
        return data.left(end);
    case Iso:
        while (end > 0 && data.at(end - 1) == '\0')
            --end;
        // Without the 0x80 marker the zeros passed over are kept, since they may be data.
        if (end > 0 && static_cast<unsigned char>(data.at(end - 1)) == 0x80)
            return data.left(end - 1);
        return data;
    case Pkcs7: {
        const int n = static_cast<unsigned char>(data.at(data.size() - 1));
        // Keeps data.size() - n from going negative in the loop below, which then checks that the
        // last n bytes all hold n.
        if (n < 1 || n > kBlockSize || n > data.size())
            return data;
        for (int i = data.size() - n; i < data.size(); ++i)
            if (static_cast<unsigned char>(data.at(i)) != n)
                return data;
        return data.left(data.size() - n);
    }
    }
    return data;
}
