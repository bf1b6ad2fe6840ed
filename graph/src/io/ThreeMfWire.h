// The stream in which the 3MF reader program hands what it read to the
// program that started it. Both ends are built from this header; the
// receiving end still takes the stream as untrusted input: the reader ran
// over a hostile file and may have been subverted, cut off or ended
// half-way, so every count is bounded before anything is allocated.
//
// Layout (host byte order, both ends run on one machine):
//   magic "BV3R", version
//   then records, each a tag byte and its fields:
//   'N' u32 length, text          a relationship to a missing part dropped
//   'M' u32 name length, name, u32 vertices, u32 triangles,
//       vertices × 3 floats, triangles × 3 u32
//                                 a mesh object with triangles, sent once,
//                                 holding only the vertices its triangles use
//   'I' u32 mesh, 12 floats       a placement of the mesh-th 'M' record: the
//                                 three rows of an affine matrix
//   'L' u32 id                    a mesh object without triangles, left out
//   'E' u32 kind, u32 length, text    the read failed (see WireError)
//   'D' i32 code                  the read ended (0 or the adapter's codes)
// 'E' and 'D' end the stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "bvmesh/Matrix4.h"

namespace bvmesh {
class Mesh;
}

namespace graph {
namespace threemf {

constexpr char kWireMagic[4] = {'B', 'V', '3', 'R'};
constexpr uint32_t kWireVersion = 1;
// Texts (messages, part names, object names) are at most this long.
constexpr uint32_t kMaxWireText = 64u << 10;

enum class WireError : uint32_t {
    Refused = 1,      // the package is refused; the text says why
    OutOfMemory = 2,  // the reader ran out of its memory cap
};

// What a stream may hold: the limits of one load.
struct WireLimits {
    uint64_t objects = 0;    // placements and mesh records
    uint64_t triangles = 0;  // triangles of all mesh records together
};

// Whatever yields the stream's bytes: false when fewer than `size` bytes
// could be had (end of stream, time out, cancel).
class WireSource {
public:
    virtual ~WireSource() = default;
    virtual bool read(void* to, size_t size) = 0;
};

struct WireResult {
    struct Placement {
        size_t mesh = 0;
        bvmesh::Matrix4 matrix;
    };
    std::vector<std::shared_ptr<bvmesh::Mesh>> meshes;
    std::vector<Placement> placements;
    std::unordered_set<uint32_t> leftOut;
    std::vector<std::string> dropped;
    int code = -1;
    // Set when the reader reported a failure.
    bool failed = false;
    WireError error = WireError::Refused;
    std::string message;
};

// Reads one stream up to and including its end record. Throws
// std::runtime_error naming what is wrong with a stream that is cut short,
// holds an unknown record or passes a bound; the bytes after the end record
// are not read.
WireResult readWire(WireSource& source, const WireLimits& limits);

}  // namespace threemf
}  // namespace graph
