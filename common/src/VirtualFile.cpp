/*
 * Gives disk files and memory buffers one interface for reading, writing and seeking, and adapts
 * it to C++ streams. Each file object owns one BVStreamBuf, which calls back into the file's read,
 * write, seek and tell. Reading is buffered in the adapter, so the file position can run ahead of
 * what a stream has consumed; writing goes straight through. The low-level calls report trouble by
 * their return values, while opening a file and constructing a MemFile throw.
 */
#include "bvcommon/VirtualFile.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace bvslicer {

// ---------------------------------------------------------------- VirtualFile

VirtualFile::VirtualFile() : m_streamBuf(new BVStreamBuf(this)) {}

VirtualFile::~VirtualFile() { delete m_streamBuf; }

// The buffer belongs to the file and dies with it, so a stream built on it must not be used after
// the file is gone. Streams made on the same file share its read-ahead bytes.
BVStreamBuf* VirtualFile::rdbuf() const { return m_streamBuf; }

// ------------------------------------------------------------------- DiskFile

DiskFile::DiskFile(const std::string& path) : m_path(path) {}

DiskFile::~DiskFile() { close(); }

void DiskFile::open(open_mode_t mode)
{
    // Reopening first releases the previous handle, which would otherwise leak when m_file is
    // overwritten.
    close();
    m_file = std::fopen(m_path.c_str(), mode == openWrite ? "wb" : "rb");
    if (!m_file)
        throw std::runtime_error("fail to open file " + m_path);
}

void DiskFile::close()
{
    // Clearing the pointer makes a second call harmless, as when the destructor follows an
    // explicit close.
    if (m_file) {
        std::fclose(m_file);
        m_file = nullptr;
    }
}

int DiskFile::flush() { return m_file ? std::fflush(m_file) : 0; }

int DiskFile::read(char* buffer, int count)
{
    // A closed file gives -1 and the end of the file gives 0; BVStreamBuf treats both as the end
    // of input.
    if (!m_file || count < 0)
        return -1;
    return static_cast<int>(std::fread(buffer, 1, static_cast<size_t>(count), m_file));
}

int DiskFile::write(const char* data, int count)
{
    if (!m_file || count < 0)
        return -1;
    return static_cast<int>(std::fwrite(data, 1, static_cast<size_t>(count), m_file));
}

int DiskFile::seek(long long offset, seek_dir_t dir)
{
    if (!m_file)
        return -1;
    int whence;
    switch (dir) {
    case seekBegin: whence = SEEK_SET; break;
    case seekCurrent: whence = SEEK_CUR; break;
    case seekEnd: whence = SEEK_END; break;
    default: return -1;
    }
    return fseeko(m_file, static_cast<off_t>(offset), whence);
}

long long DiskFile::tell() { return m_file ? static_cast<long long>(ftello(m_file)) : -1; }

// -------------------------------------------------------------------- MemFile

MemFile::MemFile(const char* data, long long size)
    : m_readData(data), m_readSize(size), m_mode(openRead)
{
    // A null pointer is refused even with size 0. The bytes are not copied, so the caller must
    // keep them alive as long as this object.
    if (!data || size < 0)
        throw std::runtime_error("the read buffer is invalid.");
}

MemFile::MemFile(std::vector<char>& bytes) : m_writeBytes(&bytes), m_mode(openWrite) {}

void MemFile::open(open_mode_t mode)
{
    // The constructor fixes the direction, so open can only confirm it and rewind. Bytes already
    // in a write buffer stay and are overwritten from the start.
    if (mode != m_mode)
        throw std::runtime_error("The open mode is inconsistent with the constructor");
    m_position = 0;
}

int MemFile::read(char* buffer, int count)
{
    // The position may lie past the end after a seek, hence >= rather than ==. With 10 bytes and
    // position 8, a request for 5 returns 2, and the next returns 0.
    if (m_mode != openRead || count <= 0 || m_position >= m_readSize)
        return 0;
    const long long n = std::min<long long>(count, m_readSize - m_position);
    std::memcpy(buffer, m_readData + m_position, static_cast<size_t>(n));
    m_position += n;
    return static_cast<int>(n);
}

int MemFile::write(const char* data, int count)
{
    if (m_mode != openWrite || count <= 0)
        return 0;
    // Comparing by subtraction avoids computing m_position + count, which could overflow after a
    // seek to a huge position.
    if (static_cast<unsigned long long>(m_position) > m_writeBytes->max_size() - count)
        return 0;
    const long long end = m_position + count;
    // A gap left by seeking past the end is filled with zeros: with 3 bytes, position 5 and count
    // 2, the buffer grows to 7 and bytes 3 and 4 are zero. A write inside the buffer keeps the
    // tail.
    if (m_writeBytes->size() < static_cast<size_t>(end))
        m_writeBytes->resize(static_cast<size_t>(end), 0);
    std::memcpy(m_writeBytes->data() + m_position, data, static_cast<size_t>(count));
    m_position = end;
    return count;
}

int MemFile::seek(long long offset, seek_dir_t dir)
{
    const long long length =
        m_mode == openRead ? m_readSize : static_cast<long long>(m_writeBytes->size());
    long long base;
    switch (dir) {
    case seekBegin: base = 0; break;
    case seekCurrent: base = m_position; break;
    case seekEnd: base = length; break;
    default: return -1; // an unknown direction keeps the position
    }
    // Positions far beyond any buffer are refused like negative ones rather
    // than overflowing.
    if ((offset > 0 && base > std::numeric_limits<long long>::max() - offset) || base + offset < 0)
        return -1;
    // Going past the end is allowed; reads there return 0 bytes. With 10 bytes, seekEnd and -3
    // gives 7.
    m_position = base + offset;
    return 0;
}

// ---------------------------------------------------------------- BVStreamBuf

BVStreamBuf::BVStreamBuf(IVirtualFile* file) : m_file(file) { setg(nullptr, nullptr, nullptr); }

// Converting through to_int_type keeps a 0xFF byte distinct from eof.
BVStreamBuf::int_type BVStreamBuf::underflow()
{
    if (gptr() < egptr())
        return traits_type::to_int_type(*gptr());
    const int n = m_file->read(m_getBuffer.data(), kGetBufferSize);
    if (n <= 0) {
        setg(nullptr, nullptr, nullptr);
        return traits_type::eof();
    }
    setg(m_getBuffer.data(), m_getBuffer.data(), m_getBuffer.data() + n);
    return traits_type::to_int_type(*gptr());
}

std::streamsize BVStreamBuf::xsputn(const char* s, std::streamsize n)
{
    // The file interface counts in int; larger writes go in pieces.
    std::streamsize done = 0;
    // A write of 3000000000 bytes goes out as 2147483647 and then 852516353. A short piece ends
    // the loop, and the smaller total makes the ostream set badbit.
    while (done < n) {
        const int chunk = static_cast<int>(
            std::min<std::streamsize>(n - done, std::numeric_limits<int>::max()));
        const int w = m_file->write(s + done, chunk);
        if (w <= 0)
            break;
        done += w;
        if (w < chunk)
            break;
    }
    return done;
}

BVStreamBuf::int_type BVStreamBuf::overflow(int_type c)
{
    // An eof argument means there is no character to store, so success is reported without
    // writing.
    if (traits_type::eq_int_type(c, traits_type::eof()))
        return traits_type::not_eof(c);
    const char ch = traits_type::to_char_type(c);
    return m_file->write(&ch, 1) == 1 ? c : traits_type::eof();
}

BVStreamBuf::pos_type BVStreamBuf::seekoff(off_type offset, std::ios_base::seekdir dir,
                                           std::ios_base::openmode)
{
    IVirtualFile::seek_dir_t fileDir;
    if (dir == std::ios_base::beg) {
        fileDir = IVirtualFile::seekBegin;
    } else if (dir == std::ios_base::cur) {
        fileDir = IVirtualFile::seekCurrent;
        // The file is ahead of the stream by the unread bytes of the get
        // area; without this a tellg() in the middle of reading would skip
        // them.
        offset -= static_cast<off_type>(egptr() - gptr());
    } else {
        fileDir = IVirtualFile::seekEnd;
    }
    // The buffered bytes belong to the old position and must go. This has to follow the correction
    // above: with 100 bytes fetched and 30 consumed, tellg() turns offset 0 into -70 and lands on
    // 30, but on an emptied area the difference would be 0.
    setg(nullptr, nullptr, nullptr);
    if (m_file->seek(static_cast<long long>(offset), fileDir) != 0)
        return pos_type(off_type(-1));
    return pos_type(off_type(m_file->tell()));
}

BVStreamBuf::pos_type BVStreamBuf::seekpos(pos_type pos, std::ios_base::openmode which)
{
    return seekoff(off_type(pos), std::ios_base::beg, which);
}

} // namespace bvslicer
