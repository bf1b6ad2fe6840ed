/*
 * Works on a layered graph of part slices in two passes. The first moves earlier contacts down to
 * the lowest slice under them, turns them into discs of supported area and trims overhang lines in
 * the layers beneath. The second walks from the top layer down and records, on each link between
 * touching slices, which areas above pull on it, keyed by the layer they came from. The passes
 * share supportedPolys: the first writes it and the second subtracts it, so located contacts must
 * be processed before traction is analysed.
 */
#include "support/SupportTraction.h"

#include <algorithm>
#include <cmath>

#include "support/BoostGeo.h"
#include "support/Polygon.h"

namespace support {

namespace {

// Converts millimetres to integer units of 1/10000 mm, so a 0.05 mm layer becomes 500. The product
// is formed in double and rounded, because truncation could lose a unit.
int32_t toUnits(float mm)
{
    return static_cast<int32_t>(std::round(static_cast<double>(mm) * 10000.0));
}

} // namespace

// ------------------------------------------------------ earlier contacts

void SupportProcOld::initVals(const SupportParam& param, int areaTolerance, int spacingTolerance)
{
    m_areaTolerance = areaTolerance;
    m_spacingTolerance = spacingTolerance;
    const float s = static_cast<float>(toUnits(param.spacing));
    // Disc radius per millimetre of tip diameter, scaled so that a tip of the configured size
    // reaches 0.9 of the spacing. With 5 mm spacing and a 0.4 mm tip this is 50000 / 0.4 * 0.9 =
    // 112500, giving a radius of 45000 units.
    m_discScale = static_cast<int32_t>(s / param.structureParam.tipDiameter * 0.9f);
    // Extra radius added to each disc and taken off again after the union, here 4500 units for 5
    // mm spacing.
    m_discMargin = static_cast<int32_t>(s * 0.09f);
    // Overhang trimming shrinks its area by one layer height per layer descended, which makes a 45
    // degree cone.
    m_layerStep = toUnits(param.layerHeight);
}

void SupportProcOld::setProgressCallback(ProgressCallback cb, void* user, int start, int end)
{
    m_callback = cb;
    m_userData = user;
    m_progressStart = start;
    m_progressSpan = end - start;
}

// Appends to located without clearing it. A contact outside the layer range or inside no slice is
// dropped, and one lying in several slices of its layer yields a copy for each.
void SupportProcOld::preProcOldSupPoints(support_part_graph_t& graph, const std::vector<EarlierContact>& earlier,
                                         std::vector<EarlierContact>& located) const
{
    for (const EarlierContact& p : earlier) {
        if (p.first.z < 0 || p.first.z >= static_cast<int32_t>(graph.layers.size()))
            continue;
        for (part_graph_node_t& s : graph.layers[static_cast<std::size_t>(p.first.z)].nodes) {
            if (!Polygon::isPointInPolygons(s.polygons, p.first.pt))
                continue;
            const part_graph_node_t* q = &s;
            int32_t layer = p.first.z;
            bool descended = true;
            // Follows the first lower link whose overlap contains the point, one link at a time,
            // and stops when none does. The last slice reached supplies the new z; x and y stay as
            // they were.
            while (descended) {
                descended = false;
                for (const part_intersection_t& contact : q->lowerIntersections) {
                    if (Polygon::isPointInPolygons(contact.polygons, p.first.pt)) {
                        q = contact.lower;
                        layer = q->layer;
                        descended = true;
                        break;
                    }
                }
            }
            EarlierContact copy = p;
            copy.first.z = layer;
            located.push_back(copy);
        }
    }
}

// Approximates the disc by a 16-sided ring with a vertex every 22.5 degrees. The radius still
// includes the margin that procOldSupPolys later removes.
Paths SupportProcOld::makeSupPolys(const ClipperLib::IntPoint& centre, float tipDiameter) const
{
    const float r = static_cast<float>(m_discScale) * tipDiameter + static_cast<float>(m_discMargin);
    Path ring;
    ring.reserve(16);
    for (int k = 0; k < 16; ++k) {
        const float theta = static_cast<float>(k) * 2.0f * 3.14159265f / 16.0f;
        const float x = static_cast<float>(centre.X) + std::round(r * std::cos(theta));
        const float y = static_cast<float>(centre.Y) + std::round(r * std::sin(theta));
        ring.emplace_back(static_cast<ClipperLib::cInt>(x), static_cast<ClipperLib::cInt>(y));
    }
    return Paths{ring};
}

void SupportProcOld::procOldSupPolys(support_part_graph_t& graph, const std::vector<EarlierContact>& located) const
{
    const int layers = static_cast<int>(graph.layers.size());
    // Layer 0 has nothing beneath it to trim, so work starts at layer 1. Leaving early here also
    // keeps the progress division by layers - 1 away from zero.
    if (layers < 2)
        return;
    for (int i = 1; i < layers; ++i) {
        for (part_graph_node_t& n : graph.layers[static_cast<std::size_t>(i)].nodes) {
            Paths discs;
            for (const EarlierContact& c : located) {
                if (c.first.z != i || !Polygon::isPointInPolygons(n.polygons, c.first.pt))
                    continue;
                const Paths disc = makeSupPolys(c.first.pt, c.second);
                discs.insert(discs.end(), disc.begin(), disc.end());
            }
            if (discs.empty())
                continue;
            Polygon::union_(discs, n.supportedPolys);
            // Shrinking after the union returns each disc to about its nominal radius while close
            // neighbours can stay joined: with a 4500 margin, grown discs overlap once the gap
            // between nominal ones is under 9000 units.
            Polygon::offset(n.supportedPolys, -m_discMargin, n.supportedPolys);
            for (part_intersection_t& contact : n.lowerIntersections)
                excludeOvercloseOverhang(contact.lower, n.supportedPolys);
        }
        if (m_callback)
            m_callback(m_progressStart + m_progressSpan * i / (layers - 1), m_userData);
    }
}

// Cuts overhang lines out of this node and recurses to those below with the already shrunk area.
// Recursion ends when the area vanishes or no lower link remains; a 45000 unit radius with 500
// unit layers lasts about 90 layers. A node reached by several routes is trimmed once per route.
void SupportProcOld::excludeOvercloseOverhang(part_graph_node_t* node, const Paths& area) const
{
    Paths shrunk;
    Polygon::offset(area, -m_layerStep, shrunk);
    Polygon::optimizePolygons(shrunk, m_areaTolerance, m_spacingTolerance, 179.9f);
    if (shrunk.empty())
        return;
    for (part_overhang_t& piece : node->overhangs) {
        if (piece.lines.empty())
            continue;
        Paths kept;
        BoostGeo::diffLinestrsPolys(piece.lines, shrunk, kept);
        // Clipping can leave fragments with too few points to form a line.
        Polygon::removeInvalidPath(kept, 2);
        piece.lines.swap(kept);
    }
    for (part_intersection_t& contact : node->lowerIntersections)
        excludeOvercloseOverhang(contact.lower, shrunk);
}

// --------------------------------------------------------------- traction

void SupportTraction::initVals(const SupportParam& param, int, int, int bottomLayer)
{
    m_minTractionArea = 1000000;
    m_bottomLayer = bottomLayer;
    // Spacing is held between 5 and 10 mm before it is turned into a layer count, so 5 mm at 0.05
    // mm layers gives a range of 100.
    const float c = std::min(10.0f, std::max(5.0f, param.spacing));
    const float range = std::round(c / param.layerHeight);
    // A zero layer height gives a non-finite quotient, which becomes range 0; the merge table is
    // then empty and merging is skipped.
    m_rangeLayers = std::isfinite(range) && range > 0.0f && range < 1e6f ? static_cast<int32_t>(range) : 0;
    // The nearest third of the range keeps one entry per source layer; only the remainder is
    // bucketed.
    m_exactLayers = m_rangeLayers / 3;
    const int n = std::max(0, m_rangeLayers - m_exactLayers);
    const int e = static_cast<int>(std::ceil(static_cast<float>(n) / 5.0f));
    m_mergeTable.assign(static_cast<std::size_t>(n), 0);
    int length = 2;
    int covered = 0;
    // Maps each offset to the start of its bucket, with buckets widening as distance grows. For
    // range 100, n is 67 and e is 14: seven buckets of 2 cover offsets 0 to 13, then five of 3
    // cover 14 to 28, then width 4 begins.
    for (int start = 0; start < n;) {
        for (int i = start; i < std::min(n, start + length); ++i)
            m_mergeTable[static_cast<std::size_t>(i)] = start;
        covered += length;
        start += length;
        if (covered >= e) {
            ++length;
            covered = 0;
        }
    }
}

void SupportTraction::setProgressCallback(ProgressCallback cb, void* user, int start, int end)
{
    m_callback = cb;
    m_userData = user;
    m_progressStart = start;
    m_progressSpan = end - start;
}

Paths SupportTraction::unsupported(const part_graph_node_t& node, const Paths& area) const
{
    if (node.supportedPolys.empty())
        return area;
    Paths t;
    Polygon::difference(area, node.supportedPolys, t);
    return t;
}

// Passes the unsupported part of an area to the lower links, keeping the source layer as key.
// Areas from the same source layer are united, since they can arrive by different upper links.
void SupportTraction::addLowersTraction(part_graph_node_t& node, int layer, const Paths& area) const
{
    const Paths t = unsupported(node, area);
    for (part_intersection_t& contact : node.lowerIntersections) {
        Paths x;
        Polygon::intersect(contact.expandedPolys, t, x);
        Polygon::removeTinyPolygon(x, m_minTractionArea);
        if (x.empty())
            continue;
        auto it = contact.tractions.find(layer);
        if (it == contact.tractions.end())
            contact.tractions.emplace(layer, std::move(x));
        else
            Polygon::union_(it->second, x, it->second);
    }
}

void SupportTraction::addDistantTraction(part_graph_node_t& node, const Paths& area) const
{
    const Paths t = unsupported(node, area);
    // Areas at or beyond the range share one key at exactly that distance. With range 100, an
    // entry keyed 141 seen from layer 40 is stored under 140, so keys never drift further away.
    const int32_t key = node.layer + m_rangeLayers;
    for (part_intersection_t& contact : node.lowerIntersections) {
        Paths x;
        Polygon::intersect(contact.expandedPolys, t, x);
        Polygon::removeTinyPolygon(x, m_minTractionArea);
        if (x.empty())
            continue;
        auto it = contact.tractions.find(key);
        // Different source layers meet under this key, so the larger area is kept instead of a
        // union.
        if (it == contact.tractions.end())
            contact.tractions.emplace(key, std::move(x));
        else if (Polygon::area(x) > Polygon::area(it->second))
            it->second = std::move(x);
    }
}

// Folds distant entries into their bucket's first key, keeping the largest area of each. It relies
// on ascending key order, so that entries of one bucket are adjacent.
void SupportTraction::mergeTractions(part_intersection_t& contact, int upperLayer) const
{
    const int n = static_cast<int>(m_mergeTable.size());
    if (n == 0)
        return;
    auto& map = contact.tractions;
    bool haveBucket = false;
    int32_t bucketKey = 0;
    double bucketArea = 0.0;
    for (auto it = map.begin(); it != map.end();) {
        const int32_t k = it->first;
        const int d = k - upperLayer - m_exactLayers;
        if (d < 0) {
            ++it;
            continue;
        }
        // The clamp covers an entry at full range, whose offset equals n. With upperLayer 100 and
        // 33 exact layers, key 136 has offset 3, whose bucket starts at 2, so it moves to 135.
        const int32_t b = upperLayer + m_exactLayers + m_mergeTable[static_cast<std::size_t>(std::min(d, n - 1))];
        if (b == k) {
            haveBucket = true;
            bucketKey = b;
            bucketArea = Polygon::area(it->second);
            ++it;
            continue;
        }
        if (haveBucket && bucketKey == b) {
            const double a = Polygon::area(it->second);
            if (a > bucketArea) {
                map[b] = it->second;
                bucketArea = a;
            }
            it = map.erase(it);
            continue;
        }
        // The new key is smaller than the current one, so it lands behind the iterator and is not
        // visited again.
        map[b] = it->second;
        haveBucket = true;
        bucketKey = b;
        bucketArea = Polygon::area(it->second);
        it = map.erase(it);
    }
}

void SupportTraction::analyzeTraction(support_part_graph_t& graph)
{
    const int layers = static_cast<int>(graph.layers.size());
    if (m_bottomLayer >= layers)
        return;
    const int bottom = std::max(0, m_bottomLayer);
    // Descending order is required: a node reads links that were filled while the layer above was
    // processed.
    for (int l = layers - 1; l >= bottom; --l) {
        for (part_graph_node_t& node : graph.layers[static_cast<std::size_t>(l)].nodes) {
            addLowersTraction(node, l, node.polygons);
            for (part_intersection_t* contact : node.upperIntersections) {
                for (const auto& entry : contact->tractions) {
                    if (entry.first - l < m_rangeLayers)
                        addLowersTraction(node, entry.first, entry.second);
                    else
                        addDistantTraction(node, entry.second);
                }
                // Merging comes after the entries have been passed down, so lower layers receive
                // them unbucketed and rounding of keys does not build up. Distances count from the
                // link's upper layer, l + 1.
                mergeTractions(*contact, l + 1);
            }
        }
        if (m_callback)
            m_callback(m_progressStart + (layers - l) * m_progressSpan / (layers - bottom), m_userData);
    }
}

} // namespace support
