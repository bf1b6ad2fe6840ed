#pragma once

// The medial axis of one part of a layer (an outer ring with its holes, in
// 0.0001 mm): the centre lines along which thin regions are supported. Taken
// from the Voronoi diagram of the part's edges, restricted to its inside,
// simplified at its ends and pruned of short side branches.

#include <clipper.hpp>

#include <memory>

namespace support {

class MedialAxis {
public:
    MedialAxis();
    ~MedialAxis();
    MedialAxis(const MedialAxis&) = delete;
    MedialAxis& operator=(const MedialAxis&) = delete;

    // polys: the outer ring first, then its holes; their edges must meet only
    // at shared end points. threshold: pruning length (0.0001 mm). out is
    // cleared and receives the polylines. A part with a coordinate beyond
    // the 32-bit range yields nothing.
    void construct(const ClipperLib::Paths& polys, int threshold, ClipperLib::Paths& out);

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace support
