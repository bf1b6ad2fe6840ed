/*
 * Holds the AES class to published vectors for single-block Ecb and multi-block Ofb, then to its
 * own rules for padding and unusable keys. The remaining modes and key sizes are checked by result
 * size and round trip only. An object keeps level, mode and padding for its encode and decode
 * calls, while Crypt and Decrypt take level and mode with each call. Decryption leaves the padding
 * in place, so a caller strips it with removePadding or cuts the text to a known length.
 */
#include "bvcommon/QAESEncryption.h"

#include <gtest/gtest.h>

namespace {

// fromHex skips characters that are not hex digits, so a mistyped vector gives a shorter array,
// not an error.
QByteArray hex(const char* text) { return QByteArray::fromHex(text); }

} // namespace

// FIPS-197 appendix C.1.
TEST(QAESEncryption, Fips197Aes128Block)
{
    const QByteArray key = hex("000102030405060708090a0b0c0d0e0f");
    const QByteArray plain = hex("00112233445566778899aabbccddeeff");
    const QByteArray cipher = hex("69c4e0d86a7b0430d8cdb78070b4c55a");

    // Zero adds nothing to a text that already fills its block, so one block in gives one block
    // out, as in the standard's example.
    QAESEncryption aes(QAESEncryption::Aes128, QAESEncryption::Ecb, QAESEncryption::Zero);
    EXPECT_EQ(aes.encode(plain, key).toHex(), cipher.toHex());
    EXPECT_EQ(aes.decode(cipher, key).toHex(), plain.toHex());
    // A longer key array is accepted; only its first 16 bytes count.
    EXPECT_EQ(aes.encode(plain, key + "tail that is ignored").toHex(), cipher.toHex());
}

// NIST SP 800-38A F.4.1 / F.4.2 (OFB-AES128).
TEST(QAESEncryption, Sp80038aOfbVectors)
{
    const QByteArray key = hex("2b7e151628aed2a6abf7158809cf4f3c");
    const QByteArray iv = hex("000102030405060708090a0b0c0d0e0f");
    const QByteArray plain = hex("6bc1bee22e409f96e93d7e117393172a"
                                 "ae2d8a571e03ac9c9eb76fac45af8e51"
                                 "30c81c46a35ce411e5fbc1191a0a52ef"
                                 "f69f2445df4f9b17ad2b417be66c3710");
    const QByteArray cipher = hex("3b3fd92eb72dad20333449f8e83cfb4a"
                                  "7789508d16918f03f53c52dac54ed825"
                                  "9740051e9c5fecf64344f7a82260edcc"
                                  "304c6528f659c77866a510d9c1d6ae5e");

    // The 64 bytes fill four blocks exactly and Iso adds nothing then, so the result has the
    // length of the published cipher.
    EXPECT_EQ(QAESEncryption::Crypt(QAESEncryption::Aes128, QAESEncryption::Ofb, plain, key, iv,
                                    QAESEncryption::Iso).toHex(),
              cipher.toHex());
    // Ofb decrypts by applying the same key stream again, where each block of the stream is the
    // encryption of the one before. More than one block is needed to show that this chain
    // continues and does not restart from the iv.
    EXPECT_EQ(QAESEncryption::Decrypt(QAESEncryption::Aes128, QAESEncryption::Ofb, cipher, key, iv,
                                      QAESEncryption::Iso).toHex(),
              plain.toHex());
    // A final partial block uses the start of its key-stream block.
    EXPECT_EQ(QAESEncryption::Decrypt(QAESEncryption::Aes128, QAESEncryption::Ofb, cipher.left(37),
                                      key, iv).toHex(),
              plain.left(37).toHex());
}

TEST(QAESEncryption, PaddingOnEncode)
{
    const QByteArray key(16, 'k');
    const QByteArray iv(16, 'v');
    struct Case {
        QAESEncryption::Padding padding;
        int plainSize;
        int cipherSize;
    };
    // Iso and Zero fill up to the next block boundary only, so 0 stays 0 and 32 stays 32. Pkcs7
    // needs its last byte as a pad count and adds at least one byte, so 16 becomes 32.
    const Case cases[] = {
        {QAESEncryption::Iso, 0, 0},    {QAESEncryption::Iso, 16, 16},  {QAESEncryption::Iso, 17, 32},
        {QAESEncryption::Zero, 0, 0},   {QAESEncryption::Zero, 15, 16}, {QAESEncryption::Zero, 32, 32},
        {QAESEncryption::Pkcs7, 16, 32}, {QAESEncryption::Pkcs7, 5, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "padding " << c.padding << ", " << c.plainSize << " bytes");
        // The text ends in 'p' and not in a zero byte; otherwise stripping Zero padding would
        // shorten it and the last check would fail.
        const QByteArray plain(c.plainSize, 'p');
        QAESEncryption aes(QAESEncryption::Aes128, QAESEncryption::Ecb, c.padding);
        const QByteArray cipher = aes.encode(plain, key, iv);
        ASSERT_EQ(cipher.size(), c.cipherSize);
        const QByteArray decoded = aes.decode(cipher, key, iv);
        EXPECT_EQ(decoded.left(c.plainSize), plain);
        EXPECT_EQ(aes.removePadding(decoded), plain);
    }

    // Iso: 0x80 then zeros, visible after an OFB round trip too.
    const QByteArray text(17, 't');
    // Neither call names a padding, so this also fixes Iso as the default. 17 bytes grow to 32:
    // one 0x80 and 14 zeros are added.
    const QByteArray padded = QAESEncryption::Decrypt(
        QAESEncryption::Aes128, QAESEncryption::Ofb,
        QAESEncryption::Crypt(QAESEncryption::Aes128, QAESEncryption::Ofb, text, key, iv), key, iv);
    EXPECT_EQ(padded, text + char(0x80) + QByteArray(14, '\0'));
}

TEST(QAESEncryption, RemovePaddingRules)
{
    using A = QAESEncryption;
    EXPECT_EQ(A::RemovePadding(QByteArray("ab\0\0", 4), A::Zero), QByteArray("ab"));
    // Nothing but zeros is stripped down to an empty array, so the search for the last text byte
    // must stop at the start.
    EXPECT_EQ(A::RemovePadding(QByteArray(5, '\0'), A::Zero), QByteArray());
    // Zero padding also eats zero bytes that belonged to the text.
    EXPECT_EQ(A::RemovePadding(QByteArray("a\0\0\0", 4), A::Zero), QByteArray("a"));
    EXPECT_EQ(A::RemovePadding(QByteArray("ab\x80\0\0", 5), A::Iso), QByteArray("ab"));
    // Without a 0x80 in front, the trailing zero counts as text and nothing is removed.
    EXPECT_EQ(A::RemovePadding(QByteArray("ab\0", 3), A::Iso), QByteArray("ab\0", 3));
    EXPECT_EQ(A::RemovePadding(QByteArray(), A::Iso), QByteArray());
    // The last byte is the count: 0x02 takes two bytes off.
    EXPECT_EQ(A::RemovePadding(QByteArray("ab\x02\x02", 4), A::Pkcs7), QByteArray("ab"));
}

// Failure shows as an empty array, not as an exception. An empty text under Iso gives an empty
// array as well, so the result alone does not tell the two apart.
TEST(QAESEncryption, UnusableKeyOrIvGivesEmptyResult)
{
    const QByteArray plain(16, 'p');
    const QByteArray key(16, 'k');
    using A = QAESEncryption;
    EXPECT_TRUE(A::Crypt(A::Aes128, A::Ofb, plain, key, QByteArray()).isEmpty());
    // One missing byte is enough for a refusal; a short iv is not filled up.
    EXPECT_TRUE(A::Crypt(A::Aes128, A::Cbc, plain, key, QByteArray(15, 'v')).isEmpty());
    EXPECT_TRUE(A::Crypt(A::Aes128, A::Ecb, plain, QByteArray(15, 'k')).isEmpty());
    EXPECT_TRUE(A::Crypt(A::Aes256, A::Ecb, plain, key).isEmpty()); // 32-byte key needed
    // Ecb can decrypt whole blocks only, so 17 bytes are refused, unlike the 37-byte cipher that
    // Ofb accepts above.
    EXPECT_TRUE(A::Decrypt(A::Aes128, A::Ecb, QByteArray(17, 'c'), key).isEmpty());
    // Ecb ignores the iv.
    EXPECT_EQ(A::Crypt(A::Aes128, A::Ecb, plain, key).size(), 16);
}

TEST(QAESEncryption, OtherModesAndKeySizesRoundTrip)
{
    const QByteArray iv("0123456789abcdef");
    const QByteArray plain("a text of forty-one bytes, not aligned..!");
    for (auto level : {QAESEncryption::Aes128, QAESEncryption::Aes192, QAESEncryption::Aes256})
        for (auto mode : {QAESEncryption::Ecb, QAESEncryption::Cbc, QAESEncryption::Cfb, QAESEncryption::Ofb}) {
            SCOPED_TRACE(testing::Message() << "level " << level << " mode " << mode);
            QAESEncryption aes(level, mode, QAESEncryption::Iso);
            // The object states the key length for its level, which gives 16, 24 or 32 bytes here.
            const QByteArray key(aes.keyLength(), 'K');
            const QByteArray cipher = aes.encode(plain, key, iv);
            // 41 bytes plus 7 of Iso padding make 48. The stream modes Cfb and Ofb pad as well,
            // although they could do without.
            ASSERT_EQ(cipher.size(), 48);
            // Catches a mode that would pass the round trip by handing its input back unchanged.
            EXPECT_NE(cipher.left(plain.size()), plain);
            EXPECT_EQ(aes.removePadding(aes.decode(cipher, key, iv)), plain);
        }
    EXPECT_EQ(QAESEncryption(QAESEncryption::Aes128, QAESEncryption::Ofb).rounds(), 10);
}
