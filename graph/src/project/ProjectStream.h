#pragma once

// Bounded sequential reading of project files (svp and the legacy dqp). Every
// read is checked and every count is held against the bytes left before a
// vector is sized, so a forged count can neither overrun the file nor
// allocate beyond it; both end in std::runtime_error.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <istream>
#include <stdexcept>
#include <string>
#include <vector>

namespace graph {
namespace svp {

// Sequential reads over a file of known size. Every read is checked and every
// count is held against the bytes left before a vector is sized, so a forged
// count can neither overrun the file nor allocate beyond it.
class Reader {
public:
    Reader(std::istream& in, uint64_t size) : m_in(in), m_size(size) {}

    uint64_t position()
    {
        const auto pos = m_in.tellg();
        if (pos < 0)
            fail();
        return static_cast<uint64_t>(pos);
    }
    uint64_t left() { return m_size - std::min(m_size, position()); }

    void seek(uint64_t offset)
    {
        if (offset > m_size)
            throw std::runtime_error("project offset beyond the end of the file");
        m_in.seekg(static_cast<std::streamoff>(offset));
        if (!m_in)
            fail();
    }

    void bytes(void* out, uint64_t n)
    {
        if (n == 0)
            return;
        if (n > left())
            fail();
        m_in.read(static_cast<char*>(out), static_cast<std::streamsize>(n));
        if (!m_in || static_cast<uint64_t>(m_in.gcount()) != n)
            fail();
    }

    template <typename T>
    T get(const char* record, size_t offset)
    {
        T value;
        std::memcpy(&value, record + offset, sizeof(T));
        return value;
    }

    uint32_t u32()
    {
        uint32_t v;
        bytes(&v, 4);
        return v;
    }

    int32_t i32()
    {
        int32_t v;
        bytes(&v, 4);
        return v;
    }

    float f32()
    {
        float v;
        bytes(&v, 4);
        return v;
    }

    // Passes over n bytes that must lie inside the file.
    void skip(uint64_t n)
    {
        if (n > left())
            fail();
        seek(position() + n);
    }

    // Checks that count items of at least itemSize bytes each fit in what is
    // left of the file.
    void bound(uint64_t count, uint64_t itemSize)
    {
        if (count * itemSize > left())
            throw std::runtime_error("project count or length beyond the end of the file");
    }

    template <typename T>
    void array(std::vector<T>& out, uint64_t count)
    {
        bound(count, sizeof(T));
        out.resize(count);
        bytes(out.data(), count * sizeof(T));
    }

    std::string text(uint32_t length)
    {
        bound(length, 1);
        std::string s(length, '\0');
        bytes(&s[0], length);
        s.resize(std::strlen(s.c_str()));
        return s;
    }

    [[noreturn]] void fail() { throw std::runtime_error("project file truncated"); }

private:
    std::istream& m_in;
    uint64_t m_size;
};

}  // namespace svp
}  // namespace graph
