/*
 * Builds a graph of a sliced model's islands, layer by layer, with the contacts between
 * neighbouring layers and the regions that nothing below carries. The slices are first split into
 * nodes, then each node is compared with the layer beneath to record contacts and overhangs, and
 * last the small nodes that start in mid-air under much larger ones are pruned, which recomputes
 * the overhangs above them. These steps depend on each other in that order, and on the thresholds
 * stored by initVals. Contacts are linked by raw pointers from both sides, so nodes and contact
 * records must keep their addresses while the graph is in use.
 */
#include <cmath>

#include "support/BoostGeo.h"
#include "support/MedialAxis.h"
#include "support/SupportPartGraph.h"

namespace support {

namespace {

int32_t toUnits(float mm)
{
    return static_cast<int32_t>(std::round(static_cast<double>(mm) * 10000.0));
}

// The comparisons are strict, so boxes that merely touch still go on to the exact polygon test.
bool boxesApart(const AABB2i& a, const AABB2i& b)
{
    return a.maxX < b.minX || a.minX > b.maxX || a.maxY < b.minY || a.minY > b.maxY;
}

} // namespace

void SupportCreateGraph::initVals(const SupportParam& param, int areaTolerance, int spacingTolerance,
                                  int bottomLayer)
{
    m_areaTolerance = areaTolerance;
    m_spacingTolerance = spacingTolerance;
    // Three quarters of the spacing: 2 mm gives 20000 units and a growth of 15000, or 1.5 mm.
    m_contactGrowth = static_cast<int32_t>(0.75f * static_cast<float>(toUnits(param.spacing)));
    m_layerOpening = 500;
    const float h = static_cast<float>(toUnits(param.layerHeight));
    // Half the sideways step that one layer makes at the overhang angle. At 45 degrees and a 0.05
    // mm layer the step is 500 units, so this is about 250.
    m_overhangOpening =
        static_cast<int32_t>(std::tan(param.overhangAngle / 180.0f * 3.14159265f) * h * 0.5f);
    // Areas are in square units, 100000000 to the square millimetre, so this is 0.01 mm² and the
    // two below are 0.0025 mm².
    m_minContactArea = 1000000;
    m_minRestArea = 250000;
    m_minCoveredArea = 250000;
    const double d = toUnits(param.structureParam.tipDiameter);
    // The area of a disc of the tip's diameter, with 0.7854 standing for pi / 4.
    m_tipArea = static_cast<int32_t>(0.7854 * d * d);
    m_bottomLayer = bottomLayer;
}

void SupportCreateGraph::setProgressCallback(ProgressCallback cb, void* user, int start, int end)
{
    m_callback = cb;
    m_userData = user;
    m_progressStart = start;
    m_progressSpan = end - start;
}

void SupportCreateGraph::report(int percent) const
{
    if (m_callback)
        m_callback(percent, m_userData);
}

void SupportCreateGraph::simplify(Paths& p) const
{
    Polygon::optimizePolygons(p, m_areaTolerance, m_spacingTolerance, 179.9f);
}

void SupportCreateGraph::createGraph(const SliceData& slices, support_part_graph_t& graph)
{
    createLayerNodes(slices, graph);
    calcIntersectionAndOverhang(graph);
    removeThinBottomNodes(graph);
}

void SupportCreateGraph::createLayerNodes(const SliceData& slices, support_part_graph_t& graph)
{
    const int layers = static_cast<int>(slices.layers.size());
    // Layers below the bottom one get an entry without new nodes, so that an index into the graph
    // equals the slice layer number.
    graph.layers.resize(slices.layers.size());
    const int bottom = m_bottomLayer;
    for (int l = std::max(0, bottom); l < layers; ++l) {
        auto& nodes = graph.layers[static_cast<std::size_t>(l)].nodes;
        for (const ModelData& model : slices.layers[static_cast<std::size_t>(l)].models) {
            if (model.polygons.empty())
                continue;
            Paths work;
            Polygon::offset2AndOptimize(model.polygons, m_layerOpening, work, m_areaTolerance, m_spacingTolerance);
            std::vector<Paths> parts;
            // Splitting follows the offsetting, so each part that is separate afterwards becomes a
            // node of its own.
            Polygon::split(work, parts);
            for (Paths& part : parts) {
                nodes.emplace_back();
                part_graph_node_t& n = nodes.back();
                n.layer = l;
                n.modelIndex = model.modelIndex;
                n.polygons = std::move(part);
                // Measured on the node's polygons, since the part has just been moved from.
                n.aabb = Polygon::aabb(n.polygons);
            }
        }
        // Node creation fills the first fifth of the progress range; the comparison of layers
        // fills the rest.
        report(static_cast<int>(static_cast<float>(m_progressStart) +
                                static_cast<float>(l + 1 - bottom) * (0.2f * static_cast<float>(m_progressSpan)) /
                                    static_cast<float>(layers - bottom)));
    }
}

void SupportCreateGraph::calcIntersectionAndOverhang(support_part_graph_t& graph)
{
    const int n = static_cast<int>(graph.layers.size());
    // With a bottom layer above 0, the loop also compares that layer with the one beneath, which
    // received no nodes, so its islands become overhangs whole. With 0, layer 0 has nothing to be
    // compared with and gets no records.
    const int lo = m_bottomLayer > 0 ? m_bottomLayer - 1 : 0;
    if (n - 1 <= lo)
        return;
    for (int i = n - 1; i > lo; --i) {
        for (part_graph_node_t& upper : graph.layers[static_cast<std::size_t>(i)].nodes) {
            // A working copy that shrinks with each lower node that carries part of it; what is
            // left at the end is unsupported.
            Paths rest = upper.polygons;
            AABB2i box = upper.aabb;
            for (part_graph_node_t& lower : graph.layers[static_cast<std::size_t>(i - 1)].nodes) {
                if (rest.empty())
                    break; // nothing left to rest on anything
                Paths overlap;
                if (intersectAndDiffLower(rest, box, lower, overlap))
                    addIntersection(upper, lower, overlap);
            }
            if (!rest.empty())
                addOverhangs(upper, rest);
        }
        report(static_cast<int>(static_cast<float>(m_progressStart) + 0.2f * static_cast<float>(m_progressSpan) +
                                static_cast<float>(n - i) * (0.8f * static_cast<float>(m_progressSpan)) /
                                    static_cast<float>(n - 1 - lo)));
    }
}

// Returns false, with rest and box untouched, when the two don't meet or share only tiny pieces.
// Otherwise overlap holds the contact and rest loses the area the lower node covers.
bool SupportCreateGraph::intersectAndDiffLower(Paths& rest, AABB2i& box, const part_graph_node_t& lower,
                                               Paths& overlap) const
{
    if (boxesApart(box, lower.aabb))
        return false;
    // The overlap has to be taken before the difference below overwrites rest.
    Polygon::intersect(rest, lower.polygons, overlap);
    Polygon::removeTinyPolygon(overlap, m_minContactArea);
    if (overlap.empty())
        return false;
    Polygon::difference(rest, lower.polygons, rest);
    Polygon::removeTinyPolygon(rest, m_minRestArea);
    if (!rest.empty())
        Polygon::offset2AndOptimize(rest, m_overhangOpening, rest, m_areaTolerance, m_spacingTolerance);
    // The box follows the reduced rest, so later lower nodes are ruled out against what is still
    // uncovered.
    box = Polygon::aabb(rest);
    return true;
}

void SupportCreateGraph::addIntersection(part_graph_node_t& upper, part_graph_node_t& lower,
                                         const Paths& overlap) const
{
    std::vector<Paths> parts;
    Polygon::split(overlap, parts);
    // One lower node can touch the upper one in several places, and each separate patch gets its
    // own record.
    for (Paths& part : parts) {
        upper.lowerIntersections.emplace_back();
        part_intersection_t& rec = upper.lowerIntersections.back();
        rec.lower = &lower;
        rec.upper = &upper;
        rec.polygons = std::move(part);
        Polygon::offset(rec.polygons, m_contactGrowth, rec.expandedPolys);
        simplify(rec.expandedPolys);
        // The upper node owns the record and the lower one only points to it, so the record must
        // stay in place as the list grows.
        lower.upperIntersections.push_back(&rec);
    }
}

// Sorts each unsupported part by how far it reaches from the node's contacts. A part wholly within
// the grown contacts, apart from tiny remains, is stored as medial axis lines; one that reaches
// further, or has no contact nearby, is stored as polygons. With a growth of 1.5 mm, a 1 mm ledge
// along a contact becomes lines and a 3 mm one stays an area.
void SupportCreateGraph::addOverhangs(part_graph_node_t& node, const Paths& rest) const
{
    std::vector<Paths> parts;
    Polygon::split(rest, parts);
    for (Paths& part : parts) {
        Paths q = part;
        for (const part_intersection_t& contact : node.lowerIntersections) {
            // Only contacts practically touching the part may reduce it; the area tolerance serves
            // as a distance here.
            if (BoostGeo::getPolysPolysDist(q, contact.polygons) < static_cast<double>(m_areaTolerance)) {
                Polygon::difference(q, contact.expandedPolys, q);
                Polygon::removeTinyPolygon(q, m_minCoveredArea);
                if (q.empty())
                    break;
            }
        }
        node.overhangs.emplace_back();
        part_overhang_t& piece = node.overhangs.back();
        if (!q.empty()) {
            // The whole part is kept, not the reduced q, which only decides the case.
            piece.polygons = std::move(part);
        } else {
            MedialAxis axis;
            axis.construct(part, static_cast<int>(0.5 * m_contactGrowth), piece.lines);
        }
    }
}

// Sums the areas of nodes above, climbing two layers per extra level of depth: for a node on layer
// l, depth 1 reads layer l + 1, depth 2 layer l + 3 and depth 3 layer l + 5. A node reached
// through several contacts counts once for each.
double SupportCreateGraph::getUpperArea(const part_graph_node_t& node, int depth) const
{
    double sum = 0.0;
    for (const part_intersection_t* contact : node.upperIntersections) {
        if (depth <= 1) {
            sum += Polygon::area(contact->upper->polygons);
        } else {
            for (const part_intersection_t* next : contact->upper->upperIntersections)
                sum += getUpperArea(*next->upper, depth - 1);
        }
    }
    return sum;
}

// Rebuilds the overhangs from the contacts still recorded, with the same thresholds as the first
// pass. A node left without contacts becomes overhang as a whole.
void SupportCreateGraph::recalcOverhangs(part_graph_node_t& node) const
{
    Paths rest = node.polygons;
    for (const part_intersection_t& contact : node.lowerIntersections) {
        Polygon::difference(rest, contact.polygons, rest);
        Polygon::removeTinyPolygon(rest, m_minRestArea);
        if (!rest.empty())
            Polygon::offset2AndOptimize(rest, m_overhangOpening, rest, m_areaTolerance, m_spacingTolerance);
    }
    node.overhangs.clear();
    if (!rest.empty())
        addOverhangs(node, rest);
}

void SupportCreateGraph::removeThinBottomNodes(support_part_graph_t& graph) const
{
    // Going upwards lets a removal carry on: a node that loses its last contact here is itself
    // examined when its layer comes.
    for (std::size_t l = static_cast<std::size_t>(std::max(0, m_bottomLayer)); l < graph.layers.size(); ++l) {
        auto& nodes = graph.layers[l].nodes;
        for (auto it = nodes.begin(); it != nodes.end();) {
            part_graph_node_t& n = *it;
            const float a = static_cast<float>(Polygon::area(n.polygons));
            // Only nodes that rest on nothing and are smaller than a tip's area are candidates.
            if (!n.lowerIntersections.empty() || !(a < static_cast<float>(m_tipArea))) {
                ++it;
                continue;
            }
            double up = 0.0;
            for (const part_intersection_t* contact : n.upperIntersections)
                up += Polygon::area(contact->upper->polygons);
            // The limits are powers of three. A node of area 100 goes if depth 1 gives over 300,
            // depth 2 over 900 or depth 3 over 2700.
            const bool remove = up > static_cast<double>(3.0f * a) ||
                                getUpperArea(n, 2) > static_cast<double>(9.0f * a) ||
                                getUpperArea(n, 3) > static_cast<double>(27.0f * a);
            if (!remove) {
                ++it;
                continue;
            }
            const std::vector<part_intersection_t*> contacts = n.upperIntersections;
            for (part_intersection_t* contact : contacts) {
                // Read before the erase below, which destroys the record that contact points to.
                part_graph_node_t* upper = contact->upper;
                for (auto rec = upper->lowerIntersections.begin(); rec != upper->lowerIntersections.end(); ++rec) {
                    if (&*rec == contact) {
                        upper->lowerIntersections.erase(rec);
                        break;
                    }
                }
                // The area this contact carried has to return to the upper node's overhangs.
                recalcOverhangs(*upper);
            }
            it = nodes.erase(it);
        }
    }
}

} // namespace support
