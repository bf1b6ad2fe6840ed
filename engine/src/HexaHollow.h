#pragma once

// The cavity of one part in one layer: the part's interior where it is
// interior also in the layers below and above it (so solid skins stay under
// top and over bottom surfaces), cut into honeycomb cells.

#include <clipper.hpp>

#include "HexaMask.h"
#include "Polygon.h"
#include "SliceData.h"

namespace bvslicer {

class HexaHollow {
public:
    using Paths = ClipperLib::Paths;
    using IntPoint = ClipperLib::IntPoint;

    // wall in µm; zStep in layers (every zStep-th layer is sampled for the
    // skins); precision in µm; minArea in µm².
    void init_vals(bool hollowTouchPlat, int topSolidCnt, int bottomSolidCnt, int wall, float density,
                   int zStep, int precision, int minArea);

    // The cavity polygons of part `part` of volume `volume` in model layer
    // `layer`; the interiors (polyInterior) of the volume must be written.
    Paths gen_heax_hollow(const slice_data_t& sliceData, const IntPoint& centre, int volume, int layer,
                          int part) const;

    // The part's interior reduced to where the sampled layers from
    // bottomSolidCnt below to topSolidCnt - 1 above are interior too.
    Paths gen_sparse_interior(const slice_data_t& sliceData, int volume, int layer, int part, int topSolidCnt,
                              int bottomSolidCnt, int zStep, int minArea, int precision) const;

    // Clips region to the interiors of the parts of volumeInOtherLayer whose
    // boxes meet box; box follows the region.
    static void intersect_layer_volume(Paths& region, AABB2i& box, const volume_data_t& volumeInOtherLayer,
                                       int minArea, int precision);

    const HexaMask& mask() const { return m_mask; }

private:
    bool m_hollowTouchPlat = false;
    int m_topSolidCnt = 0;    // layers
    int m_bottomSolidCnt = 0; // layers
    float m_density = 0.0f;
    int m_zStep = 1;          // layers
    int m_precision = 0;      // µm
    int m_minArea = 0;        // µm²
    HexaMask m_mask;
};

} // namespace bvslicer
