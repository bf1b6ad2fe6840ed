#pragma once

namespace packing3D {

// Helpers without object state.
class Util {
public:
    // A uniformly distributed integer in [lo, hi], both ends included, from a
    // freshly seeded generator; every call draws a new seed from the system's
    // entropy source. Bounds given in the wrong order are exchanged.
    static int random_int(int lo, int hi);
};

}  // namespace packing3D
