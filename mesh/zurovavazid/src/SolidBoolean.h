#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace zurovavazid {

// An indexed triangle soup in mm, double precision.
struct TriangleSoup {
    std::vector<std::array<double, 3>> points;
    std::vector<std::array<uint32_t, 3>> triangles;
};

struct BooleanRequest {
    // Operation code of the module interface: 1 union, 2 intersection,
    // 3 subtraction, 5 subtraction left open.
    int mode = 0;
    // Weld points that round to the same floats and drop faces that
    // collapsed in doing so.
    bool reduce = false;
    // Percent 0..100; may be empty.
    std::function<void(int)> progress;
    // Set from another thread to stop early.
    const std::atomic<bool>* interrupt = nullptr;
};

// Result points rounded to single precision, as the module hands them out.
struct FloatMesh {
    std::vector<std::array<float, 3>> points;
    std::vector<std::array<uint32_t, 3>> triangles;
};

// Runs one boolean operation on two closed, non-self-intersecting operands
// (either may be empty). Operands are oriented outward first, so an operand
// turned inside out by a mirroring placement is still taken as the solid it
// encloses. False with `error` set when an operand is not a closed manifold
// surface, intersects itself, or the result cannot be built.
bool runBoolean(const TriangleSoup& first, const TriangleSoup& second, const BooleanRequest& request,
                FloatMesh& result, std::string& error);

}  // namespace zurovavazid
