#pragma once

#include "bvmesh/Vector3.h"

namespace bvrepair {

// An axis-aligned box in mm: the minimum corner, then the maximum corner.
// A new box is empty (minimum above maximum) so that the first point or box
// merged into it replaces it.
struct Box3 {
    bvmesh::Vector3 m_min{1.0f, 1.0f, 1.0f};
    bvmesh::Vector3 m_max{-1.0f, -1.0f, -1.0f};

    bool isEmpty() const
    {
        return m_min.x > m_max.x || m_min.y > m_max.y || m_min.z > m_max.z;
    }

    // Overlap on all three axes, touching boundaries included. A box holding
    // a NaN overlaps nothing, because every comparison with it fails.
    bool overlaps(const Box3& other) const
    {
        return m_max.x >= other.m_min.x && other.m_max.x >= m_min.x &&
               m_max.y >= other.m_min.y && other.m_max.y >= m_min.y &&
               m_max.z >= other.m_min.z && other.m_max.z >= m_min.z;
    }

    // Grows the box to contain other; an empty box becomes other.
    void merge(const Box3& other)
    {
        if (other.isEmpty()) {
            return;
        }
        if (isEmpty()) {
            *this = other;
            return;
        }
        m_min.makeFloor(other.m_min);
        m_max.makeCeil(other.m_max);
    }
};

}  // namespace bvrepair
