/*
 * Walks the slices of a part graph from the bottom up and appends support contact points for
 * overhangs that the layers below do not already hold. A node first inherits supported area from
 * its lower contacts, and that area is cut out of its tractions and overhang pieces. The traction
 * left over sets the wanted number of points; the overhang helper places them and hands back the
 * lines they lie on. Those lines, widened, join the node's supported area, which higher layers
 * read, so the layers must be handled in ascending order.
 */
#include "support/SupportAddPoint.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "support/BoostGeo.h"

namespace support {

// ------------------------------------------------------ overhang pieces

void SupportAddPointOverhang::initVals(const SupportParam& param, int areaTolerance, int spacingTolerance)
{
    m_areaTolerance = areaTolerance;
    m_spacingTolerance = spacingTolerance;
    m_sortAscending = false;
    m_poly.initVals(param, areaTolerance, spacingTolerance);
}

// Returns how many entries were appended to the tail of out; the caller stamps exactly that many.
// Wide areas go in before thin lines because iterativeAddPoints takes thin points back off the
// end. A count of zero or less still gives wide areas their points but leaves the overhang lines
// bare.
int SupportAddPointOverhang::addPoints(std::list<part_overhang_t>& overhangs, int count, Paths& layoutPaths,
                                       std::vector<SupportPath>& out)
{
    support_add_info_t info;
    if (count <= 0) {
        for (const part_overhang_t& piece : overhangs)
            m_poly.addWidePolysPoints(piece.polygons, info, out);
    } else {
        Paths lines;
        for (const part_overhang_t& piece : overhangs)
            lines.insert(lines.end(), piece.lines.begin(), piece.lines.end());
        for (const part_overhang_t& piece : overhangs)
            m_poly.addWidePolysPoints(piece.polygons, info, out);
        if (info.wideCount + info.thinCount < count)
            iterativeAddPoints(lines, count, info, out);
    }
    layoutPaths = info.widePaths;
    layoutPaths.insert(layoutPaths.end(), info.thinPaths.begin(), info.thinPaths.end());
    return info.wideCount + info.thinCount;
}

// Tries the plain spacing first and accepts it below 1.1 times the wanted count, even when it
// falls short. Otherwise the lines are laid again up to five times: with 10 wanted and 20 placed,
// the next ratio is 2.0; if that yields 8, the one after is 1.5. When no round lands between count
// and 1.1 times count, the last layout stays.
void SupportAddPointOverhang::iterativeAddPoints(const Paths& lines, int count, support_add_info_t& info,
                                                 std::vector<SupportPath>& out)
{
    if (lines.empty() || count <= 0)
        return;
    Paths sorted;
    sortByCentorid(lines, sorted);
    float ratio = 1.0f;
    m_poly.addThinPolysPoints(sorted, ratio, info, out);
    auto total = [&info]() { return info.wideCount + info.thinCount; };
    if (static_cast<float>(total()) / static_cast<float>(count) < 1.1f)
        return;
    float low = 1.0f, high = 1.0f;
    for (int round = 0; round < 5; ++round) {
        // The previous round's thin points are the last thinCount entries of out. They must go
        // before resetSupportAddInfo zeroes that number, which estimateSpaceRatio also reads.
        out.resize(out.size() - static_cast<std::size_t>(info.thinCount));
        ratio = SupportAddPointPoly::estimateSpaceRatio(info, ratio, low, high, count);
        SupportAddPointPoly::resetSupportAddInfo(info, false);
        m_poly.addThinPolysPoints(sorted, ratio, info, out);
        if (total() >= count && static_cast<float>(total()) / static_cast<float>(count) < 1.1f)
            break;
    }
}

// Sorts by centroid along the longer side of the common bounding box. The order affects the
// result, since addThinPolysPoints lays earlier lines in full and cuts later ones around them.
void SupportAddPointOverhang::sortByCentorid(const Paths& lines, Paths& sorted)
{
    const AABB2i box = Polygon::aabb(lines);
    const bool byX = (box.maxX - box.minX) > (box.maxY - box.minY);
    std::vector<std::pair<ClipperLib::cInt, std::size_t>> keys;
    keys.reserve(lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const ClipperLib::IntPoint c = BoostGeo::getLinestrCentroid(lines[i]);
        keys.emplace_back(byX ? c.X : c.Y, i);
    }
    const bool ascending = m_sortAscending;
    std::stable_sort(keys.begin(), keys.end(), [ascending](const auto& a, const auto& b) {
        return ascending ? a.first < b.first : a.first > b.first;
    });
    Paths result;
    result.reserve(lines.size());
    for (const auto& k : keys)
        result.push_back(lines[k.second]);
    sorted.swap(result);
    // The direction flips on each call, so the next set of lines is laid starting from the
    // opposite end; initVals resets it to descending.
    m_sortAscending = !m_sortAscending;
}

// ----------------------------------------------------------- the stage

void SupportAddPoint::initVals(const SupportParam& param, int areaTolerance, int spacingTolerance, int bottomLayer,
                               const std::map<int, int>& endLayers)
{
    m_areaTolerance = areaTolerance;
    m_spacingTolerance = spacingTolerance;
    const int64_t s = static_cast<int64_t>(std::round(static_cast<double>(param.spacing) * 10000.0));
    const float t = static_cast<float>(std::round(static_cast<double>(param.structureParam.tipDiameter) * 10000.0));
    // With spacing 3 and tip diameter 0.5, s is 30000 and t is 5000: the growth is 22500, the tip
    // area about 1.96e7, the point area 9e8 (below the cap of about 1.28e9) and the ratio about
    // 45.8.
    m_contactGrowth = static_cast<int32_t>(static_cast<float>(s) * 0.75f);
    const float tipArea = 0.7854f * t * t;
    m_pointArea = std::min(static_cast<float>(s) * static_cast<float>(s), 65.0f * tipArea);
    m_supportRatio = std::max(m_pointArea / tipArea, 15.0f);
    m_bottomLayer = bottomLayer;
    m_endLayers = endLayers;
    m_maxEndLayer = 0;
    for (const auto& e : m_endLayers)
        m_maxEndLayer = std::max(m_maxEndLayer, e.second);
    m_overhang.initVals(param, areaTolerance, spacingTolerance);
}

void SupportAddPoint::setProgressCallback(ProgressCallback cb, void* user, int start, int end)
{
    m_callback = cb;
    m_userData = user;
    m_progressStart = start;
    m_progressSpan = end - start;
}

void SupportAddPoint::simplify(Paths& p) const
{
    Polygon::optimizePolygons(p, m_areaTolerance, m_spacingTolerance, 179.9f);
}

void SupportAddPoint::addSupportPoints(support_part_graph_t& graph, std::vector<SupportPath>& out)
{
    updateBottomSupportPolys(graph);
    const int start = m_bottomLayer > 0 ? m_bottomLayer : 1;
    const int end = std::min(m_maxEndLayer, static_cast<int>(graph.layers.size()));
    if (start >= end)
        return;
    for (int i = start; i < end; ++i) {
        for (part_graph_node_t& n : graph.layers[static_cast<std::size_t>(i)].nodes) {
            const auto endIt = m_endLayers.find(n.modelIndex);
            // A model without an entry gets end layer 0 and is skipped, since the loop starts at
            // layer 1 or above. End layers are exclusive.
            const int endLayer = endIt == m_endLayers.end() ? 0 : endIt->second;
            if (i >= endLayer)
                continue;
            // Must run before the count is taken: it cuts the tractions that getMaxTractionValue
            // sums and the overhangs that addPoints fills.
            diffSupportedPolys(n);
            // Up to 1e14 / point area: kept within 32 bits.
            const float wanted = std::round(getMaxTractionValue(n, i) / m_pointArea + 0.25f);
            // The added 0.25 shifts the rounding: traction worth 2.25 point areas asks for 3
            // points, 2.2 for 2. A NaN fails both comparisons and gives 0.
            const int count = wanted >= 1e9f ? 1000000000 : (wanted > 0.0f ? static_cast<int>(wanted) : 0);
            Paths layoutPaths;
            const int k = m_overhang.addPoints(n.overhangs, count, layoutPaths, out);
            // out also holds the points of earlier nodes, so the new ones are found by counting k
            // back from its end.
            for (std::size_t j = out.size() - static_cast<std::size_t>(k); j < out.size(); ++j) {
                out[j].id = n.modelIndex;
                out[j].points.front().z = i;
            }
            updateSupportPolys(n, layoutPaths);
        }
        if (m_callback)
            m_callback(m_progressStart + m_progressSpan * (i + 1 - start) / std::max(1, m_maxEndLayer - start),
                       m_userData);
    }
}

void SupportAddPoint::updateBottomSupportPolys(support_part_graph_t& graph) const
{
    if (graph.layers.empty())
        return;
    // Layer 0 gets no points of its own; its outlines, grown, are the supported area from which
    // layer 1 inherits.
    for (part_graph_node_t& n : graph.layers[0].nodes) {
        Polygon::offset(n.polygons, m_contactGrowth, n.supportedPolys);
        simplify(n.supportedPolys);
    }
}

void SupportAddPoint::diffSupportedPolys(part_graph_node_t& n) const
{
    for (const part_intersection_t& contact : n.lowerIntersections) {
        Paths carried;
        Polygon::intersect(contact.lower->supportedPolys, contact.expandedPolys, carried);
        Polygon::union_(n.supportedPolys, carried, n.supportedPolys);
    }
    limitThinNodeSupportPolys(n);
    if (n.supportedPolys.empty())
        return;
    // Traction over supported area needs no further points, so it is removed before the areas are
    // summed.
    for (part_intersection_t* contact : n.upperIntersections)
        for (auto& entry : contact->tractions)
            Polygon::difference(entry.second, n.supportedPolys, entry.second);
    std::vector<Paths> parts;
    Polygon::split(n.supportedPolys, parts);
    for (part_overhang_t& piece : n.overhangs) {
        for (const Paths& part : parts) {
            if (piece.lines.empty())
                break;
            Paths kept;
            BoostGeo::diffLinestrsPolys(piece.lines, part, kept);
            piece.lines.swap(kept);
        }
        if (!piece.polygons.empty()) {
            Polygon::difference(piece.polygons, n.supportedPolys, piece.polygons);
            Polygon::removeTinyPolygon(piece.polygons, m_areaTolerance * m_areaTolerance);
        }
    }
}

// Caps the inherited area at m_supportRatio times the node's own area, so a small cross-section
// cannot pass on an unbounded supported zone.
void SupportAddPoint::limitThinNodeSupportPolys(part_graph_node_t& n) const
{
    const float limit = static_cast<float>(static_cast<double>(m_supportRatio) * Polygon::area(n.polygons));
    for (int round = 0; round < 5; ++round) {
        if (n.supportedPolys.empty())
            return;
        const float area = static_cast<float>(Polygon::area(n.supportedPolys));
        if (!(area > limit))
            return;
        const float length = static_cast<float>(Polygon::length(n.supportedPolys.front(), true));
        if (!(length > 0.0f))
            return;
        // An inset removes roughly perimeter times distance. An area of 1000000 with limit 600000
        // and perimeter 4000 gives -100; a 1000 by 1000 square then still has 640000, hence the
        // repeated rounds.
        const int d = static_cast<int>(-(area - limit) / length);
        Polygon::offset(n.supportedPolys, d, n.supportedPolys);
        simplify(n.supportedPolys);
    }
}

float SupportAddPoint::getMaxTractionValue(const part_graph_node_t& n, int) const
{
    // A node resting on nothing asks for a huge count. The first thin layout then normally falls
    // far below it and is kept, so its lines are filled at the plain spacing.
    if (n.lowerIntersections.empty())
        return 1e14f;
    // Areas with the same key are added across contacts and the largest sum wins: {5: 100, 6: 40}
    // and {5: 50} give 150, not 190.
    std::map<int32_t, float> perLayer;
    for (const part_intersection_t* contact : n.upperIntersections)
        for (const auto& entry : contact->tractions)
            perLayer[entry.first] += static_cast<float>(Polygon::area(entry.second));
    float best = 0.0f;
    for (const auto& e : perLayer)
        best = std::max(best, e.second);
    return best;
}

void SupportAddPoint::updateSupportPolys(part_graph_node_t& n, const Paths& layoutPaths) const
{
    if (layoutPaths.empty())
        return;
    // Growing by an extra tenth and shrinking the union by the same amount closes narrow gaps
    // between neighbouring zones. A growth of 22500 becomes 24750, then returns to 22500.
    const int g = static_cast<int>(0.1f * static_cast<float>(m_contactGrowth));
    Paths all;
    for (const Path& p : layoutPaths) {
        Paths grown;
        Polygon::offset(p, false, m_contactGrowth + g, grown);
        simplify(grown);
        all.insert(all.end(), grown.begin(), grown.end());
    }
    Paths united;
    Polygon::union_(all, united);
    Polygon::offset(united, -g, united);
    simplify(united);
    Polygon::union_(n.supportedPolys, united, n.supportedPolys);
}

} // namespace support
