#pragma once

// Model names laid out as text along rings around each model's footprint on
// the raft. The raft stage owns one RaftName, asks it for the glyph outlines
// of every named model and embosses them on the raft's top face.
//
// A ring position is a double p along a ring of n points: its integer part i
// names the segment from point i to point (i + 1) mod n, its fraction the
// share of that segment; n + 1 means past the ring's end.

#include <clipper.hpp>

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "NameData.h"

namespace bvslicer {

struct slicer_config_t;

// One ring the text runs along, with its closed length in µm.
typedef std::pair<ClipperLib::Path, float> name_ring_t;

class RaftName {
public:
    using Path = ClipperLib::Path;
    using Paths = ClipperLib::Paths;
    using IntPoint = ClipperLib::IntPoint;

    // The walk along a ring moves in steps of at least this many µm; a text
    // line lower than this could never reach the end of a ring.
    static constexpr int kMinLineHeight = 10;

    // Takes the raft and text settings. Throws when the text line height is
    // too small to lay the text out.
    void init_vals(const slicer_config_t& config);

    // Throws when the name cannot be laid out: a text line height below
    // kMinLineHeight or a glyph file without a positive line height.
    void check_name(const NameData& name) const;

    // Text outlines of one name around one footprint, within the raft top
    // face top. Throws for a name whose glyph line height is not positive.
    Paths gen_name_polys(const Paths& footprint, const Paths& top, const NameData& name);
    // Rings the text may run along, longest first.
    std::vector<name_ring_t> gen_name_rings(const Paths& footprint, const Paths& allowed, double textLength);
    // Glyphs placed along one ring, the name repeated until the next character
    // no longer fits; charIndex carries the next character over to the next ring.
    Paths make_name_polys(const Path& ring, const NameData& name, size_t& charIndex);
    double get_next_ring_pos(const Path& ring, double position, double distance);
    Paths make_char_polys(const Path& ring, double& position, const name_char_t& ch, float scale);
    // Normal of the ring at the position, pointing away from its interior,
    // `length` long.
    IntPoint get_ring_pos_normal(const Path& path, IntPoint point, float position, double length);

    // Settings, µm.
    int32_t margin = 0;       // raft margin
    int32_t maxMargin = 0;    // bound of the text's distance from the footprint
    int32_t usableMargin = 0; // the part of the margin the text may use
    int32_t lineHeight = 0;   // text height
    int32_t topOffset = 0;    // growth of the raft top that bounds the text's centre line
    int32_t ringDistance = 0; // footprint to the text's centre line
    int32_t precision = 0;    // simplification tolerance
};

} // namespace bvslicer
