/*
 * Compares two boxes axis by axis; touching faces count for intersect and overlap, and overlap
 * holds only when this box lies wholly inside the other.
 */
#include "bvmesh/AABB.h"

namespace bvmesh {

bool AABB::intersect(const AABB& other) const
{
    return other.min.x <= max.x && other.min.y <= max.y && other.min.z <= max.z
        && min.x <= other.max.x && min.y <= other.max.y && min.z <= other.max.z;
}

bool AABB::overlap(const AABB& other) const
{
    return other.min.x <= min.x && other.min.y <= min.y && other.min.z <= min.z
        && max.x <= other.max.x && max.y <= other.max.y && max.z <= other.max.z;
}

bool AABB::contain(const AABB& other, float tolerance) const
{
    // The comparison is strict: with tolerance 0 a shared face fails, since 0 > 0 is false.
    return other.min.x - min.x > -tolerance && other.min.y - min.y > -tolerance
        && other.min.z - min.z > -tolerance && max.x - other.max.x > -tolerance
        && max.y - other.max.y > -tolerance && max.z - other.max.z > -tolerance;
}

} // namespace bvmesh
