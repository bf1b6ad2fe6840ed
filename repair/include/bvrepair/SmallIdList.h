#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>

namespace bvrepair {

// A list of ids that keeps its first N entries inside the record holding it
// and moves to the heap only beyond them. The adjacency lists of the repair
// topology hold a handful of ids each (two faces on a sound edge, three
// neighbours of a face, about six faces and edges at a vertex); with a heap
// block per list, every build paid an allocation per record and every read
// a second cache miss. Like std::vector, clear() keeps the storage, and the
// order of the entries is the order they were added in.
template <unsigned N>
class SmallIdList {
public:
    using value_type = unsigned;
    using size_type = std::size_t;
    using iterator = unsigned*;
    using const_iterator = const unsigned*;

    SmallIdList() = default;
    SmallIdList(std::initializer_list<unsigned> ids) { append(ids.begin(), ids.end()); }
    SmallIdList(const SmallIdList& other) { append(other.begin(), other.end()); }
    SmallIdList(SmallIdList&& other) noexcept { take(other); }
    SmallIdList& operator=(const SmallIdList& other)
    {
        if (this != &other) {
            clear();
            append(other.begin(), other.end());
        }
        return *this;
    }
    SmallIdList& operator=(SmallIdList&& other) noexcept
    {
        if (this != &other) {
            release();
            take(other);
        }
        return *this;
    }
    ~SmallIdList() { release(); }

    unsigned* data() { return onHeap() ? m_heap : m_inline; }
    const unsigned* data() const { return onHeap() ? m_heap : m_inline; }
    iterator begin() { return data(); }
    iterator end() { return data() + m_size; }
    const_iterator begin() const { return data(); }
    const_iterator end() const { return data() + m_size; }

    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    std::size_t capacity() const { return m_capacity; }
    unsigned& operator[](std::size_t i) { return data()[i]; }
    unsigned operator[](std::size_t i) const { return data()[i]; }
    unsigned front() const { return data()[0]; }
    unsigned back() const { return data()[m_size - 1]; }

    void push_back(unsigned id)
    {
        if (m_size == m_capacity) {
            grow(2u * m_capacity);
        }
        data()[m_size++] = id;
    }
    void clear() { m_size = 0; }
    void reserve(std::size_t n)
    {
        if (n > m_capacity) {
            grow(static_cast<uint32_t>(n));
        }
    }
    // Removes [first, last), keeping the order of the rest.
    iterator erase(iterator first, iterator last)
    {
        std::copy(last, end(), first);
        m_size -= static_cast<uint32_t>(last - first);
        return first;
    }

    bool operator==(const SmallIdList& other) const
    {
        return m_size == other.m_size && std::equal(begin(), end(), other.begin());
    }
    bool operator!=(const SmallIdList& other) const { return !(*this == other); }

private:
    bool onHeap() const { return m_capacity > N; }

    void grow(uint32_t capacity)
    {
        unsigned* block = new unsigned[capacity];
        std::copy(begin(), end(), block);
        if (onHeap()) {
            delete[] m_heap;
        }
        m_heap = block;
        m_capacity = capacity;
    }

    void append(const unsigned* first, const unsigned* last)
    {
        reserve(m_size + static_cast<std::size_t>(last - first));
        std::copy(first, last, end());
        m_size += static_cast<uint32_t>(last - first);
    }

    void release()
    {
        if (onHeap()) {
            delete[] m_heap;
        }
        m_capacity = N;
        m_size = 0;
    }

    // Leaves other empty, as a moved-from std::vector is.
    void take(SmallIdList& other)
    {
        m_size = other.m_size;
        m_capacity = other.m_capacity;
        if (other.onHeap()) {
            m_heap = other.m_heap;
        } else {
            std::copy(other.m_inline, other.m_inline + other.m_size, m_inline);
        }
        other.m_capacity = N;
        other.m_size = 0;
    }

    uint32_t m_size = 0;
    uint32_t m_capacity = N;
    union {
        unsigned m_inline[N];
        unsigned* m_heap;
    };
};

// A list of ids that almost every record leaves empty (the faces a face
// crosses): one pointer in the record, null while the list has never held
// an id, and the ids with their count and room in one block on the heap.
// It behaves as SmallIdList does.
template <typename T = unsigned>
class SparseIdList {
    static_assert(sizeof(T) == sizeof(uint32_t), "ids of 32 bits: the block's count and room share its slots");

public:
    using value_type = T;
    using size_type = std::size_t;
    using iterator = T*;
    using const_iterator = const T*;

    SparseIdList() = default;
    SparseIdList(std::initializer_list<T> ids) { append(ids.begin(), ids.end()); }
    SparseIdList(const SparseIdList& other) { append(other.begin(), other.end()); }
    SparseIdList(SparseIdList&& other) noexcept : m_block(other.m_block) { other.m_block = nullptr; }
    SparseIdList& operator=(const SparseIdList& other)
    {
        if (this != &other) {
            clear();
            append(other.begin(), other.end());
        }
        return *this;
    }
    SparseIdList& operator=(SparseIdList&& other) noexcept
    {
        if (this != &other) {
            delete[] m_block;
            m_block = other.m_block;
            other.m_block = nullptr;
        }
        return *this;
    }
    ~SparseIdList() { delete[] m_block; }

    T* data() { return m_block ? reinterpret_cast<T*>(m_block + 2) : nullptr; }
    const T* data() const { return m_block ? reinterpret_cast<const T*>(m_block + 2) : nullptr; }
    iterator begin() { return data(); }
    iterator end() { return data() + size(); }
    const_iterator begin() const { return data(); }
    const_iterator end() const { return data() + size(); }

    std::size_t size() const { return m_block ? m_block[0] : 0; }
    bool empty() const { return size() == 0; }
    std::size_t capacity() const { return m_block ? m_block[1] : 0; }
    T& operator[](std::size_t i) { return data()[i]; }
    T operator[](std::size_t i) const { return data()[i]; }
    T front() const { return data()[0]; }
    T back() const { return data()[size() - 1]; }

    void push_back(T id)
    {
        if (size() == capacity()) {
            grow(std::max<uint32_t>(2, 2 * static_cast<uint32_t>(capacity())));
        }
        data()[m_block[0]++] = id;
    }
    void clear()
    {
        if (m_block) {
            m_block[0] = 0;
        }
    }
    void reserve(std::size_t n)
    {
        if (n > capacity()) {
            grow(static_cast<uint32_t>(n));
        }
    }
    // Removes [first, last), keeping the order of the rest.
    iterator erase(iterator first, iterator last)
    {
        std::copy(last, end(), first);
        if (m_block) {
            m_block[0] -= static_cast<uint32_t>(last - first);
        }
        return first;
    }
    iterator erase(iterator at) { return erase(at, at + 1); }

    bool operator==(const SparseIdList& other) const
    {
        return size() == other.size() && std::equal(begin(), end(), other.begin());
    }
    bool operator!=(const SparseIdList& other) const { return !(*this == other); }

private:
    void grow(uint32_t capacity)
    {
        uint32_t* block = new uint32_t[2 + static_cast<std::size_t>(capacity)];
        block[0] = static_cast<uint32_t>(size());
        block[1] = capacity;
        std::copy(begin(), end(), reinterpret_cast<T*>(block + 2));
        delete[] m_block;
        m_block = block;
    }

    void append(const T* first, const T* last)
    {
        if (first == last) {
            return;
        }
        reserve(size() + static_cast<std::size_t>(last - first));
        std::copy(first, last, end());
        m_block[0] += static_cast<uint32_t>(last - first);
    }

    uint32_t* m_block = nullptr;  // count, room, then the ids
};

}  // namespace bvrepair
