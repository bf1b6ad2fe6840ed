/*
 * Appends raw values and zero runs to one growing buffer that can be read as a file; the appenders
 * return the object so calls chain.
 */
#include "support/CraftedBytes.h"

#include <cstring>

#include "bvcommon/VirtualFile.h"

namespace bytefix {

Bytes& Bytes::raw(const void* p, size_t n)
{
    // Resizing may move the buffer, so p must not point into data.
    const size_t at = data.size();
    data.resize(at + n);
    std::memcpy(data.data() + at, p, n);
    return *this;
}

Bytes& Bytes::zeros(size_t n)
{
    data.insert(data.end(), n, '\0');
    return *this;
}

std::shared_ptr<bvslicer::IVirtualFile> Bytes::file() const
{
    return std::make_shared<bvslicer::MemFile>(data.data(), static_cast<long long>(data.size()));
}

} // namespace bytefix
