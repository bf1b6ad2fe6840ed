/*
 * Seals byte arrays into envelopes and opens them again, checking exact sizes, refusal messages
 * and, through the openssl tool, that another program can read the result. The helpers put a
 * MemFile around a vector, so a test can inspect or damage the raw bytes between sealing and
 * opening. An envelope is a 4-byte plain length followed by ciphertext in 16-byte blocks. The
 * current key and iv are shared by the whole process, so a test that replaces them must put the
 * defaults back before another one runs.
 */
#include "bvcommon/EncryptProc.h"
#include "bvcommon/EnvelopeKeys.h"
#include "bvcommon/VirtualFile.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <vector>

using namespace bvslicer;

namespace {

std::vector<char> seal(const QByteArray& plain)
{
    std::vector<char> bytes;
    MemFile out(bytes);
    EncryptProc::save_encrypted(plain, &out);
    return bytes;
}

// Refusals come out as std::runtime_error. An empty vector is passed on with size 0 and must be
// refused too, not read as an empty text.
QByteArray open(const std::vector<char>& bytes)
{
    MemFile in(bytes.data(), static_cast<long long>(bytes.size()));
    return EncryptProc::load_encrypted(&in);
}

// Needs at least 4 bytes, since memcpy does not look at the vector's size. seal gives that many
// even for an empty text.
int32_t storedLength(const std::vector<char>& bytes)
{
    int32_t l = 0;
    std::memcpy(&l, bytes.data(), 4); // the build machine is little-endian like the format
    return l;
}

} // namespace

TEST(EncryptProc, EnvelopeSizes)
{
    struct Case {
        int plain;
        size_t file;
    };
    // The size is 4 plus the plain size rounded up to a multiple of 16. 17 bytes take two blocks,
    // so 4 + 32 = 36, while 16 bytes fill one block and get no extra padding block.
    for (const Case c : {Case{0, 4}, Case{1, 20}, Case{16, 20}, Case{17, 36}, Case{32, 36}}) {
        SCOPED_TRACE(c.plain);
        const std::vector<char> bytes = seal(QByteArray(c.plain, 'x'));
        ASSERT_EQ(bytes.size(), c.file);
        // The length counts plain bytes before padding, 17 and not 32, and is readable without the
        // key.
        EXPECT_EQ(storedLength(bytes), c.plain);
    }
    EXPECT_EQ(seal(QByteArray()), std::vector<char>(4, 0));
}

TEST(EncryptProc, RoundTripKeepsEveryByte)
{
    // Trailing 0x80 and 0x00 bytes look like padding; the stored length keeps them.
    const QByteArray texts[] = {QByteArray(), QByteArray("precision = 0.1\n"),
                                QByteArray("ends in padding-like bytes\x80\0\0", 29),
                                QByteArray(5000, '\x80')};
    // The third text is built with its size, 26 characters plus 3 bytes, because a QByteArray made
    // from a bare C string would stop at the first zero.
    for (const QByteArray& t : texts) {
        const std::vector<char> bytes = seal(t);
        EXPECT_EQ(open(bytes), t);
        EXPECT_EQ(seal(t), bytes) << "fixed key and iv must give the same bytes";
    }
}

TEST(EncryptProc, DiskFileRoundTrip)
{
    QTemporaryDir dir;
    const std::string path = dir.path().toStdString() + "/cfg.enc";
    const QByteArray text("[raft]\nenable = true\n");
    {
        // The inner scope ends the writing DiskFile, which closes it before the same path is read.
        DiskFile f(path);
        EncryptProc::save_encrypted(text, &f);
    }
    DiskFile f(path);
    EXPECT_EQ(EncryptProc::load_encrypted(&f), text);
}

TEST(EncryptProc, RefusesLengthsThatDoNotFitTheData)
{
    std::vector<char> bytes = seal(QByteArray(20, 'a')); // 4 + 32 bytes
    struct Case {
        int32_t length;
        const char* what;
    };
    // 20 plain bytes leave 32 cipher bytes, so 33 is the smallest length the data cannot hold.
    // INT32_MIN has no positive counterpart, so a check that negated it would overflow.
    for (const Case c : {Case{-1, "negative"}, Case{33, "beyond the data"}, Case{INT32_MIN, "minimum"}}) {
        SCOPED_TRACE(c.what);
        // Only the length field changes, so each pass replaces the value of the one before and the
        // ciphertext stays intact.
        std::memcpy(bytes.data(), &c.length, 4);
        try {
            open(bytes);
            FAIL() << "accepted a stored length of " << c.length;
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(std::to_string(c.length)), std::string::npos) << e.what();
        }
    }
    EXPECT_THROW(open(std::vector<char>{1, 0, 0}), std::runtime_error);
    EXPECT_THROW(open(std::vector<char>{}), std::runtime_error);

    // Constructing a DiskFile on a missing path does not throw; the failure comes when
    // load_encrypted needs the data.
    DiskFile missing("/nonexistent/dir/x.enc");
    EXPECT_THROW(EncryptProc::load_encrypted(&missing), std::runtime_error);

    // A refused file on disk is named in the message.
    QTemporaryDir dir;
    const std::string path = dir.path().toStdString() + "/short.enc";
    {
        QFile f(QString::fromStdString(path));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("\x01\x00", 2);
    }
    DiskFile shortFile(path);
    try {
        EncryptProc::load_encrypted(&shortFile);
        FAIL() << "accepted a 2-byte envelope";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
    }
}

TEST(EnvelopeKeys, DefaultsHaveTheSharedFormAndCanBeReplaced)
{
    // An ASSERT returns from the test at once and would skip the reset at the end, but a
    // destructor still runs on that path.
    struct ResetKeys {
        ~ResetKeys() { EnvelopeKeys::reset(); }
    } resetKeys; // later tests must see the defaults even if this one fails
    const EnvelopeKeys defaults = EnvelopeKeys::defaults();
    ASSERT_TRUE(defaults.isValid());
    // 38 characters are 32 digits in groups of 8-4-4-4-12, 4 dashes and 2 brackets, the same form
    // as the replacement key below.
    EXPECT_EQ(defaults.keyText.size(), 38u);
    EXPECT_EQ(defaults.iv.size(), 16u);

    const QByteArray text("profile text");
    const std::vector<char> withDefaults = seal(text);

    EnvelopeKeys other{"[00000000-1111-2222-3333-444444444444]", "abcdefghijklmnop"};
    ASSERT_TRUE(EnvelopeKeys::set(other));
    EXPECT_NE(seal(text), withDefaults);
    // With other keys, open returns a different text instead of throwing.
    EXPECT_NE(open(withDefaults), text);

    // Each refused pair has one bad part, first the key text and then the iv. The check after them
    // shows that a refused set leaves the current key text in place.
    EXPECT_FALSE(EnvelopeKeys::set({"[lowercase-not-ok]", "abcdefghijklmnop"}));
    EXPECT_FALSE(EnvelopeKeys::set({defaults.keyText, "short"}));
    EXPECT_EQ(EnvelopeKeys::current().keyText, other.keyText);

    EnvelopeKeys::reset();
    EXPECT_EQ(open(withDefaults), text);
}

// An independent reader: the openssl command line must open our envelope.
TEST(EncryptProc, OpensWithOpensslCommandLine)
{
    const QString openssl = QStandardPaths::findExecutable("openssl");
    if (openssl.isEmpty())
        GTEST_SKIP() << "openssl command line not installed";

    const QByteArray plain("layerHeight = 0.05\nprintMode = ref\n[raft]\nenable = true\n");
    const std::vector<char> bytes = seal(plain);
    QTemporaryDir dir;
    const QString cipherPath = dir.filePath("cipher.bin");
    {
        // QFile buffers its writes; leaving the scope closes it, so openssl finds the complete
        // file.
        QFile f(cipherPath);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Skips the 4-byte length, which is not part of the ciphertext.
        f.write(bytes.data() + 4, static_cast<qint64>(bytes.size() - 4));
    }
    const EnvelopeKeys keys = EnvelopeKeys::current();
    // The AES-128 key is the first 16 characters of the key text taken as raw bytes. openssl wants
    // them as 32 hex digits.
    const QByteArray key = QByteArray::fromStdString(keys.keyText).left(16).toHex();
    const QByteArray iv = QByteArray::fromStdString(keys.iv).toHex();

    QProcess p;
    p.start(openssl, {"enc", "-d", "-aes-128-ofb", "-K", QString::fromLatin1(key), "-iv",
                      QString::fromLatin1(iv), "-in", cipherPath});
    ASSERT_TRUE(p.waitForFinished(10000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    const QByteArray out = p.readAllStandardOutput();
    EXPECT_EQ(out.left(plain.size()), plain);
    // Ofb is a stream mode, so openssl strips no padding. The 56 bytes of text come back as 64:
    // the text, one 0x80 and 7 zeros.
    EXPECT_EQ(out.mid(plain.size()), char(0x80) + QByteArray(out.size() - plain.size() - 1, '\0'));
}
