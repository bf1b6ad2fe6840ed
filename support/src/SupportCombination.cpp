/*
 * Joins neighbouring support pillars, so that one pillar ends on two slanted braces instead of
 * running down to its own foot. Paths become nodes, which are sorted with the highest top first;
 * each eligible node then gathers reachable neighbours and keeps the best pair on opposite sides.
 * A merge shortens the pillar's path, records two braces, and lowers the height at which the
 * receivers may merge in turn. Nodes refer to paths by index, so the path list must keep its order
 * until the merging is done. Optionally, pillars that rest entirely on the model are dropped at
 * the end with their braces.
 */
#include "support/SupportCombination.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <utility>

#include "bvmesh/Math.h"
#include "support/ModelSliceData.h"
#include "support/SupportUtils.h"

namespace support {

using ClipperLib::IntPoint;

namespace {

// Deepest cascade a pillar may start a merge at: on the model, elsewhere.
constexpr int32_t kMaxLevelOnModel = 1;
// A node's level grows by one per merge and is handed to its receivers. The limit is inclusive: a
// pillar at level 3 may still merge, one at level 4 may not.
constexpr int32_t kMaxLevel = 3;

// True when the node stands on the model and so does everything it was merged onto. A receiver
// shared by two branches also hits the guard and counts as true; had its first visit given false,
// the search would already have ended.
bool internalNode(const CombinationNode* node, std::set<const CombinationNode*>& seen)
{
    if (!node->onModel)
        return false;
    if (node->candidates.empty())
        return true;
    // A cycle of merges cannot happen (a brace ends below the merge layer of
    // its receiver); the guard keeps a bad input from recursing forever.
    if (!seen.insert(node).second)
        return true;
    for (const CombinationInfo& c : node->candidates)
        if (!internalNode(c.node.get(), seen))
            return false;
    return true;
}

} // namespace

bool nodeSortFunc(const std::shared_ptr<CombinationNode>& a, const std::shared_ptr<CombinationNode>& b)
{
    return a->top > b->top;
}

SupportCombination::SupportCombination(ModelSliceData* sliceData, const SupportParam& param) : m_sliceData(sliceData)
{
    setSupportParam(param);
}

void SupportCombination::setSupportParam(const SupportParam& param)
{
    m_param = param;
    // Converted to the integer units of the coordinates, 10000 per unit: spacing 3 with factor 2
    // gives 60000. The square is kept as a double, since 3.6e9 exceeds 32 bits.
    m_mergeDistance = static_cast<float>(std::round(static_cast<double>(param.spacing * param.mergeFactor) * 10000.0));
    m_mergeDistanceSq = static_cast<double>(m_mergeDistance) * static_cast<double>(m_mergeDistance);
    m_slope = 1.0f;
}

int SupportCombination::combinateSupports(std::vector<SupportPath>& paths, std::vector<SupportPath>& mergePaths,
                                          float maxAngle, ProgressCallback callback, void* user, int start, int end)
{
    // A merge takes one pillar and two receivers, so fewer than three paths cannot produce one.
    if (paths.size() < 3)
        return 0;
    m_callback = callback;
    m_userData = user;
    m_cosMaxAngle = std::cos(maxAngle * bvmesh::Math::deg2Rad);
    const int c1 = SupportUtils::calcEndProcess(start, end, 0.05f);
    const int c2 = SupportUtils::calcEndProcess(start, end, 0.15f);

    CombinationNodes nodes;
    std::vector<CombinationPath> combinationPaths;
    convertCombinationNodes(nodes, paths, start, c1);
    sortCombinationNodes(nodes, c1, c2);
    makeFullCombination(nodes, paths, combinationPaths, c2, end);
    if (m_param.exteriorSupport) {
        filterInternalNodes(nodes, paths, mergePaths, combinationPaths);
    } else {
        // The cast copies just the path part of a brace; the links to its two nodes stay behind.
        for (const CombinationPath& path : combinationPaths)
            mergePaths.push_back(static_cast<const SupportPath&>(path));
    }
    // Candidates name other nodes, possibly both ways; break those links so
    // the nodes go with the lists.
    for (const std::shared_ptr<CombinationNode>& node : nodes)
        node->candidates.clear();
    return 0;
}

// Builds a node for each path of two or more points. With the second point at layer 200 and 20 tip
// layers, the top is 180; a pillar not on the model with 40 stand layers has bottom 40, which
// leaves 140 layers where braces may attach.
void SupportCombination::convertCombinationNodes(CombinationNodes& nodes, const std::vector<SupportPath>& paths,
                                                 int start, int end)
{
    const SupportStructureParam& shape = m_param.structureParam;
    const float lh = m_param.layerHeight;
    const float tipLength = SupportUtils::calcTipLength(shape);
    const int tipLayers = SupportUtils::mmToLayerCount(std::min(2.0f * shape.postDiameter, tipLength), lh);
    const int standLayers = std::max(SupportUtils::mmToLayerCount(shape.baseHeight, lh),
                                     SupportUtils::mmToLayerCount(shape.postDiameter, lh));
    const size_t n = paths.size();
    for (size_t i = 0; i < n; ++i) {
        const SupportPath& path = paths[i];
        if (path.points.size() >= 2) {
            auto node = std::make_shared<CombinationNode>();
            // The axis is where routing put it: no shift by the contact
            // marker's transform.
            node->pos = path.points[1].pt;
            node->top = std::max(0, path.points[1].z - tipLayers);
            node->onModel = path.bottomPart && path.points.back().z > 0;
            // On the model, the point above the foot bounds the post. Elsewhere the lowest layers
            // are reserved for the base, or for one post diameter if that is taller.
            node->bottom = std::max(0, node->onModel ? path.points[path.points.size() - 2].z : standLayers);
            node->length = node->top - node->bottom;
            node->current = node->top;
            // Sorting moves the nodes but not the paths, so this index is the link back.
            node->pathIndex = static_cast<int32_t>(i);
            node->level = 0;
            nodes.push_back(std::move(node));
        }
        SupportUtils::updateProgress(m_callback, m_userData, start, end,
                                     static_cast<float>(i + 1) / static_cast<float>(n));
    }
    SupportUtils::updateProgress(m_callback, m_userData, start, end, 1.0f);
}

void SupportCombination::sortCombinationNodes(CombinationNodes& nodes, int start, int end)
{
    // Higher pillars merge first, so their braces have already lowered the current layer and
    // raised the level of lower receivers when those get their turn.
    std::stable_sort(nodes.begin(), nodes.end(), nodeSortFunc);
    SupportUtils::updateProgress(m_callback, m_userData, start, end, 1.0f);
}

// Adds b as a candidate when a brace starting at a's current layer would land on b's free post
// without touching the model. The cheap distance and height checks come before the walk through
// the slices.
void SupportCombination::makeCombination(const std::shared_ptr<CombinationNode>& a,
                                         const std::shared_ptr<CombinationNode>& b, const std::vector<SupportPath>&)
{
    const double dx = static_cast<double>(a->pos.X - b->pos.X);
    const double dy = static_cast<double>(a->pos.Y - b->pos.Y);
    const double d2 = dx * dx + dy * dy;
    if (d2 > m_mergeDistanceSq)
        return;
    const float d = static_cast<float>(std::sqrt(d2));
    // Layers of a 45-degree brace, rounded up (within 1e-6 of a whole number
    // counts as that number).
    const int dz = static_cast<int>(static_cast<double>(m_slope) * (static_cast<double>(d) / 10000.0) /
                                        static_cast<double>(m_param.layerHeight) +
                                    0.9999989867210388);
    // At layer height 0.05, a distance of 30000 (3 mm) drops 60 layers and 30200 drops 61. From
    // current layer 180 the first lands at 120, which must lie between b's bottom and top, both
    // included.
    const int zm = a->current - dz;
    if (zm < b->bottom || zm > b->top)
        return;
    if (isIntersectModel(a->pos, a->current, b->pos, zm))
        return;
    a->candidates.push_back({b, dz, static_cast<int32_t>(d)});
}

// Samples the slanted line once per layer, from the lower end up to just below the upper one. Ends
// on the same layer are not sampled, and without slice data nothing counts as hit.
bool SupportCombination::isIntersectModel(const IntPoint& upper, int upperLayer, const IntPoint& lower,
                                          int lowerLayer) const
{
    for (int z = lowerLayer; z < upperLayer; ++z) {
        const IntPoint p = SupportUtils::calcInterPoint(upper, upperLayer, lower, lowerLayer, z);
        int model = -1;
        if (m_sliceData && m_sliceData->isPointInPolygon(p, z, true, model))
            return true;
    }
    return false;
}

// Reduces the candidates to exactly two on success and to none otherwise. Later steps rely on
// this: a node with candidates is a merged one.
bool SupportCombination::optimizeCombination(const std::shared_ptr<CombinationNode>& a)
{
    std::vector<CombinationInfo>& cands = a->candidates;
    if (cands.size() <= 1) {
        cands.clear();
        return false;
    }
    bool found = false;
    size_t bestI = 0, bestJ = 0;
    double bestTotal = 0.0, bestImbalance = 0.0;
    float bestCos = 0.0f;
    for (size_t i = 0; i < cands.size(); ++i) {
        const CombinationNode& bi = *cands[i].node;
        float ux = static_cast<float>(a->pos.X - bi.pos.X);
        float uy = static_cast<float>(a->pos.Y - bi.pos.Y);
        const float ul = std::sqrt(ux * ux + uy * uy);
        if (ul > 0.0f) {
            ux /= ul;
            uy /= ul;
        }
        // A candidate at a's own position gives no direction to compare against.
        if (std::fabs(ux) <= 0.001f && std::fabs(uy) <= 0.001f)
            continue;
        for (size_t j = 0; j < cands.size(); ++j) {
            if (j == i)
                continue;
            const CombinationNode& bj = *cands[j].node;
            const float ajx = static_cast<float>(a->pos.X - bj.pos.X);
            const float ajy = static_cast<float>(a->pos.Y - bj.pos.Y);
            const float aix = static_cast<float>(a->pos.X - bi.pos.X);
            const float aiy = static_cast<float>(a->pos.Y - bi.pos.Y);
            // The product is negative when the two receivers lie on opposite sides of a. It is
            // zero for a receiver at a's own position, so wl cannot be zero in the division that
            // follows.
            if (!((ajx * ux + ajy * uy) * (aix * ux + aiy * uy) < 0.0f))
                continue;
            const float wl = std::sqrt(ajx * ajx + ajy * ajy);
            // Cosine of how far the pair departs from a straight line through a. With a at the
            // origin and receivers at (-30000,0) and (20000,5000), c is about 0.97, roughly 14
            // degrees, which passes a maximum angle of 30.
            const float c = (-ajx * ux + -ajy * uy) / wl;
            if (!(c >= m_cosMaxAngle))
                continue;
            const double total = static_cast<double>(cands[i].distance) + static_cast<double>(cands[j].distance);
            const double imbalance =
                std::fabs(static_cast<double>(cands[i].distance) - static_cast<double>(cands[j].distance)) / total;
            // The shortest combined length wins; the tie tests apply just to totals within 0.001
            // of each other.
            bool better = !found;
            if (found) {
                if (total < bestTotal - 0.001)
                    better = true;
                else if (std::fabs(total - bestTotal) <= 0.001)
                    better = imbalance < bestImbalance - 0.001 || c < bestCos - 0.001f;
            }
            if (better) {
                found = true;
                bestI = i;
                bestJ = j;
                bestTotal = total;
                bestImbalance = imbalance;
                bestCos = c;
            }
        }
    }
    if (!found) {
        cands.clear();
        return false;
    }
    std::vector<CombinationInfo> pair{cands[bestI], cands[bestJ]};
    cands.swap(pair);
    return true;
}

void SupportCombination::makeFullCombination(CombinationNodes& nodes, std::vector<SupportPath>& paths,
                                             std::vector<CombinationPath>& combinationPaths, int start, int end)
{
    const size_t n = nodes.size();
    for (size_t k = 0; k < n; ++k) {
        const std::shared_ptr<CombinationNode>& a = nodes[k];
        if (a->level > (a->onModel ? kMaxLevelOnModel : kMaxLevel))
            continue;
        // No post between its tip and its foot (a short support standing
        // on the model right below its contact): a brace would start below
        // the face it stands on, and the pillar cut down to it would run
        // through whatever part of the model lies there.
        if (a->top <= a->bottom)
            continue;
        for (const std::shared_ptr<CombinationNode>& b : nodes) {
            // A pillar that does not stand on the model must not come to rest on one that does.
            if (b == a || (!a->onModel && b->onModel))
                continue;
            makeCombination(a, b, paths);
        }
        if (optimizeCombination(a)) {
            a->level += 1;
            // The post below this layer is gone. Raising the bottom makes makeCombination refuse
            // later braces that would land on the removed part.
            a->bottom = a->current;
            SupportPath& path = paths[static_cast<size_t>(a->pathIndex)];
            // A path on the model includes its foot, which is removed so that the point above it
            // becomes the new end. Other paths get a new end point straight below their last one.
            if (a->onModel) {
                path.points.pop_back();
                path.points.back().z = a->current;
            } else {
                path.points.push_back({path.points.back().pt, a->current});
            }
            // The pillar now ends on its braces, not on the model.
            path.bottomPart = false;
            path.onModel = false;
            for (const CombinationInfo& info : a->candidates) {
                const std::shared_ptr<CombinationNode>& b = info.node;
                CombinationPath brace;
                brace.points = {{a->pos, a->current}, {b->pos, a->current - info.layerDrop}};
                brace.topTip = false;
                brace.bottomPart = false;
                brace.onModel = false;
                brace.id = path.id;
                brace.from = a;
                brace.to = b;
                combinationPaths.push_back(std::move(brace));
                // The receiver must still exist where the brace lands, so its own merge may start
                // no higher: a current layer of 170 with a brace landing at 120 becomes 120. The
                // landing layer was checked against its bottom, so current stays at or above it.
                b->current = std::min(b->current, a->current - info.layerDrop);
                b->level = std::max(b->level, a->level);
                // One receiver off the model is enough to carry part of this pillar there, which
                // keeps filterInternalNodes from dropping it as internal. The path was already
                // edited above, where the old value was needed.
                if (a->onModel && !b->onModel)
                    a->onModel = false;
            }
        }
        SupportUtils::updateProgress(m_callback, m_userData, start, end,
                                     static_cast<float>(k + 1) / static_cast<float>(n));
    }
    // Nodes skipped by the early continues report no progress, so the end value is sent
    // explicitly.
    SupportUtils::updateProgress(m_callback, m_userData, start, end, 1.0f);
}

bool SupportCombination::isNodeInternal(const std::shared_ptr<CombinationNode>& node) const
{
    std::set<const CombinationNode*> seen;
    return internalNode(node.get(), seen);
}

void SupportCombination::filterInternalNodes(CombinationNodes& nodes, std::vector<SupportPath>& paths,
                                             std::vector<SupportPath>& mergePaths,
                                             const std::vector<CombinationPath>& combinationPaths)
{
    // Each node has a path of its own, and the paths not kept go with the
    // old list: the kept ones move into a list made at their count.
    size_t count = 0;
    for (const std::shared_ptr<CombinationNode>& node : nodes) {
        // From here on the flag means that the node is to be dropped. Overwriting it during the
        // loop does not disturb later answers: it can just turn from true to false, and a node
        // turned false would have failed the recursive test anyway.
        node->onModel = isNodeInternal(node);
        count += !node->onModel;
    }
    std::vector<SupportPath> kept;
    kept.reserve(count);
    // The kept paths come out in node order, highest top first, and not in the order the caller
    // passed them. A path too short to have a node is not carried over.
    for (const std::shared_ptr<CombinationNode>& node : nodes)
        if (!node->onModel)
            kept.push_back(std::move(paths[static_cast<size_t>(node->pathIndex)]));
    paths.swap(kept);
    count = 0;
    for (const CombinationPath& path : combinationPaths)
        count += !path.from->onModel && !path.to->onModel;
    mergePaths.reserve(mergePaths.size() + count);
    // A brace needs both of its pillars, so losing either one drops it too.
    for (const CombinationPath& path : combinationPaths)
        if (!path.from->onModel && !path.to->onModel)
            mergePaths.push_back(static_cast<const SupportPath&>(path));
}

} // namespace support
