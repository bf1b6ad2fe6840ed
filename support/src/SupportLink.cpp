/*
 * Ties neighbouring support pillars together with slanting braces, then thins the braces out. For
 * a pair within reach it lays layers on both pillars, zig-zags braces between them and keeps a
 * brace if no layer it crosses meets the model. Kept braces go to the output and also into links
 * between per-pillar nodes. Thinning works on those links and marks a dropped brace by emptying
 * its points, which a last sweep removes. init has to run before linking, since reach, layer
 * counts and slice data come from it. Distances are in 1/10000 mm, heights in layers.
 */
#include "support/SupportLink.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "bvmesh/Math.h"
#include "support/ModelSliceData.h"
#include "support/SupportUtils.h"

namespace support {

using ClipperLib::cInt;
using ClipperLib::IntPoint;

namespace {

// Ten thousand units make a millimetre, so 0.4 mm becomes 4000.
float roundUnits(float mm)
{
    return static_cast<float>(std::round(static_cast<double>(mm) * 10000.0));
}

double distance(const IntPoint& a, const IntPoint& b)
{
    return std::hypot(static_cast<double>(a.X - b.X), static_cast<double>(a.Y - b.Y));
}

// Whether the distance of a and b surely lies outside [low, high]: by the
// squares, with a margin far above their rounding, so that a pair it passes
// is judged by the distance itself. Most pairs of a large model lie far
// apart, and the square root of each took as long as the braces.
bool surelyOutside(const IntPoint& a, const IntPoint& b, double low, double high)
{
    const double dx = static_cast<double>(a.X - b.X), dy = static_cast<double>(a.Y - b.Y);
    const double d2 = dx * dx + dy * dy;
    return d2 > high * high * (1.0 + 1e-9) || d2 < low * low * (1.0 - 1e-9);
}

// Angle between two vectors in single precision, radians.
float angleBetween(float ax, float ay, float bx, float by)
{
    const float la = std::sqrt(ax * ax + ay * ay);
    const float lb = std::sqrt(bx * bx + by * by);
    const float c = (ax * bx + ay * by) / (la * lb);
    // Rounding can push the cosine of parallel vectors just past 1, where acos would return NaN,
    // hence the clamp.
    return std::acos(std::max(-1.0f, std::min(1.0f, c)));
}

} // namespace

// Turns the parameters into units and layer counts. The slice data is kept as a pointer, so it has
// to outlive the linking. With a spacing of 4 mm, pairs up to 60000 units apart are near and up to
// 140000 far, and the ideal length is 20000.
void SupportLink::init(ModelSliceData* sliceData, const SupportParam& param)
{
    const float d = param.structureParam.postDiameter;
    const float s = param.spacing;
    const float h = param.layerHeight;
    m_sliceData = sliceData;
    m_exteriorOnly = param.exteriorSupport;
    m_minDistance = roundUnits(1.25f * d);
    m_nearDistance = roundUnits(1.5f * s);
    m_farDistance = roundUnits(3.5f * s);
    m_idealLength = roundUnits(0.5f * s);
    // The scores divide by this range. For a positive spacing it equals one spacing, so a link's
    // length term is 1 at the ideal length, 0 at the near distance and negative beyond.
    m_lengthRange = std::max(m_idealLength, m_nearDistance - m_idealLength);
    m_layerUnits = static_cast<int32_t>(std::round(static_cast<double>(h) * 10000.0));
    m_bottomClearLayers = static_cast<int32_t>(std::max(d, param.structureParam.baseHeight) / h);
    m_postLayers = SupportUtils::mmToLayerCount(d, h);
    m_minRiseLayers = static_cast<int32_t>(3.0f * d / h);
    m_shortLayers = static_cast<int32_t>(5.0f * d / h);
    m_bottomLayer = SupportUtils::mmToLayerCount(param.raftHeight, h);
    // At 45 degrees the tangent is 1, so a brace rises as much as it spans sideways.
    m_braceAngle = bvmesh::Math::pi / 4.0f;
}

// The thinning, with no layer tested, has the last twentieth of the bar.
constexpr float kLinked = 0.95f;

void SupportLink::setProgressCallback(ProgressCallback callback, void* user, int start, int end)
{
    m_callback = callback;
    m_userData = user;
    m_progressStart = start;
    m_progressEnd = end;
    // tell drops any fraction below this one, so a new run needs it back at zero for its bar to
    // move.
    m_told = 0.0f;
}

void SupportLink::tell(float done)
{
    // The work foreseen may grow as the first pass learns more: the bar
    // then waits rather than going back.
    if (done < m_told)
        return;
    m_told = done;
    SupportUtils::updateProgress(m_callback, m_userData, m_progressStart, m_progressEnd, done);
}

// A pillar's points run from its top down to its foot, so back() is the foot. With m_exteriorOnly
// set, a pillar whose foot stays above the bottom layer is left out.
bool SupportLink::takesPart(const PathNode& pillar) const
{
    return !m_exteriorOnly || (!pillar.points.empty() && pillar.points.back().z <= m_bottomLayer);
}

// Makes the node that stands for a pillar in thinning. Its position is the pillar's second point,
// the same one the pair distances are measured from, and its height decides later whether the
// pillar counts as short. A pillar with fewer than two points gets a default node, so that nodes
// and pillars keep the same indices.
std::shared_ptr<SupportNode> SupportLink::newSupportNode(const std::shared_ptr<PathNode>& pillar) const
{
    auto node = std::make_shared<SupportNode>();
    const std::vector<SupportPoint>& p = pillar->points;
    if (p.size() < 2)
        return node;
    node->pos = p[1].pt;
    const int z1 = p[1].z;
    const int zl = p.back().z;
    const int z2 = p[p.size() - 2].z;
    // A foot at or below the bottom layer gives the height as the layer of the second point.
    // Otherwise the height is what stands above the foot: with points at layers 210, 200, 60 and
    // 50 and bottomPart set, it is 200 - 60 = 140.
    if (zl <= m_bottomLayer)
        node->height = z1;
    else if (pillar->bottomPart)
        node->height = z1 - z2;
    else
        node->height = z1 - zl - m_minRiseLayers;
    return node;
}

void SupportLink::linkSupports(const PathNodes& pillars, PathNodes& out)
{
    // The links hold raw pointers to these nodes, so the vector has to live until reduceLinks is
    // done.
    SupportNodes nodes;
    makeFullLinks(pillars, out, nodes);
    reduceLinks(nodes, out);
    tell(1.0f);
}

// Lays the braces in two passes: near pairs first, then far pairs for pillars still without a
// link. Without a callback the pairs are walked as they come. With one, the walks are planned and
// mostly done beforehand, and the passes then lay the same braces in the same order.
void SupportLink::makeFullLinks(const PathNodes& pillars, PathNodes& out, SupportNodes& nodes)
{
    const size_t n = pillars.size();
    nodes.resize(n);
    for (size_t i = 0; i < n; ++i)
        nodes[i] = newSupportNode(pillars[i]);
    std::vector<bool> part(n);
    // The pair tests read points[1] unchecked, so a pillar with fewer than two points must not get
    // past this.
    for (size_t i = 0; i < n; ++i)
        part[i] = pillars[i]->points.size() >= 2 && takesPart(*pillars[i]);
    // A pillar without a brace after the first pass tries its near pairs
    // again in the second; for a pair in the order the first pass took it,
    // that is the same walk with the same outcome (no brace), and it is not
    // walked twice.
    const auto repeat = [&](size_t i, size_t j) {
        return j > i && !surelyOutside(pillars[i]->points[1].pt, pillars[j]->points[1].pt, 0.0, m_nearDistance) &&
               distance(pillars[i]->points[1].pt, pillars[j]->points[1].pt) <= static_cast<double>(m_nearDistance);
    };
    if (!m_callback) {
        for (size_t i = 0; i < n; ++i)
            if (part[i])
                for (size_t j = i + 1; j < n; ++j)
                    if (part[j])
                        makeLinks(pillars[i], pillars[j], out, *nodes[i], *nodes[j], m_nearDistance);
        // The links are looked at when the loop reaches i, so a pillar braced by an earlier one in
        // this same pass is passed over. Here j also runs below i, because a pair taken in the
        // other order may be laid out differently.
        for (size_t i = 0; i < n; ++i)
            if (part[i] && nodes[i]->links.empty())
                for (size_t j = 0; j < n; ++j)
                    if (j != i && part[j] && !repeat(i, j))
                        makeLinks(pillars[i], pillars[j], out, *nodes[i], *nodes[j], m_farDistance);
        return;
    }

    // The braces' layer walks are the whole of linking's time (nothing else
    // tests a layer), and the layers a pair's braces walk at most are known
    // from its layout before any is walked. The bar tells the layers walked
    // out of those and the most still to walk, layer by layer, so a walk
    // that meets the model moves it on by the layers it spares.
    //
    // What the second pass walks follows from the walks themselves: a
    // pillar takes it when no near pair gave it a brace, and is passed over
    // when a pillar before it there braced it. That is settled first, each
    // pair walked only up to its first brace that clears the model; then
    // the rest of the walks are taken a layer of each brace in turn, so that
    // the many that meet the model at once are done with early and what is
    // still to walk soon comes near what will be. The walks are kept, and
    // the passes lay the braces from them in their own order, as before:
    // the same walks, taken in another order.
    std::unordered_map<size_t, PairWalk> nearWalks, farWalks;
    // Looks a pair up by i * n + j, which is unique as j stays below n, and lays its braces on the
    // first request. A pair that cannot be braced is stored too, with laid false, so it isn't
    // worked out again. Growing the map does not move its elements, so references to a PairWalk
    // and pointers to its braces stay good.
    const auto walkOf = [&](std::unordered_map<size_t, PairWalk>& walks, size_t i, size_t j,
                            float reach) -> PairWalk& {
        const auto found = walks.find(i * n + j);
        if (found != walks.end())
            return found->second;
        PairWalk& w = walks[i * n + j];
        w.laid = braceLayers(pillars[i], pillars[j], reach, w.layers1, w.layers2);
        if (w.laid)
            layBraces(w, pillars[i], pillars[j]);
        return w;
    };
    // A coarse test by squares. A pair let through in its margin is measured exactly by
    // braceLayers and then simply not laid.
    const auto near = [&](size_t i, size_t j) {
        return !surelyOutside(pillars[i]->points[1].pt, pillars[j]->points[1].pt, m_minDistance, m_nearDistance);
    };
    const auto far = [&](size_t i, size_t j) {
        return j != i && part[j] && !repeat(i, j) &&
               !surelyOutside(pillars[i]->points[1].pt, pillars[j]->points[1].pt, m_minDistance, m_farDistance);
    };
    // What the second pass walks for pillar i.
    const auto farBound = [&](size_t i) {
        uint64_t w = 0;
        for (size_t j = 0; j < n; ++j)
            if (far(i, j)) {
                const PairWalk& pair = walkOf(farWalks, i, j, m_farDistance);
                if (pair.laid)
                    w += walkBound(pair.layers1, pair.layers2);
            }
        return w;
    };
    // Walks the braces to their end, a layer of each in turn.
    const auto walkInTurn = [this](std::vector<BraceWalk*>& braces) {
        while (!braces.empty()) {
            // Unfinished braces are moved to the front in their order and the tail is cut off, so
            // no second list is needed.
            size_t kept = 0;
            for (BraceWalk* brace : braces)
                if (!stepBrace(*brace))
                    braces[kept++] = brace;
            braces.resize(kept);
        }
    };
    m_walked = 0;
    m_toWalk = 0;
    std::vector<char> braceable(n, 0);
    for (size_t i = 0; i < n; ++i)
        if (part[i])
            for (size_t j = i + 1; j < n; ++j)
                if (part[j] && near(i, j)) {
                    const PairWalk& pair = walkOf(nearWalks, i, j, m_nearDistance);
                    if (pair.laid) {
                        // A laid pair only shows that a brace would fit between the two pillars;
                        // whether one clears the model is not known yet.
                        braceable[i] = braceable[j] = 1;
                        m_toWalk += walkBound(pair.layers1, pair.layers2);
                    }
                }
    // The pillars no near pair can brace are left by the first pass: their
    // second-pass walks count at once, and go when a pillar before them
    // turns out to brace them there.
    std::vector<uint64_t> farWork(n, 0);
    for (size_t i = 0; i < n; ++i)
        if (part[i] && !braceable[i]) {
            farWork[i] = farBound(i);
            m_toWalk += farWork[i];
        }
    tellWalks();
    // Pillar by pillar: whether the first pass leaves it without a brace,
    // its near pairs walked up to the first brace that clears the model;
    // and if so whether the second pass takes it or passes it over, which
    // it does when a pillar before it there has a brace to it, its pair
    // walked up to the first brace that clears. All that is left to walk is
    // then known.
    std::vector<char> firstPass(n, 0); // 1 braced, 2 left without a brace
    std::vector<char> taken(n, 0);     // by the second pass
    // Walks the braces one after another and stops at the first that clears. The progress stays in
    // each BraceWalk, so later steps go on from there and test no layer twice.
    const auto clears = [this](PairWalk& pair) {
        for (BraceWalk& brace : pair.braces) {
            while (!stepBrace(brace)) {
            }
            if (brace.state == kClears)
                return true;
        }
        return false;
    };
    for (size_t i = 0; i < n; ++i) {
        if (!part[i])
            continue;
        // j covers the pillars on both sides of i, while a near pair is stored under its smaller
        // index first, hence min and max. One clearing brace settles both pillars. If an earlier
        // pillar already settled i, the loop does not start.
        for (size_t j = 0; j < n && firstPass[i] == 0; ++j)
            if (j != i && part[j] && near(i, j) &&
                clears(walkOf(nearWalks, std::min(i, j), std::max(i, j), m_nearDistance)))
                firstPass[i] = firstPass[j] = 1;
        if (firstPass[i] == 1)
            continue;
        firstPass[i] = 2;
        if (braceable[i]) {
            // A braceable pillar was not counted beforehand, so its far walks join the total now
            // that its near pairs have failed.
            farWork[i] = farBound(i);
            m_toWalk += farWork[i];
            tellWalks();
        }
        taken[i] = 1;
        // Only an earlier pillar that the second pass takes can brace this one there, so the
        // others are skipped. As k runs below i, its answer in taken is already final.
        for (size_t k = 0; k < i && taken[i]; ++k)
            if (taken[k] && far(k, i) && clears(walkOf(farWalks, k, i, m_farDistance))) {
                taken[i] = 0;
                // The far walks of i are stored apart from those of k to i and none has been
                // stepped yet, so the whole amount can go. min keeps the unsigned counter from
                // wrapping.
                m_toWalk -= std::min(m_toWalk, farWork[i]);
                tellWalks();
            }
    }
    // The rest of the walks, a layer of each brace in turn.
    std::vector<BraceWalk*> rest;
    // Collects pointers into the braces vectors. These were filled when the pair was laid and must
    // not grow while the pointers are in use.
    const auto walking = [&rest](PairWalk& pair) {
        for (BraceWalk& brace : pair.braces)
            if (brace.state == kWalking)
                rest.push_back(&brace);
    };
    for (size_t i = 0; i < n; ++i)
        if (part[i])
            for (size_t j = i + 1; j < n; ++j)
                if (part[j] && near(i, j))
                    walking(walkOf(nearWalks, i, j, m_nearDistance));
    // Far pairs of pillars the second pass passes over are not collected, so their layers are not
    // tested.
    for (size_t i = 0; i < n; ++i)
        if (taken[i])
            for (size_t j = 0; j < n; ++j)
                if (far(i, j))
                    walking(walkOf(farWalks, i, j, m_farDistance));
    walkInTurn(rest);
    // From here on the braces are laid, in the order of the plain two passes. A lookup with find
    // is enough, since the pairs in reach were stored above and the others have no braces.
    for (size_t i = 0; i < n; ++i)
        if (part[i])
            for (size_t j = i + 1; j < n; ++j)
                if (part[j])
                    if (const auto found = nearWalks.find(i * n + j); found != nearWalks.end() && found->second.laid)
                        linkPair(found->second, pillars[i], pillars[j], out, *nodes[i], *nodes[j]);
    // The links are asked again rather than taken, just as in the plain form. Both agree, because
    // a pillar gets a link exactly when one of the pair's braces clears.
    for (size_t i = 0; i < n; ++i)
        if (part[i] && nodes[i]->links.empty())
            for (size_t j = 0; j < n; ++j)
                if (far(i, j)) {
                    PairWalk& pair = walkOf(farWalks, i, j, m_farDistance);
                    if (pair.laid)
                        linkPair(pair, pillars[i], pillars[j], out, *nodes[i], *nodes[j]);
                }
    tell(kLinked);
}

// Appends one walk for each brace zigZag yields. linkPair goes through the same sequence with a
// running index, so both have to use the same layer lists.
void SupportLink::layBraces(PairWalk& pair, const std::shared_ptr<PathNode>& first,
                            const std::shared_ptr<PathNode>& second) const
{
    zigZag(pair.layers1, pair.layers2, [&](bool firstUpper, int upperLayer, int lowerLayer) {
        const std::shared_ptr<PathNode>& upper = firstUpper ? first : second;
        const std::shared_ptr<PathNode>& lower = firstUpper ? second : first;
        pair.braces.push_back(braceWalk(getPoint(upper, upperLayer), upperLayer, getPoint(lower, lowerLayer),
                                        lowerLayer));
    });
}

SupportLink::BraceWalk SupportLink::braceWalk(const IntPoint& a, int layerA, const IntPoint& b, int layerB)
{
    // The walk goes from the lower end p up to q, whichever end was given first, and both end
    // layers are tested.
    const bool aLower = layerA <= layerB;
    BraceWalk w;
    w.p = aLower ? a : b;
    w.q = aLower ? b : a;
    w.zp = aLower ? layerA : layerB;
    w.zq = aLower ? layerB : layerA;
    w.z = w.zp;
    return w;
}

// Tests one layer and returns true once the brace is decided; further calls then do nothing. A
// brace from layer 40 to 100 has 61 layers. If it meets the model at layer 60, 41 leave the work
// still to do: the one just tested and the 40 spared.
bool SupportLink::stepBrace(BraceWalk& w)
{
    if (w.state != kWalking)
        return true;
    const bool meets = layerMeets(w);
    if (m_callback) {
        ++m_walked;
        // The layers a walk spares when it meets the model go with it.
        m_toWalk -= std::min<uint64_t>(m_toWalk, meets ? static_cast<uint64_t>(w.zq - w.z) + 1 : 1);
        tellWalks();
    }
    if (meets)
        w.state = kMeets;
    else if (++w.z > w.zq)
        w.state = kClears;
    return w.state != kWalking;
}

// Turns the clearing braces of a pair into path nodes and links. Walks already finished are only
// read, others are completed here, so the result doesn't depend on how far the planning got. Both
// nodes get a link with the same braces, and a pair without a clearing brace leaves no link, which
// is what the second pass checks for.
void SupportLink::linkPair(PairWalk& pair, const std::shared_ptr<PathNode>& first,
                           const std::shared_ptr<PathNode>& second, PathNodes& out, SupportNode& firstNode,
                           SupportNode& secondNode)
{
    SupportLinkInfo toSecond; // kept by the first pillar's node
    toSecond.node = &secondNode;
    SupportLinkInfo toFirst;
    toFirst.node = &firstNode;
    size_t k = 0;
    zigZag(pair.layers1, pair.layers2, [&](bool firstUpper, int upperLayer, int lowerLayer) {
        BraceWalk& walk = pair.braces[k++];
        while (!stepBrace(walk)) {
        }
        if (walk.state == kClears) {
            if (firstUpper)
                addBrace(first, second, upperLayer, lowerLayer, out, toSecond, toFirst);
            else
                addBrace(second, first, upperLayer, lowerLayer, out, toSecond, toFirst);
        }
    });
    if (!toSecond.braces.empty())
        firstNode.links.push_back(std::move(toSecond));
    if (!toFirst.braces.empty())
        secondNode.links.push_back(std::move(toFirst));
}

void SupportLink::tellWalks()
{
    // With nothing walked and nothing foreseen the fraction would be 0/0, so nothing is told.
    if (m_callback && m_walked + m_toWalk > 0)
        tell(kLinked * static_cast<float>(static_cast<double>(m_walked) / static_cast<double>(m_walked + m_toWalk)));
}

void SupportLink::makeLinks(const std::shared_ptr<PathNode>& first, const std::shared_ptr<PathNode>& second,
                            PathNodes& out, SupportNode& firstNode, SupportNode& secondNode, float maxDistance)
{
    std::vector<int> layers1, layers2;
    if (braceLayers(first, second, maxDistance, layers1, layers2))
        linkNodeZList(first, second, layers1, layers2, out, firstNode, secondNode);
}

// Decides whether a pair can be braced and on which layers of each pillar the braces end. The pair
// has to lie between the minimum distance and maxDistance, both limits included, and have sections
// close enough in height. The result is true only if both lists have a layer.
bool SupportLink::braceLayers(const std::shared_ptr<PathNode>& first, const std::shared_ptr<PathNode>& second,
                              float maxDistance, std::vector<int>& layers1, std::vector<int>& layers2) const
{
    if (surelyOutside(first->points[1].pt, second->points[1].pt, m_minDistance, maxDistance))
        return false;
    const double d = distance(first->points[1].pt, second->points[1].pt);
    if (d < static_cast<double>(m_minDistance) || d > static_cast<double>(maxDistance))
        return false;
    // The rise is the number of layers a brace climbs over the pair's distance. At 45 degrees,
    // pillars 30000 units apart with layers of 500 units give 60 layers. Close pairs are lifted to
    // m_minRiseLayers and so get steeper braces.
    int rise = static_cast<int>(
        std::round(static_cast<double>(std::tan(m_braceAngle)) * d / static_cast<double>(m_layerUnits)));
    rise = std::max(rise, static_cast<int>(m_minRiseLayers));
    int low1, high1, low2, high2;
    if (!getZSection(first, second, rise, low1, high1, low2, high2))
        return false;
    // layoutNodeZ spreads its first list over the shorter section and fits the other to it, so
    // both the sections and the lists trade places here.
    if (high1 - low1 < high2 - low2)
        layoutNodeZ(low1, high1, low2, high2, rise, layers1, layers2);
    else
        layoutNodeZ(low2, high2, low1, high1, rise, layers2, layers1);
    return !layers1.empty() && !layers2.empty();
}

// Calls brace once for each brace of the zig-zag, with whether the first pillar holds the upper
// end, then the upper and the lower layer. For layers 100, 220 on the first and 40, 160, 280 on
// the second it yields 100 to 40, 160 to 100, 220 to 160 and 280 to 220.
template <typename Brace>
void SupportLink::zigZag(const std::vector<int>& layers1, const std::vector<int>& layers2, Brace brace)
{
    if (layers1.empty() || layers2.empty())
        return;
    // The zig-zag starts from the pillar whose first layer lies higher: a
    // brace from it down to the other, then one from the other's next layer
    // back down to it, and so on.
    const bool firstStarts = !(layers1[0] < layers2[0]);
    const std::vector<int>& a = firstStarts ? layers1 : layers2;
    const std::vector<int>& b = firstStarts ? layers2 : layers1;
    for (size_t k = 0;; ++k) {
        brace(firstStarts, a[k], b[k]);
        if (k + 1 < b.size())
            brace(!firstStarts, b[k + 1], a[k]);
        // Leaving as soon as either list has no next layer keeps a[k] and b[k] in range in the
        // next round.
        if (k + 1 >= a.size() || k + 1 >= b.size())
            break;
    }
}

// The most layers a pair's braces can test, reached when none meets the model. Four braces of 60
// layers' rise count 4 * 61 = 244, as both end layers are tested.
uint64_t SupportLink::walkBound(const std::vector<int>& layers1, const std::vector<int>& layers2)
{
    uint64_t layers = 0;
    zigZag(layers1, layers2, [&layers](bool, int upperLayer, int lowerLayer) {
        layers += static_cast<uint64_t>(std::abs(upperLayer - lowerLayer)) + 1;
    });
    return layers;
}

// Finds the stretch of layers on each pillar where braces may end, trimmed so that neither reaches
// more than one rise beyond the other. The four results are meant for use only when it returns
// true.
bool SupportLink::getZSection(const std::shared_ptr<PathNode>& first, const std::shared_ptr<PathNode>& second,
                              int rise, int& low1, int& high1, int& low2, int& high2) const
{
    auto section = [this](const PathNode& pillar, int& low, int& high) {
        const std::vector<SupportPoint>& p = pillar.points;
        // With a bottomPart above the bottom layer the section starts over the last point but one,
        // otherwise over the foot itself. The second-last point exists because callers let in only
        // pillars with two points or more.
        if (pillar.bottomPart && p.back().z > m_bottomLayer)
            low = p[p.size() - 2].z + m_postLayers;
        else
            low = p.back().z + m_bottomClearLayers;
        high = p[1].z - m_postLayers;
    };
    section(*first, low1, high1);
    section(*second, low2, high2);
    // If one section starts more than a rise above the other's end, no brace can join them. The
    // mirrored case is tested below.
    if (low1 > high2 + rise)
        return false;
    if (low1 >= high1 && low2 >= high2)
        return false;
    if (high1 < low2 - rise)
        return false;
    // With a rise of 60, sections 20-300 and 150-500 become 90-300 and 150-360: the first starts
    // no lower than 150 - 60, and the second ends no higher than 300 + 60.
    if (low1 < low2 - rise)
        low1 = low2 - rise;
    else if (low2 < low1 - rise)
        low2 = low1 - rise;
    if (high1 > high2 + rise)
        high1 = high2 + rise;
    else if (high2 > high1 + rise)
        high2 = high1 + rise;
    return true;
}

// Places brace ends two rises apart on section 1 and puts those of section 2 halfway between, one
// rise off. For sections 90-300 and 150-360 with a rise of 60, list1 is 135, 255 and list2 is 195,
// 315.
void SupportLink::layoutNodeZ(int s1, int e1, int s2, int e2, int rise, std::vector<int>& list1,
                              std::vector<int>& list2) const
{
    list1.clear();
    list2.clear();
    // A rise of zero would divide by zero below and keep the loops from advancing. The empty lists
    // make braceLayers refuse the pair.
    if (rise <= 0)
        return;
    if (e1 - s1 > 2 * rise) {
        // Half of what is left over goes below the first layer, which centres the row: 210 layers
        // with a step of 120 leave 90, so it starts 45 above s1.
        for (int z = s1 + ((e1 - s1) % (2 * rise)) / 2; z <= e1; z += 2 * rise)
            list1.push_back(z);
    } else {
        list1.push_back(getBestZ1(s1, e1, s2, e2, rise));
    }
    // The layer one rise below is preferred; if it falls under section 2, the row starts one rise
    // above instead.
    int w = list1[0] - rise;
    if (w < s2)
        w = list1[0] + rise;
    // list2 may get one layer more than list1, so a single layer on section 1 can carry a brace
    // down and another up.
    while (w <= e2 && list2.size() <= list1.size()) {
        list2.push_back(w);
        w += 2 * rise;
    }
}

// Picks the one layer for a section too short for a row. It weighs a partner one rise above
// against one a rise below and takes the option whose layer lies closer to the middle of the
// overlapping sections.
int SupportLink::getBestZ1(int s1, int e1, int s2, int e2, int rise) const
{
    struct Option {
        bool exists = false;
        int target = 0;
        int cost = 0;
    };
    auto option = [&](int shift) {
        Option o;
        // Section 2 shifted by the rise shows where on section 1 a brace can end and still hit
        // section 2. If the two ranges don't overlap, the option does not exist.
        const int lo = std::max(s1, s2 + shift);
        const int hi = std::min(e1, e2 + shift);
        if (lo > hi)
            return o;
        // The mean of the four ends is the wanted middle, and the cost is how far it had to move
        // to fit the overlap. For sections 100-200 and 80-300 and a rise of 60, up gives 140 and
        // down gives 200, both at no cost.
        const int m = (e1 + s1 + (s2 + shift) + (e2 + shift)) / 4;
        o.exists = true;
        o.target = std::max(lo, std::min(hi, m));
        o.cost = std::abs(o.target - m);
        return o;
    };
    const Option up = option(-rise);
    const Option down = option(rise);
    // At equal cost the partner below wins, so the example above ends at layer 200.
    if (up.exists && (!down.exists || up.cost < down.cost))
        return up.target;
    if (down.exists)
        return down.target;
    // Neither direction fits, so the middle of section 1 is returned; layoutNodeZ may then find no
    // layer for list2, and the pair is refused.
    return (e1 + s1) / 2;
}

void SupportLink::linkNodeZList(const std::shared_ptr<PathNode>& first, const std::shared_ptr<PathNode>& second,
                                const std::vector<int>& layers1, const std::vector<int>& layers2, PathNodes& out,
                                SupportNode& firstNode, SupportNode& secondNode)
{
    // The walks are needed for this call only, so they are laid in a local pair and finished by
    // linkPair.
    PairWalk pair;
    pair.laid = true;
    pair.layers1 = layers1;
    pair.layers2 = layers2;
    layBraces(pair, first, second);
    linkPair(pair, first, second, out, firstNode, secondNode);
}

void SupportLink::linkNodeZ(const std::shared_ptr<PathNode>& upper, const std::shared_ptr<PathNode>& lower,
                            int upperLayer, int lowerLayer, PathNodes& out, SupportLinkInfo& upperInfo,
                            SupportLinkInfo& lowerInfo)
{
    BraceWalk walk = braceWalk(getPoint(upper, upperLayer), upperLayer, getPoint(lower, lowerLayer), lowerLayer);
    while (!stepBrace(walk)) {
    }
    if (walk.state == kClears)
        addBrace(upper, lower, upperLayer, lowerLayer, out, upperInfo, lowerInfo);
}

// Builds the path node of a brace, its upper point first, and connects it with both pillars. The
// same shared node goes into the output and both links, so emptying its points in one place marks
// it as removed in all of them.
void SupportLink::addBrace(const std::shared_ptr<PathNode>& upper, const std::shared_ptr<PathNode>& lower,
                           int upperLayer, int lowerLayer, PathNodes& out, SupportLinkInfo& upperInfo,
                           SupportLinkInfo& lowerInfo)
{
    const IntPoint a = getPoint(upper, upperLayer);
    const IntPoint b = getPoint(lower, lowerLayer);
    auto brace = std::make_shared<PathNode>();
    brace->points = {{a, upperLayer}, {b, lowerLayer}};
    brace->normal = bvmesh::Vector3(0.0f, 0.0f, -1.0f);
    brace->topTip = false;
    brace->bottomPart = false;
    brace->onModel = false;
    brace->id = upper->id;
    brace->setSupportStructureType(Link);
    brace->addConnection(upper);
    brace->addConnection(lower);
    out.push_back(brace);
    upper->addConnection(brace);
    lower->addConnection(brace);
    upperInfo.braces.push_back(brace);
    lowerInfo.braces.push_back(brace);
}

// Gives the pillar's position at a layer, interpolated between the two points around it. The
// search takes the first point at or below the layer and so relies on points ordered from top to
// bottom.
IntPoint SupportLink::getPoint(const std::shared_ptr<PathNode>& pillar, int layer)
{
    const std::vector<SupportPoint>& p = pillar->points;
    // A layer at or below the foot gets the foot's own position; nothing is extended downwards.
    if (p.back().z >= layer)
        return p.back().pt;
    for (size_t i = 1; i < p.size(); ++i) {
        if (p[i].z <= layer) {
            // Between X 2000 at layer 100 and X 0 at layer 60, layer 70 gives f = 10 / 40 = 0.25
            // and X 500. Two points on the same layer would divide by zero, so the lower one of
            // the list is taken.
            const double f = p[i - 1].z == p[i].z ? 0.0
                                                  : static_cast<double>(layer - p[i].z) /
                                                        static_cast<double>(p[i - 1].z - p[i].z);
            return IntPoint(static_cast<cInt>(static_cast<double>(p[i].pt.X) +
                                              static_cast<double>(p[i - 1].pt.X - p[i].pt.X) * f),
                            static_cast<cInt>(static_cast<double>(p[i].pt.Y) +
                                              static_cast<double>(p[i - 1].pt.Y - p[i].pt.Y) * f));
        }
    }
    return p.front().pt;
}

bool SupportLink::isIntersectModel(const IntPoint& a, int layerA, const IntPoint& b, int layerB) const
{
    BraceWalk w = braceWalk(a, layerA, b, layerB);
    for (; w.z <= w.zq; ++w.z)
        if (layerMeets(w))
            return true;
    return false;
}

// Tests the brace's centre line at its current layer w.z against the model. Its width plays no
// part here.
bool SupportLink::layerMeets(const BraceWalk& w) const
{
    // f runs from 0 at the lower end to 1 at the upper. A brace within one layer has no height to
    // divide by and is tested at p.
    const float f = w.zq == w.zp ? 0.0f : static_cast<float>(w.z - w.zp) / static_cast<float>(w.zq - w.zp);
    const IntPoint at(static_cast<cInt>(static_cast<float>(w.p.X) + static_cast<float>(w.q.X - w.p.X) * f),
                      static_cast<cInt>(static_cast<float>(w.p.Y) + static_cast<float>(w.q.Y - w.p.Y) * f));
    int model = -1;
    // Without slice data no layer meets anything, so every brace clears.
    return m_sliceData && m_sliceData->isPointInPolygon(at, w.z, true, model);
}

// ---- thinning ----

void SupportLink::reduceLinks(SupportNodes& nodes, PathNodes& out)
{
    for (const std::shared_ptr<SupportNode>& node : nodes)
        removeLappedLinks(*node);
    for (;;) {
        // The node with the fewest links above two comes first, the earlier one on a tie. It is
        // sought anew each time, because reducing one node takes links from others.
        SupportNode* pick = nullptr;
        for (const std::shared_ptr<SupportNode>& node : nodes)
            if (!node->done && node->links.size() > 2 && (!pick || node->links.size() < pick->links.size()))
                pick = node.get();
        if (!pick)
            break;
        reduceNodeLinks(*pick);
        // A reduced node may keep three links and would be picked again without this mark, so the
        // loop would not end.
        pick->done = true;
    }
    for (const std::shared_ptr<SupportNode>& node : nodes)
        removeUnnecessaryLinks(*node);
    eraseRemovedDstNodes(out);
}

void SupportLink::compactLinks(SupportNode& node)
{
    // Entries with a null node are the ones eraseLink has dropped.
    node.links.erase(std::remove_if(node.links.begin(), node.links.end(),
                                    [](const SupportLinkInfo& info) { return info.node == nullptr; }),
                     node.links.end());
}

// Drops a link on both sides. The neighbour's entry is erased at once, but the node's own is only
// set to null, so that a caller looping over its indices is not upset. The caller therefore has to
// skip null entries and call compactLinks afterwards.
void SupportLink::eraseLink(SupportNode& node, int index)
{
    SupportLinkInfo& info = node.links[static_cast<size_t>(index)];
    if (SupportNode* other = info.node) {
        for (auto it = other->links.begin(); it != other->links.end(); ++it) {
            if (it->node == &node) {
                other->links.erase(it);
                break;
            }
        }
    }
    // An empty point list is the mark for a removed brace; the node itself stays in the output
    // until eraseRemovedDstNodes.
    for (const std::shared_ptr<PathNode>& brace : info.braces)
        brace->points.clear();
    info.node = nullptr;
}

// Of two links leaving the node in nearly the same direction, keeps the shorter one. With
// neighbours 3 mm and 5 mm away in one line, the link to the farther goes.
void SupportLink::removeLappedLinks(SupportNode& node)
{
    if (node.links.size() < 2)
        return;
    for (size_t i = 0; i < node.links.size(); ++i) {
        if (!node.links[i].node)
            continue;
        for (size_t k = i + 1; k < node.links.size(); ++k) {
            if (!node.links[k].node)
                continue;
            const double vix = static_cast<double>(node.links[i].node->pos.X - node.pos.X);
            const double viy = static_cast<double>(node.links[i].node->pos.Y - node.pos.Y);
            const double vkx = static_cast<double>(node.links[k].node->pos.X - node.pos.X);
            const double vky = static_cast<double>(node.links[k].node->pos.Y - node.pos.Y);
            const double li = std::hypot(vix, viy);
            const double lk = std::hypot(vkx, vky);
            // A cosine above 0.995 means an angle under about 5.7 degrees.
            if ((vix * vkx + viy * vky) / (li * lk) > 0.995) {
                if (lk > li) {
                    eraseLink(node, static_cast<int>(k));
                    continue;
                }
                // Link i is gone, so comparing it further would read a null node; the outer loop
                // goes on with the next. Equal lengths also end here, so the later link stays.
                eraseLink(node, static_cast<int>(i));
                break;
            }
        }
    }
    compactLinks(node);
}

// Rates how well links a and b would serve as the two main links of a node; higher is better. Both
// entries must still have their node.
int SupportLink::calcLinkPairVal(SupportNode& node, int a, int b)
{
    const SupportLinkInfo& la = node.links[static_cast<size_t>(a)];
    const SupportLinkInfo& lb = node.links[static_cast<size_t>(b)];
    const float vax = static_cast<float>(la.node->pos.X - node.pos.X);
    const float vay = static_cast<float>(la.node->pos.Y - node.pos.Y);
    const float vbx = static_cast<float>(lb.node->pos.X - node.pos.X);
    const float vby = static_cast<float>(lb.node->pos.Y - node.pos.Y);
    const float lenA = std::sqrt(vax * vax + vay * vay);
    const float lenB = std::sqrt(vbx * vbx + vby * vby);
    const float theta = angleBetween(vax, vay, vbx, vby);
    int bonus = 0;
    // A neighbour tall enough and with at most two links adds a bonus: 11000000 if this is its one
    // link, 10000000 if it has two. The score below tops out at 1000000, so such neighbours come
    // before good geometry.
    for (const SupportNode* n : {la.node, lb.node}) {
        const int links = static_cast<int>(n->links.size());
        if (links <= 2 && n->height > m_shortLayers)
            bonus += (2 - links) * 1000000 + 10000000;
    }
    const double na = static_cast<double>(la.braces.size());
    const double nb = static_cast<double>(lb.braces.size());
    // Five terms of at most 1 each: a wide angle between the links, a length near the ideal for
    // both, and a good number of braces on both. Opposite links of ideal length with ten braces
    // each reach 5, hence 1000000.
    const double score = std::pow(static_cast<double>(theta) / M_PI, 0.75) +
                         (1.0 - std::fabs(static_cast<double>(m_idealLength - lenB)) / m_lengthRange) +
                         (1.0 - std::fabs(static_cast<double>(m_idealLength - lenA)) / m_lengthRange) +
                         std::sqrt(std::min(1.0, 0.1 * na)) + std::sqrt(std::min(1.0, 0.1 * nb));
    return bonus + static_cast<int>(score * 1e6 / 5.0);
}

// Rates link c as a third beside a and b. It does best when it lies at equal and wide angles to
// both and has the ideal length.
int SupportLink::calcLinkPair3Val(SupportNode& node, int a, int b, int c)
{
    auto vec = [&node](int k, float& x, float& y) {
        x = static_cast<float>(node.links[static_cast<size_t>(k)].node->pos.X - node.pos.X);
        y = static_cast<float>(node.links[static_cast<size_t>(k)].node->pos.Y - node.pos.Y);
    };
    float ax, ay, bx, by, cx, cy;
    vec(a, ax, ay);
    vec(b, bx, by);
    vec(c, cx, cy);
    const double alphaA = angleBetween(cx, cy, ax, ay);
    const double alphaB = angleBetween(cx, cy, bx, by);
    const double lc = std::sqrt(static_cast<double>(cx) * cx + static_cast<double>(cy) * cy);
    // With a and b opposite and c square to both at the ideal length, the terms are 1, 1 and 0.5,
    // which gives about 250000000. The sum cannot exceed 3, so the cast fits an int.
    const double value = (1.0 - std::fabs(alphaA - alphaB) / M_PI) +
                         (1.0 - std::fabs(static_cast<double>(m_idealLength) - lc) / m_lengthRange) +
                         (alphaA + alphaB) / (2.0 * M_PI);
    return static_cast<int>(value * 1e8);
}

// Looks for a third link worth keeping and returns its index, or -1 if there is none.
int SupportLink::findHighValLink(SupportNode& node, int a, int b)
{
    int best = -1;
    int bestValue = 0;
    for (int k = 0; k < static_cast<int>(node.links.size()); ++k) {
        if (k == a || k == b || !node.links[static_cast<size_t>(k)].node)
            continue;
        // Only neighbours whose single link is this one qualify: dropping it would leave them
        // without a brace.
        if (node.links[static_cast<size_t>(k)].node->links.size() > 1)
            continue;
        const int value = calcLinkPair3Val(node, a, b, k);
        // Values can be negative for long links, so best rather than bestValue tells whether one
        // was found.
        if (best < 0 || value > bestValue) {
            best = k;
            bestValue = value;
        }
    }
    return best;
}

// Cuts the node down to its best pair, plus at most one link that a neighbour depends on. The
// pairs are tried one by one, and the first of equal value stays.
void SupportLink::reduceNodeLinks(SupportNode& node)
{
    const int n = static_cast<int>(node.links.size());
    if (n <= 2)
        return;
    int bestA = 0, bestB = 1;
    int bestValue = 0;
    bool found = false;
    for (int a = 0; a < n; ++a) {
        for (int b = a + 1; b < n; ++b) {
            const int value = calcLinkPairVal(node, a, b);
            if (!found || value > bestValue) {
                found = true;
                bestValue = value;
                bestA = a;
                bestB = b;
            }
        }
    }
    const int c = findHighValLink(node, bestA, bestB);
    // If no third link was found, c is -1 and matches no index. n stays valid through the loop, as
    // eraseLink does not shorten this node's list.
    for (int k = 0; k < n; ++k)
        if (k != bestA && k != bestB && k != c && node.links[static_cast<size_t>(k)].node)
            eraseLink(node, k);
    compactLinks(node);
}

// Works on pillars below m_shortLayers only. Links to another short pillar are dropped, and a link
// to a taller one may go if that one has others.
void SupportLink::removeUnnecessaryLinks(SupportNode& node)
{
    if (node.height >= m_shortLayers)
        return;
    for (size_t k = 0; k < node.links.size(); ++k) {
        SupportNode* other = node.links[k].node;
        if (!other)
            continue;
        if (other->height < m_shortLayers) {
            eraseLink(node, static_cast<int>(k));
            continue;
        }
        // Among the short neighbours of a taller pillar, the farthest loses its link. With short
        // neighbours 2 mm and 5 mm away, the call for the one at 5 mm drops it and the call for
        // the other leaves it, unless it has become the farthest by then and two links remain.
        if (other->links.size() >= 2) {
            const SupportNode* farthest = nullptr;
            double farDist = -1.0;
            for (const SupportLinkInfo& info : other->links) {
                if (!info.node || info.node->height >= m_shortLayers)
                    continue;
                const double dist = distance(info.node->pos, other->pos);
                if (dist > farDist) {
                    farDist = dist;
                    farthest = info.node;
                }
            }
            // Each call can take off only this node's own link; the other short neighbours are
            // judged when their turn comes.
            if (farthest == &node)
                eraseLink(node, static_cast<int>(k));
        }
    }
    compactLinks(node);
}

// Takes nodes without points out of the list and keeps the others in order.
void SupportLink::eraseRemovedDstNodes(PathNodes& out)
{
    out.erase(std::remove_if(out.begin(), out.end(),
                             [](const std::shared_ptr<PathNode>& node) { return node->points.empty(); }),
              out.end());
}

// ---- single form ----

void SupportLink::linkSupports(const PathNodes& pillars, const std::shared_ptr<PathNode>& newPillar, PathNodes& out)
{
    SupportNodes nodes;
    for (const std::shared_ptr<PathNode>& pillar : pillars)
        nodes.push_back(newSupportNode(pillar));
    const std::shared_ptr<SupportNode> fresh = newSupportNode(newPillar);
    // makeLinks and the position below read points[1], so a shorter pillar is turned away first.
    if (newPillar->points.size() < 2)
        return;
    for (size_t i = 0; i < pillars.size(); ++i)
        if (pillars[i]->points.size() >= 2 && takesPart(*pillars[i]))
            makeLinks(pillars[i], newPillar, out, *nodes[i], *fresh, m_farDistance);
    int best = -1;
    double bestValue = 0.0;
    const IntPoint at = newPillar->points[1].pt;
    for (size_t k = 0; k < fresh->links.size(); ++k) {
        const SupportLinkInfo& info = fresh->links[k];
        // The most braces per distance wins: four over 40000 units beat five over 60000. The small
        // addend prevents a division by zero.
        const double value =
            static_cast<double>(info.braces.size()) / (distance(info.node->pos, at) + 1e-6);
        if (best < 0 || value > bestValue) {
            best = static_cast<int>(k);
            bestValue = value;
        }
    }
    // The fresh node is thrown away afterwards, so emptying the points is enough here and the
    // links need no tidying.
    for (size_t k = 0; k < fresh->links.size(); ++k)
        if (static_cast<int>(k) != best)
            for (const std::shared_ptr<PathNode>& brace : fresh->links[k].braces)
                brace->points.clear();
    eraseRemovedDstNodes(out);
}

} // namespace support
