#pragma once

#include "bvrepair/Face.h"

namespace bvrepair {

// Whether one side of the face runs from vertex a to vertex b. Two faces
// wound alike walk their common edge in opposite directions.
inline bool runsFromTo(const Face& face, int a, int b)
{
    for (int k = 0; k < 3; ++k) {
        if (face.m_corners[k] == a && face.m_corners[(k + 1) % 3] == b) {
            return true;
        }
    }
    return false;
}

}  // namespace bvrepair
