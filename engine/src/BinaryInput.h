#pragma once

#include <istream>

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

} // namespace bvslicer
