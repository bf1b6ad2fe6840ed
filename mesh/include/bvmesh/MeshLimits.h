#pragma once

#include <cstdint>

namespace bvmesh {

// The most triangles one model may have, whatever file it comes from.
constexpr std::uint64_t kMaxModelTriangles = 10000000;

}  // namespace bvmesh
