/*
 * Cuts round platform holes out of the raft outline. Each hole becomes a polygon in µm, is tested
 * on its own against the parts of the given layer, and only then subtracted, so a blocked hole
 * leaves the others unaffected. No state is kept between calls.
 */
#include "RaftHoles.h"

#include <cmath>
#include <cstdint>
#include <stdexcept>

#include "BoostGeo.h"
#include "Polygon.h"

namespace bvslicer {

namespace {

constexpr int kHolePoints = 32;

// Pi rounded to single precision: the hole's points depend on it to the
// micrometre.
constexpr float kPi = 3.1415927f;

ClipperLib::cInt holeCoordinate(double mm)
{
    const double um = mm * 1000.0;
    // Written as a negated test so that NaN is refused along with values outside int32; casting
    // either would be undefined.
    if (!(um > -2147483648.0 && um < 2147483648.0))
        throw std::runtime_error("invalid platform hole.");
    return static_cast<int32_t>(um);
}

} // namespace

void RaftHoles::make_holes(Paths& outline, const layer_data_t& layer, const std::vector<opt_plat_hole_t>& holes)
{
    for (const Path& hole : make_hole_polys(holes)) {
        if (!is_intersect_layer(hole, layer))
            outline = Polygon::difference(outline, Paths{hole});
    }
}

RaftHoles::Paths RaftHoles::make_hole_polys(const std::vector<opt_plat_hole_t>& holes)
{
    Paths polys;
    polys.reserve(holes.size());
    for (const opt_plat_hole_t& hole : holes)
        polys.push_back(make_hole_path(hole.x, hole.y, hole.r));
    return polys;
}

RaftHoles::Path RaftHoles::make_hole_path(float x, float y, float r)
{
    Path path;
    path.reserve(kHolePoints);
    for (int k = 0; k < kHolePoints; ++k) {
        // Steps of 11.25 degrees close the circle after 32 points: k = 8 is 90 degrees, k = 31 is
        // 348.75.
        const double angle = k * 11.25 * static_cast<double>(kPi) / 180.0;
        path.emplace_back(holeCoordinate(static_cast<double>(x) + static_cast<double>(r) * std::cos(angle)),
                          holeCoordinate(static_cast<double>(y) + static_cast<double>(r) * std::sin(angle)));
    }
    return path;
}

bool RaftHoles::is_intersect_layer(const Path& hole, const layer_data_t& layer)
{
    const Paths holePoly{hole};
    for (const volume_data_t& volume : layer.volumes) {
        for (const part_data_t& part : volume.parts) {
            const Paths& outline = part.polygons.at(polyOutline);
            // Volume order decides: a covering make-hole part met first ends the search, while a
            // touching model met earlier has already returned true.
            if (volume.type == volumeMakeHole) {
                if (BoostGeo::is_covered_by_poly(holePoly, outline))
                    return false;
            } else if (BoostGeo::is_intersect_poly_poly(holePoly, outline)) {
                return true;
            }
        }
    }
    return false;
}

} // namespace bvslicer
