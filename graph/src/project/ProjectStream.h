#pragma once

// Bounded sequential reading of project files (svp and the legacy dqp). Every
// read is checked and every count is held against the bytes left before a
// vector is sized, so a forged count can neither overrun the file nor
// allocate beyond it; both end in std::runtime_error.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <istream>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace graph {
namespace svp {

// Sequential reads over a file of known size. Every read is checked and every
// count is held against the bytes left before a vector is sized, so a forged
// count can neither overrun the file nor allocate beyond it.
//
// Every byte is read at most once: a seek that would read bytes already read
// (a raft or support offset pointing back into a record, two models naming
// one stored raft) is refused at the first such read. So what a file builds
// stays proportional to its size, however its offsets are forged.
class Reader {
public:
    Reader(std::istream& in, uint64_t size) : m_in(in), m_size(size)
    {
        const auto pos = m_in.tellg();
        if (pos < 0)
            fail();
        m_pos = m_runStart = static_cast<uint64_t>(pos);
    }

    uint64_t position() const { return m_pos; }
    uint64_t left() const { return m_size - std::min(m_size, m_pos); }

    void seek(uint64_t offset)
    {
        if (offset > m_size)
            throw std::runtime_error("project offset beyond the end of the file");
        if (offset == m_pos)
            return;
        if (m_pos > m_runStart)
            m_done[m_runStart] = m_pos;
        m_in.seekg(static_cast<std::streamoff>(offset));
        if (!m_in)
            fail();
        m_pos = m_runStart = offset;
    }

    void bytes(void* out, uint64_t n)
    {
        if (n == 0)
            return;
        if (n > left())
            fail();
        // The run being read never overlaps itself; only earlier runs count.
        const auto after = m_done.lower_bound(m_pos + n);
        if (after != m_done.begin() && std::prev(after)->second > m_pos)
            throw std::runtime_error("project offset points at bytes already read");
        m_in.read(static_cast<char*>(out), static_cast<std::streamsize>(n));
        if (!m_in || static_cast<uint64_t>(m_in.gcount()) != n)
            fail();
        m_pos += n;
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
    uint64_t m_pos = 0;
    uint64_t m_runStart = 0;               // where the current sequential run began
    std::map<uint64_t, uint64_t> m_done;   // earlier runs: first byte -> one past the last
};

}  // namespace svp
}  // namespace graph
