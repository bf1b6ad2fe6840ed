#pragma once

// Takes values one after another from a fuzz input; past its end every value
// is zero, so every input means something.

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace fuzz {

class ByteReader
{
public:
    ByteReader(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}

    template <typename T>
    T take()
    {
        T value{};
        const size_t n = m_pos + sizeof(T) <= m_size ? sizeof(T) : (m_pos < m_size ? m_size - m_pos : 0);
        if (n)
            std::memcpy(&value, m_data + m_pos, n);
        m_pos += sizeof(T);
        return value;
    }
    bool flag() { return take<uint8_t>() & 1; }
    // A small count: 0 to max.
    int count(int max) { return take<uint8_t>() % (max + 1); }
    bool done() const { return m_pos >= m_size; }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
};

} // namespace fuzz
