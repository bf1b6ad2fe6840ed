/*
 * Follows holes upward from the layer where their closed outline stops and collects the stretches
 * of wall that still border them. Each layer is worked out from the one below: its contours are
 * cut to a narrow band around the lower outline, trimmed, and freed of pieces that run along a
 * longer one. The results are stored in the layer's open outlines, from which the next layer up
 * starts, so layers must be handled from the bottom up.
 */
#include "DieHoleOutline.h"

#include <stdexcept>

#include "BoostGeo.h"
#include "LinkOpenPoly.h"
#include "Polygon.h"

namespace bvslicer {

namespace {

// A closed outline goes on when a closed outline of this layer lies over it
// with more than this share of its own area.
constexpr double kContinuedShare = 0.25;

// The share is taken of the upper outline, not the lower one: an upper area of 8 with an overlap
// of 3 gives 0.375 and continues, an overlap of 2 gives exactly 0.25 and does not.
bool continues(const ClipperLib::Path& lower, const AABB2i& lowerBox, const ClipperLib::Path& upper,
               const AABB2i& upperBox)
{
    if (!lowerBox.overlaps(upperBox))
        return false;
    const double upperArea = Polygon::area(upper);
    const double common = Polygon::area(Polygon::intersect(ClipperLib::Paths{ lower }, ClipperLib::Paths{ upper }));
    return common / upperArea > kContinuedShare;
}

// The part's outer contour; empty for a part whose outline is empty.
const ClipperLib::Path& outer_contour(const part_data_t& part)
{
    // Static, because the function returns a reference that has to outlive the call.
    static const ClipperLib::Path none;
    const ClipperLib::Paths& outline = part.polygons.at(polyOutline);
    return outline.empty() ? none : outline.front();
}

} // namespace

// Lengths become whole micrometres; trim takes its own settings from the same configuration and
// must be set up before any layer is processed.
void DieHoleOutline::init_vals(const slicer_config_t& config)
{
    precision = int(config.precision * 1000.0f);
    layerHeight = int(1000.0f * config.layerHeight);
    trim.init_vals(config);
}

// Fills the open outlines of layer i from both kinds of outline in layer i - 1, so i must be at
// least 1 and the layer below finished. Closed outlines that stop there are handled first, then
// the open ones that no closed outline has taken over.
void DieHoleOutline::get_layer_incomplete_holes_linestrs(const layer_data_t& layer, int volume, int i,
                                                         die_hole_data_t& data) const
{
    die_hole_ldata_t& cur = data.layers.at(size_t(i));
    const die_hole_ldata_t& below = data.layers.at(size_t(i - 1));

    std::map<int, AABB2i> boxes;
    for (const auto& hole : cur.holes)
        boxes[hole.first] = Polygon::aabb(hole.second);

    // The hole's closed part ended below this layer: its top outline lets
    // the open outline die out.
    auto top_of = [&](int index) {
        // Detection records a top layer for each index it hands out, and the top region carries
        // that one id alone, so both lookups find their entry.
        const int topLayer = data.holeTopLayer.at(index);
        if (topLayer < i)
            return data.layers.at(size_t(topLayer)).holes.at(index);
        return ClipperLib::Path();
    };

    std::vector<int> ended;
    for (const auto& hole : below.holes) {
        const AABB2i box = Polygon::aabb(hole.second);
        bool continued = false;
        // Any closed outline of this layer will do, whatever its index.
        for (const auto& upper : cur.holes) {
            if (continues(hole.second, box, upper.second, boxes[upper.first])) {
                continued = true;
                break;
            }
        }
        if (!continued)
            ended.push_back(hole.first);
    }
    for (int index : ended) {
        const ClipperLib::Path top = top_of(index);
        const ClipperLib::Path& lower = below.holes.at(index);
        ClipperLib::Paths pieces = get_incomplete_holes_linestrs(layer, volume, top, cur.sharedHoles, lower);
        // Stored even when no pieces were found, so the index is still visited in the next layer
        // up.
        cur.openHoles.emplace(index, std::move(pieces));
    }

    std::vector<int> stillOpen;
    for (const auto& open : below.openHoles) {
        const AABB2i box = Polygon::aabb(open.second);
        // Line strings enclose no area to compare, so their convex hull stands in for the hole.
        const ClipperLib::Path hull = BoostGeo::get_convex_hull(open.second);
        bool continued = false;
        for (const auto& upper : cur.holes) {
            // An entry without pieces has no hull to test and simply stays open.
            if (!hull.empty() && continues(hull, box, upper.second, boxes[upper.first])) {
                continued = true;
                break;
            }
        }
        if (!continued)
            stillOpen.push_back(open.first);
    }
    for (int index : stillOpen) {
        const ClipperLib::Path top = top_of(index);
        const ClipperLib::Paths& lower = below.openHoles.at(index);
        ClipperLib::Paths pieces = get_incomplete_holes_linestrs(layer, volume, top, cur.sharedHoles, lower);
        // Pieces found from a closed outline take precedence.
        cur.openHoles.emplace(index, std::move(pieces));
    }
}

// Variant for a closed outline below. The band reaches one layer height from that outline, so a
// wall that shifts further than this between the two layers is not picked up. Contours of merged
// holes are searched as well as the parts' outer contours.
ClipperLib::Paths DieHoleOutline::get_incomplete_holes_linestrs(const layer_data_t& layer, int volume,
                                                                const ClipperLib::Path& top,
                                                                const std::vector<ClipperLib::Path>& shared,
                                                                const ClipperLib::Path& lower) const
{
    ClipperLib::Paths band = Polygon::offsetPath(lower, layerHeight, true);
    Polygon::optimizePolygons(band, precision);

    ClipperLib::Paths out;
    for (const part_data_t& part : layer.volumes.at(size_t(volume)).parts)
        get_incomplete_holes_linestrs(outer_contour(part), top, lower, band, true, out);
    for (const ClipperLib::Path& contour : shared)
        get_incomplete_holes_linestrs(contour, top, lower, band, true, out);
    return out;
}

// Variant for open pieces below, each with a band of its own. The bands are built once, in the
// order of lower, so that index k pairs a piece with its band for every contour. One stretch of
// wall may come back in parts from neighbouring bands, hence the linking at the end.
ClipperLib::Paths DieHoleOutline::get_incomplete_holes_linestrs(const layer_data_t& layer, int volume,
                                                                const ClipperLib::Path& top,
                                                                const std::vector<ClipperLib::Path>& shared,
                                                                const ClipperLib::Paths& lower) const
{
    std::vector<ClipperLib::Paths> bands;
    bands.reserve(lower.size());
    for (const ClipperLib::Path& line : lower) {
        bands.push_back(Polygon::offsetPath(line, layerHeight, false));
        Polygon::optimizePolygons(bands.back(), precision);
    }

    ClipperLib::Paths pieces;
    for (const part_data_t& part : layer.volumes.at(size_t(volume)).parts) {
        const ClipperLib::Path& contour = outer_contour(part);
        for (size_t k = 0; k < lower.size(); ++k)
            get_incomplete_holes_linestrs(contour, top, lower[k], bands[k], false, pieces);
    }
    for (const ClipperLib::Path& contour : shared)
        for (size_t k = 0; k < lower.size(); ++k)
            get_incomplete_holes_linestrs(contour, top, lower[k], bands[k], false, pieces);

    // Pieces that meet end to end become one; those that close up are rings.
    ClipperLib::Paths open;
    ClipperLib::Paths rings = LinkOpenPoly().link_open_polys(pieces, open, 0.0f, 0.0f);
    for (ClipperLib::Path& ring : rings) {
        // A line string has no implied closing edge, so the first point is repeated to keep the
        // ring closed.
        if (!ring.empty())
            ring.push_back(ring.front());
        open.push_back(std::move(ring));
    }
    return open;
}

// Appends to out, which gathers the pieces of several contours. Overlaps are therefore removed
// only among the pieces of one contour and one band.
void DieHoleOutline::get_incomplete_holes_linestrs(const ClipperLib::Path& contour, const ClipperLib::Path& top,
                                                   const ClipperLib::Path& lower, const ClipperLib::Paths& band,
                                                   bool closedLower, ClipperLib::Paths& out) const
{
    if (contour.empty())
        return;
    // Repeating the first point turns the contour into a line that includes its closing edge;
    // without it, wall along that edge would be lost.
    ClipperLib::Path line = contour;
    line.push_back(contour.front());
    ClipperLib::Paths pieces = DieHoleOutlineTrim::intersect_line_band(line, band);
    trim.trim_incomplete_holes_linestrs(lower, closedLower, top, pieces);
    remove_overlaped_incomplete_holes_linestrs(pieces);
    out.insert(out.end(), pieces.begin(), pieces.end());
}

// Compares each pair once. A dropped piece is cleared, not erased, so that the indices keep
// matching lengths, and the inner loop stops as soon as piece j itself is gone.
void DieHoleOutline::remove_overlaped_incomplete_holes_linestrs(ClipperLib::Paths& pieces) const
{
    std::vector<double> lengths(pieces.size());
    for (size_t k = 0; k < pieces.size(); ++k)
        lengths[k] = Polygon::length(pieces[k], false);
    for (size_t j = 0; j < pieces.size(); ++j) {
        for (size_t k = j + 1; k < pieces.size() && !pieces[j].empty(); ++k) {
            if (pieces[k].empty())
                continue;
            const int drop = get_overlaped_linestr(pieces, lengths, int(j), int(k));
            if (drop != -1)
                pieces[size_t(drop)].clear();
        }
    }
    Polygon::removeInvalidElem(pieces, 2);
}

// Returns the index of the shorter piece if it runs along the longer one over its whole length,
// otherwise -1.
int DieHoleOutline::get_overlaped_linestr(const ClipperLib::Paths& pieces, const std::vector<double>& lengths,
                                          int j, int k) const
{
    const int longer = lengths[size_t(k)] > lengths[size_t(j)] ? k : j;
    const int shorter = longer == k ? j : k;
    const ClipperLib::Path& longPiece = pieces[size_t(longer)];
    const ClipperLib::Path& shortPiece = pieces[size_t(shorter)];
    if (shortPiece.empty() || longPiece.empty())
        return -1;
    // Pieces of similar length are both kept: 12 against 10 gives 1.2 and stops here, 15 against
    // 10 gives 1.5 and is examined further.
    if (lengths[size_t(longer)] / lengths[size_t(shorter)] < 1.3)
        return -1;
    // A precision of 10 µm allows a distance of 20 µm. The two end points are tested first, which
    // spares building the band for pieces that clearly lie apart.
    const double d = 2.0 * precision;
    if (BoostGeo::get_point_linestr_dist(shortPiece.front(), longPiece) > d ||
        BoostGeo::get_point_linestr_dist(shortPiece.back(), longPiece) > d)
        return -1;
    const ClipperLib::Paths band = Polygon::offsetPathButt(longPiece, d);
    // Nothing left outside the band means that the middle of the piece stays close too, not just
    // its ends.
    if (DieHoleOutlineTrim::difference_line_band(shortPiece, band).empty())
        return shorter;
    return -1;
}

} // namespace bvslicer
