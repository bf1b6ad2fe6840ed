#pragma once

// Honeycomb geometry shared by hollowing and bottom-hole infill: hexagonal
// cells separated by walls of a fixed thickness, sized so that the walls take
// a given fraction of the area. Cells are the hollow part; whatever lies
// between them is wall.

#include <clipper.hpp>

#include <cstdint>

namespace bvslicer {

class HexaMask {
public:
    using Path = ClipperLib::Path;
    using Paths = ClipperLib::Paths;
    using IntPoint = ClipperLib::IntPoint;

    // wall in µm; density is the fraction of the area taken by the walls.
    void init_vals(int wall, float density);

    // The cells covering the bounding box of region, as a grid centred on
    // centre so that cells of different layers stand straight above each
    // other. Empty for an empty region and for a mask without cells.
    Paths get_hexa_mask(const Paths& region, const IntPoint& centre) const;

    // False when no honeycomb can be built from the settings: a density that
    // makes the cells endless (0 or nearly 0), a wall of no thickness or a
    // geometry too large for the grid arithmetic. Callers treat that as "no
    // infill".
    bool usable() const { return m_usable; }

    int wall() const { return m_wall; }
    float density() const { return m_density; }
    int64_t side() const { return m_side; }
    int64_t halfHeight() const { return m_halfHeight; }
    const Path& baseHexagon() const { return m_base; }
    int columnPitch() const { return m_columnPitch; }
    int rowPitch() const { return m_rowPitch; }

private:
    void make_base_hexa_poly();

    int m_wall = 0;         // µm
    float m_density = 0.0f;
    bool m_usable = false;
    int64_t m_side = 0;       // µm, side of the hollow hexagon
    int64_t m_halfHeight = 0; // µm, centre to flat edge
    Path m_base;              // hexagon around the origin, counter-clockwise
    int m_columnPitch = 0;    // µm between column centres
    int m_rowPitch = 0;       // µm between cell centres of one column
};

} // namespace bvslicer
