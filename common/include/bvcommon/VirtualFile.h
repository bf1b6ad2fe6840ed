#pragma once

// One small file interface for everything the engine reads or writes, so the
// same INI, JSON and binary readers work on a file on disk or on bytes held in
// memory (an opened envelope, a configuration about to be sealed).

#include <array>
#include <cstdio>
#include <streambuf>
#include <string>
#include <vector>

namespace bvslicer {

class BVStreamBuf;

class IVirtualFile {
public:
    enum open_mode_t { openRead = 0, openWrite = 1 };
    // Same numbers as std::ios_base::beg, cur and end.
    enum seek_dir_t { seekBegin = 0, seekCurrent = 1, seekEnd = 2 };

    virtual ~IVirtualFile() = default;

    // Throws std::runtime_error when the file cannot be opened in that mode.
    virtual void open(open_mode_t mode) = 0;
    virtual void close() = 0;
    virtual int flush() = 0;
    // A stream buffer over this file, for std::istream / std::ostream.
    virtual BVStreamBuf* rdbuf() const = 0;
    // Bytes transferred; 0 at the end of the data; -1 when the file is not usable.
    virtual int read(char* buffer, int count) = 0;
    virtual int write(const char* data, int count) = 0;
    // 0 on success, non-zero when the position could not be set.
    virtual int seek(long long offset, seek_dir_t dir) = 0;
    virtual long long tell() = 0;
};

// Owns the stream buffer, which lives exactly as long as the file object.
class VirtualFile : public IVirtualFile {
public:
    VirtualFile();
    ~VirtualFile() override;
    VirtualFile(const VirtualFile&) = delete;
    VirtualFile& operator=(const VirtualFile&) = delete;

    BVStreamBuf* rdbuf() const override;

private:
    BVStreamBuf* m_streamBuf;
};

// A file on disk, opened in binary mode ("rb" or "wb").
class DiskFile : public VirtualFile {
public:
    explicit DiskFile(const std::string& path);
    ~DiskFile() override;

    // openWrite creates or empties the file. Opening an open file closes it first.
    void open(open_mode_t mode) override;
    void close() override;
    int flush() override;
    int read(char* buffer, int count) override;
    int write(const char* data, int count) override;
    int seek(long long offset, seek_dir_t dir) override;
    // -1 while closed.
    long long tell() override;

    const std::string& path() const { return m_path; }

private:
    std::string m_path;
    std::FILE* m_file = nullptr;
};

// Bytes in memory that the caller keeps alive: either a read-only buffer or a
// write-only byte vector. The vector grows on writes and never shrinks.
class MemFile : public VirtualFile {
public:
    // Read-only form. Throws std::runtime_error "the read buffer is invalid."
    // for a null buffer or a negative size.
    MemFile(const char* data, long long size);
    // Write-only form.
    explicit MemFile(std::vector<char>& bytes);

    // The mode must match the constructor's form; every call restarts at 0.
    void open(open_mode_t mode) override;
    void close() override {}
    int flush() override { return 0; }
    // Reading past the end returns 0; reading the write form returns 0.
    int read(char* buffer, int count) override;
    // Writing the read form returns 0; a gap before the position is zero-filled.
    int write(const char* data, int count) override;
    // A negative resulting position returns -1 and keeps the position.
    int seek(long long offset, seek_dir_t dir) override;
    long long tell() override { return m_position; }

private:
    const char* m_readData = nullptr;
    long long m_readSize = 0;
    std::vector<char>* m_writeBytes = nullptr;
    open_mode_t m_mode;
    long long m_position = 0;
};

// Standard stream buffer over an IVirtualFile: a 4096-byte get area for
// reading, no put buffer (every put goes straight to the file's write).
class BVStreamBuf : public std::streambuf {
public:
    explicit BVStreamBuf(IVirtualFile* file);

protected:
    int_type underflow() override;
    std::streamsize xsputn(const char* s, std::streamsize n) override;
    int_type overflow(int_type c) override;
    pos_type seekoff(off_type offset, std::ios_base::seekdir dir,
                     std::ios_base::openmode which) override;
    pos_type seekpos(pos_type pos, std::ios_base::openmode which) override;

private:
    static constexpr int kGetBufferSize = 4096;
    IVirtualFile* m_file;
    std::array<char, kGetBufferSize> m_getBuffer{};
};

} // namespace bvslicer
