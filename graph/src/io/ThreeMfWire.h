// The stream in which the 3MF reader program hands what it read to the
// program that started it. Both ends are built from this header; the
// receiving end still takes the stream as untrusted input: the reader ran
// over a hostile file and may have been subverted, cut off or ended
// half-way, so every count is bounded before anything is allocated, and the
// stream as a whole is bounded by what the load's limits admit.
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
//                                 three rows of an affine matrix, all finite,
//                                 that places the mesh within float range
//                                 (see placesFinite)
//   'L' u32 id                    a mesh object without triangles, left out
//   'E' u32 stop, u32 length, text    the read failed: ReaderStop's Refused
//                                 or OutOfMemory, and why
//   'D' i32 code                  the read ended (0 or the adapter's codes)
// 'E' and 'D' end the stream.
#pragma once

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "bvmesh/Matrix4.h"
#include "graph/ThreeMfLimits.h"
#include "graph/ThreeMfReaderStop.h"

namespace bvmesh {
class Mesh;
}

namespace graph {
namespace threemf {

constexpr char kWireMagic[4] = {'B', 'V', '3', 'R'};
constexpr uint32_t kWireVersion = 2;
// Texts (messages, part names, object names) are at most this long each.
constexpr uint32_t kMaxWireText = 64u << 10;
// All object names of a stream together; the reader shortens the names that
// would pass it, so a package of many long names costs no more than this.
constexpr uint64_t kMaxWireNames = 16u << 20;
// Dropped relationships: at most this many, of this many bytes together.
constexpr uint64_t kMaxWireNotes = 4096;
constexpr uint64_t kMaxWireNoteBytes = 1u << 20;

// The box of the finite coordinates of `count` vertices at `xyz` (three
// floats each); a vertex that is not finite is the loader's to refuse, not
// its placement's. Empty (all zero) without any.
struct MeshBounds {
    float low[3] = {0, 0, 0};
    float high[3] = {0, 0, 0};
};

inline MeshBounds boundsOf(const float* xyz, size_t count)
{
    MeshBounds b;
    bool first[3] = {true, true, true};
    for (size_t i = 0; i < 3 * count; ++i) {
        const size_t axis = i % 3;
        if (!std::isfinite(xyz[i]))
            continue;
        b.low[axis] = first[axis] ? xyz[i] : std::min(b.low[axis], xyz[i]);
        b.high[axis] = first[axis] ? xyz[i] : std::max(b.high[axis], xyz[i]);
        first[axis] = false;
    }
    return b;
}

// True when the affine rows (three rows of four, the translation last) place
// a mesh of bounds `b` within float range: every placed coordinate, the
// size of the box it fills and that box's volume (which bounds the model's
// volume, the placement's determinant times the mesh's) are at most half
// the largest float, however the float products and sums are ordered. The
// twelve numbers may all be finite and their product with the mesh not: a
// scale of 3e38, or 1e37 on a mesh of 10 mm, whose volume is 1e40 mm³.
inline bool placesFinite(const float rows[12], const MeshBounds& b)
{
    constexpr double kMost = double(FLT_MAX) / 2;
    double volume = 1.0;
    for (int r = 0; r < 3; ++r) {
        double reach = std::fabs(double(rows[4 * r + 3])), size = 0.0;
        for (int c = 0; c < 3; ++c) {
            const double m = std::fabs(double(rows[4 * r + c]));
            reach += m * std::max(std::fabs(double(b.low[c])), std::fabs(double(b.high[c])));
            size += m * (double(b.high[c]) - double(b.low[c]));
        }
        volume *= size;
        if (!(reach <= kMost))
            return false;
    }
    return volume <= kMost;
}

// The most bytes a stream within `limits` can take: every record at its
// largest, each count at its bound.
uint64_t maxWireBytes(const ThreeMfLimits& limits);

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
    // Refused or OutOfMemory when the reader reported a failure, with its
    // text.
    ReaderStop stop = ReaderStop::None;
    std::string message;
};

// Reads one stream up to and including its end record. Throws
// std::runtime_error naming what is wrong with a stream that is cut short,
// holds an unknown record or a placement that is not finite or places its
// mesh past finite coordinates, or passes a
// bound: in bytes, names, notes or records, or in the triangles its
// placements expand to, checked as each record arrives and before anything
// is expanded. The bytes after the end record are not read.
WireResult readWire(WireSource& source, const ThreeMfLimits& limits);

}  // namespace threemf
}  // namespace graph
