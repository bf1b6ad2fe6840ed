/*
 * Exercises files in memory and on disk through one interface, together with the stream buffer
 * that lets standard streams use them. Failures show in two ways: open and the MemFile constructor
 * throw, while read, write and seek answer through their return values. The constructor decides
 * whether a MemFile reads or writes, and for a DiskFile the mode given to open does. Direct calls
 * and the stream buffer work on the same file, so a seek through one affects the other.
 */
#include "bvcommon/VirtualFile.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fstream>
#include <istream>
#include <iterator>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

using namespace bvslicer;

namespace {

// Reads with the standard library and not with DiskFile, so an error in DiskFile's writing cannot
// be hidden by a matching one in its reading.
std::string slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The temporary stream is destroyed at the end of the statement, so the file is complete and
// closed when spit returns.
void spit(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

// Distinct bytes at every position, longer than one get buffer, so a lost or
// repeated block shows up.
std::string pattern(size_t n)
{
    std::string s(n, '\0');
    // i * 7 alone would repeat every 256 bytes; i / 251 moves the sequence on by one every 251
    // bytes, so blocks at different offsets differ. Position 0 holds 0, while position 4096 holds
    // (28672 + 16) & 0xff = 16.
    for (size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>((i * 7 + i / 251) & 0xff);
    return s;
}

// Exceptions other than std::runtime_error are let through and fail the test.
template <typename Fn>
std::string errorText(Fn fn)
{
    try {
        fn();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "<no error>";
}

} // namespace

TEST(MemFile, ReadsInChunksAndReportsTheEnd)
{
    const char data[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    MemFile f(data, sizeof data);
    f.open(IVirtualFile::openRead);
    char buf[4];
    EXPECT_EQ(f.read(buf, 4), 4);
    EXPECT_EQ(f.read(buf, 4), 4);
    // 10 bytes in steps of 4 arrive as 4, 4 and 2. The short read is no error, and the end shows
    // only as the 0 of the next call.
    EXPECT_EQ(f.read(buf, 4), 2);
    EXPECT_EQ(buf[1], 9);
    EXPECT_EQ(f.read(buf, 4), 0);
    EXPECT_EQ(f.tell(), 10);

    // Past the end by a seek: still nothing, no out-of-range copy.
    ASSERT_EQ(f.seek(100, IVirtualFile::seekBegin), 0);
    EXPECT_EQ(f.read(buf, 4), 0);
    EXPECT_EQ(f.read(buf, -1), 0);

    // Opening again restarts at 0.
    f.open(IVirtualFile::openRead);
    EXPECT_EQ(f.read(buf, 1), 1);
    EXPECT_EQ(buf[0], 0);
}

TEST(MemFile, WritesGrowTheVectorAndFillGapsWithZeros)
{
    std::vector<char> bytes;
    MemFile f(bytes);
    f.open(IVirtualFile::openWrite);
    // A writer may seek past the end. Two bytes written at 5 give a size of 7, with zeros in the
    // five places before them.
    ASSERT_EQ(f.seek(5, IVirtualFile::seekBegin), 0);
    EXPECT_EQ(f.write("ab", 2), 2);
    EXPECT_EQ(bytes, (std::vector<char>{0, 0, 0, 0, 0, 'a', 'b'}));

    // Overwriting inside never shrinks the vector.
    ASSERT_EQ(f.seek(1, IVirtualFile::seekBegin), 0);
    EXPECT_EQ(f.write("X", 1), 1);
    EXPECT_EQ(bytes.size(), 7u);
    EXPECT_EQ(bytes[1], 'X');
    // The end is the vector's size and not the last write position: 7 - 1 = 6, although the write
    // before stopped at 2.
    ASSERT_EQ(f.seek(-1, IVirtualFile::seekEnd), 0);
    EXPECT_EQ(f.tell(), 6);
}

TEST(MemFile, WrongUseIsRefusedWithoutSideEffects)
{
    const char data[4] = {1, 2, 3, 4};
    std::vector<char> bytes{'q'};
    MemFile reader(data, 4);
    MemFile writer(bytes);
    char buf[4];

    EXPECT_EQ(errorText([&] { reader.open(IVirtualFile::openWrite); }),
              "The open mode is inconsistent with the constructor");
    EXPECT_EQ(errorText([&] { writer.open(IVirtualFile::openRead); }),
              "The open mode is inconsistent with the constructor");
    // A null buffer with a size above 0 and a negative size are both refused at construction,
    // before a read could use them.
    EXPECT_EQ(errorText([] { MemFile(nullptr, 3); }), "the read buffer is invalid.");
    EXPECT_EQ(errorText([&] { MemFile(data, -1); }), "the read buffer is invalid.");

    // A call in the wrong direction gives 0 here, while a DiskFile that is not open answers -1.
    EXPECT_EQ(reader.write("z", 1), 0);
    EXPECT_EQ(writer.read(buf, 1), 0);
    EXPECT_EQ(bytes, std::vector<char>{'q'});

    ASSERT_EQ(reader.seek(2, IVirtualFile::seekBegin), 0);
    // From 2, a step of -3 would lead to -1. The refused seek must leave the position at 2, which
    // the last line checks.
    EXPECT_EQ(reader.seek(-3, IVirtualFile::seekCurrent), -1);
    EXPECT_NE(reader.seek(0, static_cast<IVirtualFile::seek_dir_t>(7)), 0);
    EXPECT_EQ(reader.tell(), 2);
}

TEST(DiskFile, OpenFailuresAndClosedFiles)
{
    QTemporaryDir dir;
    const std::string missing = dir.path().toStdString() + "/no/such/file.bin";
    DiskFile f(missing);
    EXPECT_EQ(errorText([&] { f.open(IVirtualFile::openRead); }), "fail to open file " + missing);

    char buf[4];
    EXPECT_EQ(f.read(buf, 4), -1);
    EXPECT_EQ(f.write("abcd", 4), -1);
    EXPECT_EQ(f.seek(0, IVirtualFile::seekBegin), -1);
    // With no open file there is nothing to write out, so flush reports success where the calls
    // above report -1.
    EXPECT_EQ(f.flush(), 0);
    f.close(); // harmless when closed
}

TEST(DiskFile, ReadWriteSeekAndSize)
{
    QTemporaryDir dir;
    const std::string path = dir.path().toStdString() + "/data.bin";
    spit(path, "old contents that must disappear");

    const std::string content = pattern(10000);
    {
        DiskFile out(path);
        out.open(IVirtualFile::openWrite); // empties the existing file
        // The content is split into 6000 and 4000 bytes, so the second write must continue where
        // the first one stopped.
        EXPECT_EQ(out.write(content.data(), 6000), 6000);
        EXPECT_EQ(out.tell(), 6000);
        EXPECT_EQ(out.write(content.data() + 6000, 4000), 4000);
        EXPECT_EQ(out.flush(), 0);
    } // the destructor closes
    EXPECT_EQ(slurp(path), content);

    DiskFile in(path);
    in.open(IVirtualFile::openRead);
    // The stream only borrows the buffer and does not delete it, so the DiskFile has to outlive
    // the stream.
    std::istream stream(in.rdbuf());
    const std::string all((std::istreambuf_iterator<char>(stream)), {});
    EXPECT_EQ(all, content);

    // Size by seeking to the end; reading at the end gives nothing.
    EXPECT_EQ(stream.rdbuf()->pubseekoff(0, std::ios_base::end), std::streampos(10000));
    char buf[8];
    // This read goes to the file directly, past the stream buffer, and must find it at its end
    // too.
    EXPECT_EQ(in.read(buf, 8), 0);

    // Back to the start reads from the start again.
    EXPECT_EQ(stream.rdbuf()->pubseekpos(0), std::streampos(0));
    stream.clear();
    std::string head(5, '\0');
    stream.read(&head[0], 5);
    EXPECT_EQ(head, content.substr(0, 5));

    EXPECT_EQ(in.seek(0, static_cast<IVirtualFile::seek_dir_t>(3)), -1);
}

TEST(BVStreamBuf, PositionsStayExactWhileReadingAndWriting)
{
    const std::string content = pattern(9000);
    MemFile in(content.data(), static_cast<long long>(content.size()));
    in.open(IVirtualFile::openRead);
    std::istream stream(in.rdbuf());

    // Asking the position in the middle of a buffered block must neither
    // report the file's read-ahead nor drop the buffered bytes.
    std::string part(100, '\0');
    stream.read(&part[0], 100);
    EXPECT_EQ(stream.tellg(), std::streampos(100));
    std::string rest((std::istreambuf_iterator<char>(stream)), {});
    EXPECT_EQ(part + rest, content);

    // Relative seek from the logical position.
    stream.clear();
    // 4095 + 2 = 4097 crosses offset 4096. A relative seek counted from the end of the read-ahead
    // would land somewhere else.
    stream.seekg(4095);
    stream.seekg(2, std::ios_base::cur);
    // get returns the byte as a value from 0 to 255, while a plain char may be negative, so the
    // expected byte is cast.
    EXPECT_EQ(stream.get(), static_cast<unsigned char>(content[4097]));

    // Writing has no buffer: every put reaches the vector at once.
    std::vector<char> bytes;
    MemFile out(bytes);
    std::ostream os(out.rdbuf());
    os << "abc";
    os.put('d');
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "abcd");
    EXPECT_EQ(os.tellp(), std::streampos(4));
    // Seeking back overwrites in place: only 'b' at position 1 changes, and "cd" behind it stays.
    os.seekp(1);
    os << 'Z';
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "aZcd");
}
