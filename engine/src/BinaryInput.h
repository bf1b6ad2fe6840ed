#pragma once

#include <cstddef>
#include <cstring>
#include <istream>
#include <memory>
#include <stdexcept>

#include "bvcommon/VirtualFile.h"

namespace bvslicer {

// Small helpers shared by the binary readers. Their streams throw on failure,
// so a short file ends in the stream's own failure exception.

// One little-endian value as it stands in the file.
template <typename T>
T readValue(std::istream& in)
{
    T v;
    in.read(reinterpret_cast<char*>(&v), sizeof(T));
    return v;
}

// Counts beyond the file would fail on reading anyway; failing first keeps a
// forged count from allocating gigabytes.
inline void checkFits(std::istream& in, unsigned long long count, unsigned long long recordSize,
                      long long fileSize)
{
    if (count * recordSize > static_cast<unsigned long long>(fileSize))
        in.setstate(std::ios::failbit);
}

// The stream's total size; leaves it at its beginning.
inline long long streamSize(std::istream& in)
{
    in.seekg(0, std::ios::end);
    const long long size = static_cast<long long>(in.tellg());
    in.seekg(0, std::ios::beg);
    return size;
}

// A reader's input file opened for reading, as a stream that throws on
// failure and knows the file's size. `missing` is the error text when no file
// is given. The stream starts at the file's beginning.
class BinaryInputStream : public std::istream {
public:
    BinaryInputStream(const std::shared_ptr<IVirtualFile>& file, const char* missing)
        : std::istream(openForReading(file, missing))
    {
        exceptions(std::ios::failbit | std::ios::badbit);
        m_fileSize = streamSize(*this);
    }

    long long fileSize() const { return m_fileSize; }

private:
    static std::streambuf* openForReading(const std::shared_ptr<IVirtualFile>& file, const char* missing)
    {
        if (!file)
            throw std::runtime_error(missing);
        file->open(IVirtualFile::openRead);
        return file->rdbuf();
    }

    long long m_fileSize = 0;
};

// The 24-byte head of the bvm and name files: a magic text compared with its
// terminating zero, then two 4-byte fields at offsets 16 and 20. Throws
// `invalid` when the magic differs.
template <size_t N, typename First, typename Second>
void readTaggedHeader(std::istream& in, const char (&magic)[N], const char* invalid, First& at16, Second& at20)
{
    static_assert(sizeof(First) == 4 && sizeof(Second) == 4, "both fields are 4 bytes");
    constexpr size_t kHeaderSize = 24;
    static_assert(N <= 16, "the magic ends before the first field");
    char header[kHeaderSize];
    in.read(header, kHeaderSize);
    if (std::memcmp(header, magic, N) != 0)
        throw std::runtime_error(invalid);
    std::memcpy(&at16, header + 16, 4);
    std::memcpy(&at20, header + 20, 4);
}

} // namespace bvslicer
