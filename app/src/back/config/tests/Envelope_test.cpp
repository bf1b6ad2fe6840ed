/*
 * Encrypts and decrypts small files through Utils and checks the bytes on disk: a little-endian
 * 32-bit length, base64 cipher text of that length, then the same four length bytes again. gtest
 * builds a new fixture for each test, so each one works in its own temporary folder. frame() and
 * opensslEcb() make or open such files without the code under test, so a mistake shared by
 * encryption and decryption still shows. The last test covers the text functions, which are plain
 * base64 with no cipher.
 */
#include "Utils.h"

#include "support/TestHome.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QProcess>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QtEndian>

namespace {

// There is no bounds check: the caller makes sure that four bytes follow the offset.
qint32 lengthAt(const QByteArray& file, int offset) { return qFromLittleEndian<qint32>(file.constData() + offset); }

// AES-128-ECB without padding by the openssl program, key = MD5 of the passphrase.
QByteArray opensslEcb(bool decrypt, const QByteArray& input)
{
    // openssl takes -K as hex digits, so the 16-byte digest is passed as 32 of them.
    const QByteArray key = QCryptographicHash::hash(Utils::m_encryptPwd.toUtf8(), QCryptographicHash::Md5).toHex();
    QProcess p;
    p.start("openssl", {"enc", decrypt ? "-d" : "-e", "-aes-128-ecb", "-nopad", "-K", QString::fromLatin1(key)});
    p.write(input);
    // Closing the channel tells openssl that the input has ended. Without it the program keeps
    // reading and the wait below runs into its 10 seconds.
    p.closeWriteChannel();
    // A failed start, a timeout or a nonzero exit comes back as text in place of the output, so
    // the caller's comparison fails and prints the reason.
    if (!p.waitForFinished(10000) || p.exitCode() != 0)
        return "openssl failed: " + p.readAllStandardError();
    return p.readAllStandardOutput();
}

QByteArray frame(const QByteArray& text)
{
    // The four bytes must exist before the length is written, because qToLittleEndian stores
    // through a bare pointer.
    QByteArray len(4, '\0');
    qToLittleEndian<qint32>(text.size(), len.data());
    return len + text + len;
}

class Envelope : public ::testing::Test {
protected:
    QString path(const char* name) const { return m_dir.filePath(name); }
    QTemporaryDir m_dir;
};

} // namespace

TEST_F(Envelope, SizesAndLayout)
{
    // Columns are plain bytes, cipher bytes and base64 characters. Zeros fill the last block of
    // 16, so 17 bytes become 32, and base64 turns each started group of 3 into 4 characters: 32
    // bytes give 11 groups, so 44. A full block gets no extra one: 16 stays 16.
    struct Case {
        int plain;
        int cipher;
        qint32 text;
    } cases[] = {{0, 0, 0}, {1, 16, 24}, {16, 16, 24}, {17, 32, 44}, {100, 112, 152}};
    for (const Case& c : cases) {
        const QByteArray plain(c.plain, 'p');
        ASSERT_TRUE(Utils::encryptFile(path("e"), plain));
        const QByteArray file = readFileBytes(path("e"));
        ASSERT_EQ(file.size(), c.text + 8) << c.plain;
        EXPECT_EQ(lengthAt(file, 0), c.text);
        EXPECT_EQ(file.right(4), file.left(4));
        EXPECT_EQ(QByteArray::fromBase64(file.mid(4, c.text)).size(), c.cipher);
        // The old content has to be replaced even when the plain text is empty.
        QByteArray back = "untouched";
        ASSERT_TRUE(Utils::decryptFileToBytes(back, path("e"), false));
        EXPECT_EQ(back, plain);
    }
    ASSERT_TRUE(Utils::encryptFile(path("e"), QByteArray()));
    EXPECT_EQ(readFileBytes(path("e")), QByteArray(8, '\0'));
}

// The cipher text decodes with openssl, and openssl's cipher text opens.
TEST_F(Envelope, IndependentCipher)
{
    const QByteArray plain = "[dlpBaseParam]\nbaseTime=2.5\nzeros follow";
    ASSERT_TRUE(writeTextFile(path("src.cfg"), plain));
    ASSERT_TRUE(Utils::encryptFile(path("e"), path("src.cfg")));
    const QByteArray file = readFileBytes(path("e"));
    const QByteArray cipher = QByteArray::fromBase64(file.mid(4, file.size() - 8));
    QByteArray padded = plain;
    // The outer % 16 turns a fill of 16 into 0 for text that already ends on a block. Here 40
    // bytes leave a rest of 8, so 8 zeros are added.
    padded.append(QByteArray((16 - plain.size() % 16) % 16, '\0'));
    EXPECT_EQ(opensslEcb(true, cipher), padded);

    const QByteArray theirs = opensslEcb(false, padded);
    // Stops here if openssl failed, before its error text is framed as cipher text.
    ASSERT_EQ(theirs.size(), padded.size());
    ASSERT_TRUE(writeTextFile(path("theirs"), frame(theirs.toBase64())));
    QTemporaryFile target;
    ASSERT_TRUE(Utils::decryptFileToTemp(target, path("theirs"), false));
    EXPECT_EQ(readFileBytes(target.fileName()), plain);
    // With true as the last argument the 8 fill zeros stay in the output; the call above with
    // false cuts them off.
    ASSERT_TRUE(Utils::decryptFile(path("plain"), path("theirs"), true));
    EXPECT_EQ(readFileBytes(path("plain")), padded);
}

TEST_F(Envelope, KeepPadding)
{
    // The data ends in three zeros of its own, which look the same as the 10 fill zeros once
    // decrypted. Trimming therefore removes all 13, and content that may end in zeros has to be
    // read with true.
    const QByteArray plain = QByteArray("zip") + QByteArray(3, '\0');
    ASSERT_TRUE(Utils::encryptFile(path("e"), plain));
    QByteArray trimmed, kept;
    ASSERT_TRUE(Utils::decryptFileToBytes(trimmed, path("e"), false));
    ASSERT_TRUE(Utils::decryptFileToBytes(kept, path("e"), true));
    EXPECT_EQ(trimmed, "zip");
    EXPECT_EQ(kept, QByteArray("zip") + QByteArray(13, '\0'));
}

TEST_F(Envelope, RefusedFilesLeaveTheOutputAlone)
{
    ASSERT_TRUE(Utils::encryptFile(path("e"), QByteArray("secret text")));
    const QByteArray good = readFileBytes(path("e"));
    const qint32 len = lengthAt(good, 0);
    const QByteArray text = good.mid(4, len);
    QByteArray otherTail = good;
    // Raises the low byte of the second length from 24 to 25 so that the two lengths disagree. 11
    // plain bytes give 16 cipher bytes and 24 characters, so the length fits in that one byte.
    otherTail[otherTail.size() - 4] = char(len + 1);
    // In order: lengths that differ, one character too many, one too few, a file shorter than the
    // two lengths need, and an empty file.
    const QByteArray bad[] = {
        otherTail,
        good.left(4) + text + "A" + good.right(4),
        good.left(4) + text.left(len - 1) + good.right(4),
        QByteArray(5, '\0'),
        QByteArray(),
    };
    for (const QByteArray& b : bad) {
        ASSERT_TRUE(writeTextFile(path("bad"), b));
        QByteArray out = "untouched";
        EXPECT_FALSE(Utils::decryptFileToBytes(out, path("bad"), false)) << b.toHex().constData();
        EXPECT_EQ(out, "untouched");
        // The destination already has content that must survive, so it may not be truncated before
        // the input has been accepted.
        ASSERT_TRUE(writeTextFile(path("dest"), "kept"));
        EXPECT_FALSE(Utils::decryptFile(path("dest"), path("bad"), false));
        EXPECT_EQ(readFileBytes(path("dest")), "kept");
    }
    QByteArray out = "untouched";
    EXPECT_FALSE(Utils::decryptFileToBytes(out, path("missing"), false));
    EXPECT_FALSE(Utils::encryptFile(path("dest"), path("missing")));
    EXPECT_EQ(readFileBytes(path("dest")), "kept");
}

TEST_F(Envelope, FailedWritesAreReported)
{
    // A destination below a plain file cannot be written.
    ASSERT_TRUE(writeTextFile(path("file"), "x"));
    EXPECT_FALSE(Utils::encryptFile(path("file/e"), QByteArray("data")));
    // The source is valid, so the two failures below come from the destination.
    ASSERT_TRUE(Utils::encryptFile(path("e"), QByteArray("data")));
    EXPECT_FALSE(Utils::decryptFile(path("file/plain"), path("e"), false));
    QFile target(path("file/target"));
    EXPECT_FALSE(Utils::decryptFileToTemp(target, path("e"), false));
}

TEST(EnvelopeText, Base64Only)
{
    QString text = "2026-01-31";
    ASSERT_TRUE(Utils::encryptText(text));
    EXPECT_EQ(text, QString::fromLatin1(QByteArray("2026-01-31").toBase64()));
    ASSERT_TRUE(Utils::decryptText(text));
    EXPECT_EQ(text, "2026-01-31");
    // The explicit size 5 is needed because the literal would otherwise end at its zero byte.
    // decryptText then cuts the decoded text at that zero.
    QString zero = QString::fromLatin1(QByteArray("ab\0cd", 5).toBase64());
    ASSERT_TRUE(Utils::decryptText(zero));
    EXPECT_EQ(zero, "ab");
}
