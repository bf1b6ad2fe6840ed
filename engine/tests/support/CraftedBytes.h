#pragma once

// Crafted input files for the readers, built byte by byte in memory. Values
// go in host order: the readers' formats are little-endian, as are the
// machines the tests run on.

#include <cstddef>
#include <exception>
#include <ios>
#include <memory>
#include <string>
#include <vector>

namespace bvslicer {
class IVirtualFile;
}

namespace bytefix {

struct Bytes {
    std::vector<char> data;

    Bytes& raw(const void* p, size_t n);
    template <typename T>
    Bytes& put(T v)
    {
        return raw(&v, sizeof(T));
    }
    Bytes& text(const std::string& s) { return raw(s.data(), s.size()); }
    Bytes& zeros(size_t n);
    // An in-memory file reading these bytes; they must outlive it.
    std::shared_ptr<bvslicer::IVirtualFile> file() const;
};

// What a failing read said: the exception's message, "stream failure" for a
// stream error, "" when it did not fail.
template <typename F>
std::string errorOf(F&& read)
{
    try {
        read();
    } catch (const std::ios_base::failure&) {
        return "stream failure";
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

} // namespace bytefix
