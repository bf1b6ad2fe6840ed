/*
 * Draws one uniform integer between two bounds, both included and given in either order, from a
 * freshly seeded generator.
 */
#include "packing3D/Util.h"

#include <random>
#include <utility>

namespace packing3D {

int Util::random_int(int lo, int hi)
{
    if (hi < lo)
        std::swap(lo, hi);
    std::random_device source("/dev/urandom");
    std::mt19937 generator(source());
    return std::uniform_int_distribution<int>(lo, hi)(generator);
}

}  // namespace packing3D
