#include "support/PillarSupport.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "bvmesh/Math.h"
#include "support/MeshSurface.h"
#include "support/ModelSliceData.h"
#include "support/SupportCombination.h"
#include "support/SupportLink.h"
#include "support/SupportUtils.h"

namespace support {

using ClipperLib::cInt;
using ClipperLib::IntPoint;

namespace {

// A run of clearance-zone layers lands the pillar on its sixth layer.
constexpr int kSkirtLayers = 5;

// A foot this close to a face stands on it; a foot farther from every face
// is moved onto the nearest one within the snap reach.
constexpr double kOnFace = 0.2;
constexpr double kSnapReach = 0.5;
// Below a contact, the height its tip may take.
constexpr double kTipZone = 1.0;

double toMM(cInt units)
{
    return static_cast<double>(units) / 10000.0;
}

cInt roundUnits(double mm)
{
    return static_cast<cInt>(std::round(mm * 10000.0));
}

} // namespace

PillarSupport::PillarSupport(ModelSliceData* sliceData) : m_sliceData(sliceData) {}

bool PillarSupport::insideModel(const IntPoint& p, int layer) const
{
    int model = -1;
    return m_sliceData && m_sliceData->isPointInPolygon(p, layer, false, model);
}

bool PillarSupport::insideClearance(const IntPoint& p, int layer) const
{
    int model = -1;
    return m_sliceData && m_sliceData->isPointInPolygon(p, layer, true, model);
}

int PillarSupport::generatePaths(std::vector<std::shared_ptr<PathNode>>& out, const std::vector<SupportPath>& paths,
                                 const SupportParam& param, ProgressCallback callback, void* user, int start, int end)
{
    m_callback = callback;
    m_userData = user;
    m_droppedContacts = 0;
    m_reroutedTips = 0;
    m_movedContacts = 0;
    const bool merge = param.yConnection;
    // Linked posts take three fifths of the range: on a CAD part the braces'
    // layer walks take longer than all the steps before them; the steps
    // share the rest as they would the whole.
    const bool linking = param.linkPosts && paths.size() >= 2;
    const int linkStart = linking ? SupportUtils::calcEndProcess(start, end, 0.4f) : end;
    const int whole = end;
    end = linkStart;
    // The tips, with the search beside a contact that cannot be held, take
    // a tenth: on a machined part's many contacts as long as the first
    // quarter of the paths.
    const int b1 = SupportUtils::calcEndProcess(start, end, 0.10f);
    const int b2 = SupportUtils::calcEndProcess(start, end, merge ? 0.35f : 0.70f);
    const int b3 = SupportUtils::calcEndProcess(start, end, 0.80f);
    const int b4 = SupportUtils::calcEndProcess(start, end, 0.85f);

    const SupportStructureParam& shape = param.structureParam;
    const float lh = param.layerHeight;
    m_tipLayers = std::max(SupportUtils::mmToLayerCount(shape.postDiameter / 2.0f, lh),
                           SupportUtils::mmToLayerCount(SupportUtils::calcTipLength(shape), lh));
    m_bottomLayer = SupportUtils::mmToLayerCount(param.raftHeight, lh);
    m_baseTopLayer = SupportUtils::mmToLayerCount(shape.baseHeight, lh) + m_bottomLayer;

    std::vector<SupportPath> working = paths;
    for (size_t k = 0; k < working.size(); ++k)
        working[k].contact = static_cast<int32_t>(k);
    makeSupportTop(working, param, start, b1);
    makeSupportPath(working, param, b1, b2);
    std::vector<SupportPath> mergePaths;
    if (merge) {
        SupportCombination combination(m_sliceData, param);
        const size_t before = working.size();
        combination.combinateSupports(working, mergePaths, 25.0f, callback, user, b2, b3);
        // With exterior supports only, merges that end on the model go.
        m_droppedContacts += static_cast<int>(before - working.size());
        makeSupportBase(working, param, b3, b4);
        removeAttachedSupport(working, param, b4, SupportUtils::calcEndProcess(b4, end, 0.5f));
        dropPostsThroughFaces(working, param, SupportUtils::calcEndProcess(b4, end, 0.5f), end);
    } else {
        makeSupportBase(working, param, b2, b3);
        removeAttachedSupport(working, param, b3, SupportUtils::calcEndProcess(b3, end, 0.5f));
        dropPostsThroughFaces(working, param, SupportUtils::calcEndProcess(b3, end, 0.5f), end);
    }


    // The points stay where routing put them: a regenerated contact carries
    // its marker's transform, and shifting by it would move the pillar off
    // its contact. The routed paths move into their nodes, and their list
    // goes before the posts are linked.
    std::vector<std::shared_ptr<PathNode>> pillars;
    size_t routedCount = 0;
    for (const SupportPath& path : working)
        routedCount += path.points.size() >= 2;
    pillars.reserve(routedCount);
    for (SupportPath& path : working)
        if (path.points.size() >= 2)
            pillars.push_back(std::make_shared<PathNode>(std::move(path)));
    const bool linkPosts = working.size() >= 2 && param.linkPosts;
    std::vector<SupportPath>().swap(working);
    if (linkPosts) {
        SupportLink link;
        link.init(m_sliceData, param);
        link.setProgressCallback(callback, user, linkStart, whole);
        link.linkSupports(pillars, out);
    }
    out.reserve(out.size() + pillars.size() + mergePaths.size());
    out.insert(out.end(), pillars.begin(), pillars.end());
    for (SupportPath& path : mergePaths)
        out.push_back(std::make_shared<PathNode>(std::move(path)));
    std::vector<char> held(paths.size(), 0);
    for (const auto& node : out)
        if (node && node->contact >= 0 && static_cast<size_t>(node->contact) < held.size())
            held[static_cast<size_t>(node->contact)] = 1;
    m_leftContacts.clear();
    for (size_t k = 0; k < paths.size(); ++k)
        if (!held[k])
            m_leftContacts.push_back(paths[k]);
    SupportUtils::updateProgress(callback, user, start, whole, 1.0f);
    return 0;
}

void PillarSupport::makeSupportTop(std::vector<SupportPath>& paths, const SupportParam& param, int start, int end)
{
    const size_t n = paths.size();
    // Per path: 0 gone, 1 kept, 2 to be moved.
    std::vector<char> state(n, 0);
    // Each contact's tip depends on that contact alone (on a large model
    // the sections' point tests under each tip take most of routing): the
    // tips are made on several threads, the progress told in order.
    SupportUtils::parallelFor(n, [&](size_t i) {
        SupportPath& path = paths[i];
        if (!path.points.empty() && path.points[0].z > m_bottomLayer && path.normal.z < -0.001f) {
            snapToFace(path, param);
            // A contact on a face inside another part of the model is
            // moved as one whose tip does not fit.
            if (!(m_surface && !param.exteriorSupport && buriedContact(path, param)) && makeTip(path, param)) {
                straightenTip(path, param);
                state[i] = 1;
            } else {
                state[i] = m_surface ? 2 : 3;
            }
        }
    }, [&](size_t i) {
        SupportUtils::updateProgress(m_callback, m_userData, start, end,
                                     0.5f * static_cast<float>(i + 1) / static_cast<float>(n));
    });
    std::vector<size_t> pending;
    for (size_t i = 0; i < n; ++i) {
        if (state[i] == 2) {
            pending.push_back(i);
        } else if (state[i] == 3) {
            state[i] = 0;
            ++m_droppedContacts;
        }
    }
    // The contact sat where nothing can be held (on a crease, or on a face
    // buried in another part of the model, or, with supports only on the
    // platform, over the model); a point close by on the same overhang takes
    // its place. The search reads only the faces: the contacts are searched
    // on several threads.
    const std::vector<char> moved = moveContacts(paths, pending, param, param.exteriorSupport, start, end);
    for (size_t k = 0; k < pending.size(); ++k) {
        SupportPath& path = paths[pending[k]];
        if (moved[k] && makeTip(path, param)) {
            ++m_movedContacts;
            state[pending[k]] = 1;
        } else {
            // No room between the contact and the model below it, or no
            // support may stand on the model.
            state[pending[k]] = 0;
            ++m_droppedContacts;
        }
    }
    std::vector<SupportPath> kept;
    kept.reserve(n);
    for (size_t i = 0; i < n; ++i)
        if (state[i] == 1)
            kept.push_back(std::move(paths[i]));
    paths.swap(kept);
    if (n > 0)
        SupportUtils::updateProgress(m_callback, m_userData, start, end, 1.0f);
}

std::vector<char> PillarSupport::moveContacts(std::vector<SupportPath>& paths, const std::vector<size_t>& which,
                                              const SupportParam& param, bool toPlatform, int start, int end) const
{
    std::vector<char> moved(which.size(), 0);
    SupportUtils::parallelFor(which.size(), [&](size_t k) {
        moved[k] = moveContact(paths[which[k]], param, toPlatform) ? 1 : 0;
    }, [&](size_t k) {
        SupportUtils::updateProgress(m_callback, m_userData, start, end,
                                     0.5f + 0.5f * static_cast<float>(k + 1) / static_cast<float>(which.size()));
    });
    return moved;
}

bool PillarSupport::makeTip(SupportPath& path, const SupportParam& param)
{
    const float lh = param.layerHeight;
    const float reach = static_cast<float>(m_tipLayers) * lh;
    const float d = param.structureParam.postDiameter;
    const bvmesh::Vector3& dir = path.normal;
    float s = reach;
    float ox = reach * dir.x;
    float oy = reach * dir.y;
    if (ox * ox + oy * oy > d * d) {
        s = d / std::sqrt(dir.x * dir.x + dir.y * dir.y);
        ox = s * dir.x;
        oy = s * dir.y;
    }
    const int dz = std::max(3, static_cast<int>(s * -dir.z / lh + 0.5f));
    const SupportPoint contact = path.points[0];
    SupportPoint tip;
    tip.pt = IntPoint(contact.pt.X + roundUnits(ox), contact.pt.Y + roundUnits(oy));
    tip.z = std::max(0, path.points.back().z - dz);
    if (firstLayerInside(contact, tip) >= 0) {
        // A slanted tip would run through the model (a fin or a lower
        // part of it beside the contact): the tip goes straight down
        // instead, under a downward face always into free space first.
        const int vertical = std::max(3, static_cast<int>(reach / lh + 0.5f));
        tip = {contact.pt, std::max(0, contact.z - vertical)};
        ++m_reroutedTips;
    }
    int blocked = firstLayerInside(contact, tip);
    if (blocked >= 0 && m_surface) {
        // The section below may be an opening closed across: the face the
        // line down from the contact meets decides. The contact's own face
        // lies within half a layer of the contact's layer.
        const double x = toMM(contact.pt.X), y = toMM(contact.pt.Y);
        MeshSurface::Hit hit;
        if (!m_surface->firstBelow(x, y, (contact.z - 0.51) * static_cast<double>(lh), hit)) {
            blocked = -1;
        } else if (hit.up) {
            blocked = static_cast<int>(std::lround((hit.z + 0.5 * lh) / lh));
            if (blocked < tip.z)
                blocked = -1; // the face lies below the tip's end
        } else {
            blocked = contact.z; // the contact's face lies inside the model: no room
        }
    }
    if (blocked < 0) {
        path.points.push_back(tip);
        return true;
    }
    if (contact.z - blocked >= 2 && !param.exteriorSupport) {
        // The model lies closer below the contact than a tip is long:
        // a short support from the contact stands on it.
        path.points.push_back({contact.pt, (contact.z + blocked) / 2});
        path.points.push_back({contact.pt, blocked});
        path.bottomPart = true;
        path.onModel = true;
        return true;
    }
    return false;
}

void PillarSupport::snapToFace(SupportPath& path, const SupportParam& param) const
{
    if (!m_surface)
        return;
    const double h = param.layerHeight;
    SupportPoint& c = path.points.front();
    double q[3];
    const double d = m_surface->distance(toMM(c.pt.X), toMM(c.pt.Y), c.z * h, kSnapReach, q);
    // Within half a layer the contact's height is only rounded to its layer.
    if (d <= 0.5 * kOnFace || d >= kSnapReach)
        return;
    const int layer = static_cast<int>(std::lround(q[2] / h));
    if (layer <= m_bottomLayer)
        return;
    c.pt = IntPoint(roundUnits(q[0]), roundUnits(q[1]));
    c.z = layer;
    path.position = bvmesh::Vector3(static_cast<float>(q[0]), static_cast<float>(q[1]), static_cast<float>(layer * h));
}

void PillarSupport::straightenTip(SupportPath& path, const SupportParam& param)
{
    if (!m_surface || path.points.size() != 2 || path.onModel || wayDownFree(path, param))
        return;
    // A slanted tip can set the post beside a part of the model that the
    // line straight down from the contact passes clear of.
    const SupportPoint contact = path.points[0];
    const int vertical = std::max(3, m_tipLayers);
    SupportPath straight = path;
    straight.points[1] = {contact.pt, std::max(0, contact.z - vertical)};
    if (!wayDownFree(straight, param))
        return;
    MeshSurface::Hit hit;
    const double lh = param.layerHeight;
    if (m_surface->firstBelow(toMM(contact.pt.X), toMM(contact.pt.Y), (contact.z - 0.51) * lh, hit))
        return;
    path.points[1] = straight.points[1];
    ++m_reroutedTips;
}

bool PillarSupport::withinShells(const std::vector<MeshSurface::Hit>& hits, double z)
{
    int within = 0;
    for (const MeshSurface::Hit& hit : hits)
        if (hit.z < z)
            within += hit.up ? -1 : 1;
    return within > 0;
}

bool PillarSupport::buriedContact(const SupportPath& path, const SupportParam& param) const
{
    const SupportPoint& c = path.points.front();
    std::vector<MeshSurface::Hit> hits;
    m_surface->verticalHits(toMM(c.pt.X), toMM(c.pt.Y), hits);
    // Half a layer under the contact, which stands on its layer's face.
    return withinShells(hits, (c.z - 0.5) * static_cast<double>(param.layerHeight));
}

bool PillarSupport::moveContact(SupportPath& path, const SupportParam& param, bool toPlatform) const
{
    const double h = param.layerHeight;
    const SupportPoint c = path.points.front();
    const double x0 = toMM(c.pt.X), y0 = toMM(c.pt.Y), z0 = c.z * h;
    // Room below a new contact for a short support standing on the model.
    const double room = 3.5 * h;
    const double clearance = 0.65 * static_cast<double>(param.structureParam.postDiameter);
    double best = 1e300, bx = 0, by = 0, bz = 0;
    std::vector<MeshSurface::Hit> hits;
    // Out to one spacing: a contact moved farther would leave the overhang
    // round its old place to the next one.
    const double reach = std::max(1.2, static_cast<double>(param.spacing));
    // The sixteen directions, the same on every ring and for every contact.
    static const std::array<std::array<double, 2>, 16> directions = [] {
        std::array<std::array<double, 2>, 16> d;
        for (int k = 0; k < 16; ++k) {
            const double a = k * bvmesh::Math::pi / 8.0;
            d[static_cast<size_t>(k)] = {std::cos(a), std::sin(a)};
        }
        return d;
    }();
    for (int ring = 1; 0.2 * ring <= reach; ++ring) {
        const double r = 0.2 * ring;
        if (r > best)
            break;
        for (const std::array<double, 2>& d : directions) {
            const double x = x0 + r * d[0], y = y0 + r * d[1];
            m_surface->verticalHits(x, y, hits);
            for (size_t i = 0; i < hits.size(); ++i) {
                const MeshSurface::Hit& hit = hits[i];
                // A face seen from below, near the contact's height, with the
                // open air under it down to a face that looks up or to the
                // platform.
                if (hit.up || std::fabs(hit.z - z0) > 1.0 || hit.z < (m_bottomLayer + 4) * h)
                    continue;
                const double dist = std::sqrt(r * r + (hit.z - z0) * (hit.z - z0));
                if (dist >= best)
                    continue;
                if (toPlatform) {
                    // Nothing below at all, and nothing within a post's
                    // clearance of the way down past the tip.
                    if (i + 1 < hits.size() || !m_surface->columnClear(x, y, hit.z - kTipZone, clearance))
                        continue;
                } else if (i + 1 < hits.size() && (!hits[i + 1].up || hit.z - hits[i + 1].z < room)) {
                    continue;
                } else if (withinShells(hits, hit.z - 0.5 * h)) {
                    continue; // the room below lies inside another part of the model
                }
                if (dist < best) {
                    best = dist;
                    bx = x;
                    by = y;
                    bz = hit.z;
                }
            }
        }
    }
    if (best > 1e299)
        return false;
    SupportPoint moved;
    moved.pt = IntPoint(roundUnits(bx), roundUnits(by));
    moved.z = static_cast<int32_t>(std::trunc(bz / h + 0.5));
    path.points.assign(1, moved);
    path.position = bvmesh::Vector3(static_cast<float>(bx), static_cast<float>(by), static_cast<float>(moved.z * h));
    // The room was measured straight down.
    path.normal = bvmesh::Vector3(0.0f, 0.0f, -1.0f);
    return true;
}

int PillarSupport::firstLayerInside(const SupportPoint& top, const SupportPoint& bottom) const
{
    for (int j = top.z - 1; j >= bottom.z; --j) {
        const double t = top.z == bottom.z ? 1.0 : static_cast<double>(top.z - j) / static_cast<double>(top.z - bottom.z);
        const IntPoint p(top.pt.X + static_cast<cInt>(std::llround(static_cast<double>(bottom.pt.X - top.pt.X) * t)),
                         top.pt.Y + static_cast<cInt>(std::llround(static_cast<double>(bottom.pt.Y - top.pt.Y) * t)));
        if (insideModel(p, j))
            return j;
    }
    return -1;
}

void PillarSupport::land(SupportPath& path, int layer, const IntPoint& at) const
{
    const SupportPoint last = path.points.back();
    if (layer + m_tipLayers < last.z)
        path.points.push_back({last.pt, layer + m_tipLayers});
    else
        path.points.back().z = (last.z + layer) / 2;
    path.bottomPart = true;
    path.onModel = true;
    path.points.push_back({at, layer});
}

void PillarSupport::drop(SupportPath& path)
{
    path.points.clear();
    ++m_droppedContacts;
}

bool PillarSupport::wayDownFree(const SupportPath& path, const SupportParam& param) const
{
    if (!m_surface || path.points.size() < 2)
        return false;
    const double h = param.layerHeight;
    const SupportPoint& contact = path.points[0];
    const SupportPoint& tip = path.points[1];
    // The post and the clearance every pillar keeps from the model, as the
    // grown sections hold it.
    const double r = 0.65 * static_cast<double>(param.structureParam.postDiameter);
    // The first millimetre below the contact belongs to the tip, which was
    // checked on its own; a steep face of the contact itself reaches into a
    // column taken from higher up.
    const double top = std::min(tip.z * h, contact.z * h - kTipZone);
    return m_surface->columnClear(toMM(tip.pt.X), toMM(tip.pt.Y), top, r);
}

bool PillarSupport::postClearOfFaces(const SupportPath& path, const SupportParam& param) const
{
    // A support standing on the model may run along it as close as it
    // likes (only one running inside it goes, which the sections find): its
    // post nears the face it lands on, on a steep face for millimetres.
    if (!m_surface || path.points.size() < 3 || path.onModel)
        return true;
    const double h = param.layerHeight;
    const double radius = 0.5 * static_cast<double>(param.structureParam.postDiameter);
    // Points of the axis every `step` are tested for a little more than the
    // radius, so that the axis between two of them keeps the radius too.
    const double step = 0.5 * radius;
    const double reach = std::sqrt(radius * radius + 0.25 * step * step);
    // Below the tip a post keeps its radius from every face; the face it
    // hangs from is a radius away once the post is a radius down, so the
    // zone spared is the tip's or the radius, whichever is longer (a post
    // under a flat face must not count as touching it). The zone hangs from
    // the contact as it is written out, half a layer above its layer, and
    // the first point tested is the zone's lower end itself: there the tip
    // meets the post, beside the contact's own face where it is steep.
    const double slack = 1e-6;
    const double top = (path.points[0].z + 0.5) * h - std::max(kTipZone, radius);
    for (size_t i = 1; i + 1 < path.points.size(); ++i) {
        const SupportPoint& a = path.points[i];
        const SupportPoint& b = path.points[i + 1];
        double ax = toMM(a.pt.X), ay = toMM(a.pt.Y), az = a.z * h;
        double bx = toMM(b.pt.X), by = toMM(b.pt.Y), bz = b.z * h;
        if (az > top && bz > top)
            continue;
        if (az > top || bz > top) {
            // The part of the segment below the zone.
            const double t = (top - az) / (bz - az);
            const double x = ax + t * (bx - ax), y = ay + t * (by - ay);
            if (az > top) {
                ax = x, ay = y, az = top;
            } else {
                bx = x, by = y, bz = top;
            }
        }
        const double length = std::sqrt((bx - ax) * (bx - ax) + (by - ay) * (by - ay) + (bz - az) * (bz - az));
        const int steps = std::max(1, static_cast<int>(std::ceil(length / step)));
        for (int k = 0; k <= steps; ++k) {
            const double t = static_cast<double>(k) / steps;
            if (m_surface->distance(ax + t * (bx - ax), ay + t * (by - ay), az + t * (bz - az), reach) < radius - slack)
                return false;
        }
    }
    return true;
}

void PillarSupport::dropPostsThroughFaces(std::vector<SupportPath>& paths, const SupportParam& param, int start,
                                          int end)
{
    if (!m_surface) {
        if (!paths.empty())
            SupportUtils::updateProgress(m_callback, m_userData, start, end, 1.0f);
        return;
    }
    // The check has the first fifth of the range, the new ways down (as
    // long as routing a pillar each) the rest, one by one.
    const int at = SupportUtils::calcEndProcess(start, end, 0.2f);
    std::vector<char> clear(paths.size(), 1);
    SupportUtils::parallelFor(paths.size(), [&](size_t i) { clear[i] = postClearOfFaces(paths[i], param) ? 1 : 0; },
                              [&](size_t i) {
                                  SupportUtils::updateProgress(m_callback, m_userData, start, at,
                                                               static_cast<float>(i + 1) /
                                                                   static_cast<float>(paths.size()));
                              });
    // As for a contact with no way down, a point close by on the same
    // overhang whose way down is clear takes the contact's place, if there
    // is one; the progress stands meanwhile (at `at`, told already).
    std::vector<size_t> failing;
    std::vector<SupportPath> retry;
    for (size_t i = 0; i < paths.size(); ++i)
        if (!clear[i]) {
            failing.push_back(i);
            SupportPath contact = paths[i];
            contact.points.resize(1);
            contact.bottomPart = false;
            contact.onModel = false;
            retry.push_back(std::move(contact));
        }
    if (failing.empty()) {
        if (!paths.empty())
            SupportUtils::updateProgress(m_callback, m_userData, start, end, 1.0f);
        return;
    }
    const int dropped = m_droppedContacts;
    std::vector<size_t> all(retry.size());
    for (size_t k = 0; k < all.size(); ++k)
        all[k] = k;
    const std::vector<char> moved = moveContacts(retry, all, param, param.exteriorSupport, at, at);
    for (size_t k = 0; k < retry.size(); ++k) {
        SupportPath& path = retry[k];
        if (!moved[k] || !makeTip(path, param)) {
            path.points.clear();
            continue;
        }
        if (path.points.size() == 2 && !path.onModel && !wayDownFree(path, param))
            routeDown(path, param);
        SupportUtils::updateProgress(m_callback, m_userData, at, end,
                                     static_cast<float>(k + 1) / static_cast<float>(retry.size()));
    }
    makeSupportBase(retry, param, end, end);
    int left = 0;
    for (size_t k = 0; k < retry.size(); ++k) {
        SupportPath& path = retry[k];
        // With supports only on the platform the new way has to reach it.
        const bool held = path.points.size() >= 2 &&
                          (!param.exteriorSupport || (!path.onModel && path.points.back().z <= m_bottomLayer)) &&
                          postClearOfFaces(path, param);
        if (held) {
            paths[failing[k]] = std::move(path);
            ++m_movedContacts;
        } else if (param.exteriorSupport) {
            paths[failing[k]].points.clear();
            ++left;
        }
        // With supports on the model too, a contact with no other way keeps
        // its post (dropping it would leave its overhang unheld where a
        // support standing on the model could hold it).
    }
    m_droppedContacts = dropped + left;
    size_t kept = 0;
    for (size_t i = 0; i < paths.size(); ++i) {
        if (paths[i].points.empty())
            continue;
        if (kept != i)
            paths[kept] = std::move(paths[i]);
        ++kept;
    }
    paths.resize(kept);
}

PillarSupport::Landing PillarSupport::landOnFace(SupportPath& path, int layer, const IntPoint& at, float lh)
{
    if (!m_surface) {
        land(path, layer, at);
        return Landing::Landed;
    }
    const double h = lh;
    const int top = path.points.back().z;
    // The generator sets a foot half a layer below its layer.
    const auto footZ = [h](int l) { return l * h - 0.5 * h; };
    const auto layerOf = [h](double z) { return static_cast<int>(std::lround((z + 0.5 * h) / h)); };
    const double x = toMM(at.X), y = toMM(at.Y);
    double q[3];
    if (m_surface->distance(x, y, footZ(layer), kOnFace) < kOnFace) {
        land(path, layer, at);
        return Landing::Landed;
    }
    // The first face below on the foot's own line: when it looks up, the
    // line down to it runs in the open.
    MeshSurface::Hit hit;
    const bool below = m_surface->firstBelow(x, y, top * h, hit);
    if (below && hit.up) {
        const int l = layerOf(hit.z);
        if (l < top && l > m_bottomLayer) {
            land(path, l, at);
            return Landing::Landed;
        }
    }
    if (m_surface->distance(x, y, footZ(layer), kSnapReach, q) < kSnapReach) {
        const int l = layerOf(q[2]);
        if (l < top && l > m_bottomLayer) {
            land(path, l, IntPoint(roundUnits(q[0]), roundUnits(q[1])));
            return Landing::Landed;
        }
    }
    if (!below)
        return Landing::Platform;
    drop(path);
    return Landing::Dropped;
}

void PillarSupport::routeDown(SupportPath& path, const SupportParam& param)
{
    const IntPoint p = path.points.back().pt;
    const int z = path.points.back().z;
    // The first face the axis meets. A part of the model thinner than
    // a layer, or one whose section an opening of the scan left out, is
    // missing from the sections: the walk would run through it.
    const double h = param.layerHeight;
    int faceLayer = -1;
    bool faceUp = false;
    MeshSurface::Hit hit;
    if (m_surface && m_surface->firstBelow(toMM(p.X), toMM(p.Y), z * h, hit)) {
        faceLayer = static_cast<int>(std::lround((hit.z + 0.5 * h) / h));
        faceUp = hit.up;
    }
    bool runOpen = false;
    int count = 0;
    IntPoint remembered;
    for (int j = z - 1; j > m_baseTopLayer; --j) {
        IntPoint found;
        if (j == faceLayer - 2) {
            // The sections passed the face by: it decides. One seen
            // from above carries a foot; under one seen from below the
            // way down runs inside the model.
            if (faceUp && faceLayer < z && faceLayer > m_bottomLayer)
                land(path, faceLayer, p);
            else
                drop(path);
            break;
        }
        if (insideModel(p, j)) {
            landOnFace(path, j, p, param.layerHeight);
            break;
        }
        if (insideClearance(p, j) && getPointInPolygon(p, j, param, found)) {
            if (!runOpen) {
                runOpen = true;
                remembered = found;
                count = 1;
            } else if (count == kSkirtLayers) {
                landOnFace(path, j, remembered, param.layerHeight);
                break;
            } else {
                ++count;
            }
        } else {
            runOpen = false;
            count = 0;
        }
    }
}

void PillarSupport::makeSupportPath(std::vector<SupportPath>& paths, const SupportParam& param, int start, int end)
{
    const size_t n = paths.size();
    // Each pillar's walk down depends on its own path alone (a tall model's
    // walks through thousands of layers take most of this step, and the
    // highest contacts the longest): the walks run on several threads, the
    // progress told in order. Per path, the contact to move when there is
    // no way down from it (or, with supports only on the platform, the way
    // ends on the model).
    std::vector<SupportPath> contacts(n);
    std::vector<char> isStuck(n, 0);
    SupportUtils::parallelFor(n, [&](size_t i) {
        SupportPath& path = paths[i];
        // A tip that already stands on the model has landed; nothing of the
        // model below within the clearance: the base step takes it to the
        // platform.
        if (path.points.size() >= 2 && path.points.back().z != 0 && !path.onModel && !wayDownFree(path, param)) {
            SupportPath contact = path;
            contact.points.resize(1);
            routeDown(path, param);
            if (m_surface && (path.points.empty() || (param.exteriorSupport && path.onModel))) {
                isStuck[i] = 1;
                contacts[i] = std::move(contact);
            }
        }
    }, [&](size_t i) {
        SupportUtils::updateProgress(m_callback, m_userData, start, end,
                                     0.5f * static_cast<float>(i + 1) / static_cast<float>(n));
    });
    std::vector<size_t> stuck;
    std::vector<SupportPath> retry;
    for (size_t i = 0; i < n; ++i)
        if (isStuck[i]) {
            stuck.push_back(i);
            retry.push_back(std::move(contacts[i]));
        }
    contacts.clear();
    // A point close by on the same overhang with room below takes the
    // contact's place, if there is one.
    std::vector<size_t> all(retry.size());
    for (size_t k = 0; k < all.size(); ++k)
        all[k] = k;
    const std::vector<char> moved = moveContacts(retry, all, param, param.exteriorSupport, start, end);
    for (size_t k = 0; k < stuck.size(); ++k) {
        SupportPath& path = paths[stuck[k]];
        SupportPath& other = retry[k];
        if (!moved[k] || !makeTip(other, param))
            continue;
        const bool dropped = path.points.empty();
        if (other.points.size() == 2 && !other.onModel && !wayDownFree(other, param))
            routeDown(other, param);
        if (other.points.empty()) {
            --m_droppedContacts; // counted once, for the contact
            continue;
        }
        if (dropped)
            --m_droppedContacts;
        ++m_movedContacts;
        path = std::move(other);
    }
    // Like the other steps, an empty list reports nothing: a run without
    // contacts reports only its end.
    if (n > 0)
        SupportUtils::updateProgress(m_callback, m_userData, start, end, 1.0f);
}

void PillarSupport::makeSupportBase(std::vector<SupportPath>& paths, const SupportParam& param, int start, int end)
{
    const size_t n = paths.size();
    for (size_t i = 0; i < n; ++i) {
        SupportPath& path = paths[i];
        if (!path.points.empty() && path.points.size() <= 2 && path.points.back().z != 0) {
            const IntPoint p = path.points.back().pt;
            const int z = path.points.back().z;
            bool near = false;
            const bool free = wayDownFree(path, param);
            for (int j = std::min(z, m_baseTopLayer); j >= m_bottomLayer + 1 && !free; --j) {
                if (insideModel(p, j)) {
                    // A section closed across an opening with nothing
                    // below: the base stands on the platform.
                    if (landOnFace(path, j, p, param.layerHeight) == Landing::Platform)
                        near = false;
                    break;
                }
                if (!near)
                    near = insideClearance(p, j);
            }
            if (path.points.size() == 2) {
                if (!near) {
                    path.points.push_back({p, std::min(m_baseTopLayer, z)});
                    path.bottomPart = true;
                    path.onModel = false;
                }
                path.points.push_back({p, m_bottomLayer});
            }
        }
        SupportUtils::updateProgress(m_callback, m_userData, start, end,
                                     static_cast<float>(i + 1) / static_cast<float>(n));
    }
    if (n > 0)
        SupportUtils::updateProgress(m_callback, m_userData, start, end, 1.0f);
}

void PillarSupport::removeAttachedSupport(std::vector<SupportPath>& paths, const SupportParam& param, int start,
                                          int end)
{
    const size_t n = paths.size();
    const float half = param.structureParam.postDiameter / 2.0f;
    // Whether a path goes depends on that path alone, so the paths are
    // judged on several threads (growing the layers they ask for is the
    // costly part) and dropped afterwards; the progress still counts them
    // from the last path to the first, on the caller's thread.
    std::vector<char> remove(n, 0);
    SupportUtils::parallelFor(n, [&](size_t k) {
        const size_t index = n - 1 - k;
        const SupportPath& path = paths[index];
        if (path.points.empty())
            return;
        const int zl = path.points.back().z;
        int j = path.points.front().z - 1;
        bool attached = false;
        // A support standing on the model may run along it, as close
        // as it likes: only one running inside it goes. A short one
        // between a contact and the face just below always runs within
        // half a post of the model.
        const bool standing = path.onModel && !param.exteriorSupport;
        // On a pillar to the platform the layers of its tip hang from the
        // contact's own face, within half a post of it, and the tip was
        // kept out of the model when it was made: the pillar runs along
        // the model only where its post does too. One from a contact less
        // than a tip above the raft's top, whose tip reaches the raft or
        // nearly, has no post the walk would see and stays.
        const int tipEnd = path.points.size() >= 2 ? path.points[1].z : zl;
        bool sawPost = path.onModel || zl > m_bottomLayer;
        while (j > zl) {
            const IntPoint p = getInterpolationPoint(path.points, j);
            int model = -1;
            if (standing ? !insideModel(p, j) : (!m_sliceData || !m_sliceData->isPointInPolygon(p, j, half, model)))
                break;
            sawPost = sawPost || j < tipEnd;
            j -= 2;
            if (j <= zl)
                attached = sawPost;
        }
        if (attached && m_surface && !standing) {
            // The sections close a scan's openings across: the way
            // down may run through such a closure in the open. It is
            // attached only where the faces themselves lie that close.
            const double h = param.layerHeight;
            for (int l = path.points.front().z - 1; l > zl; l -= 2) {
                const IntPoint p = getInterpolationPoint(path.points, l);
                if (m_surface->distance(toMM(p.X), toMM(p.Y), l * h, half) >= half) {
                    attached = false;
                    break;
                }
            }
            // With supports only on the platform, a pillar to it that runs
            // along the faces is left to the check of the posts against
            // the faces, which moves its contact to a point close by whose
            // way down is clear, or drops it. Under a model lifted off the
            // plate such a pillar reaches the open air, where the walk lets
            // it pass to that check; under one standing on the plate it
            // would have gone here, with no other place tried.
            if (attached && param.exteriorSupport && !path.onModel && zl <= m_bottomLayer)
                attached = false;
        }
        remove[index] = attached ? 1 : 0;
    }, [&](size_t k) {
        SupportUtils::updateProgress(m_callback, m_userData, start, end,
                                     static_cast<float>(k + 1) / static_cast<float>(n));
    });
    size_t kept = 0;
    for (size_t i = 0; i < n; ++i) {
        if (remove[i]) {
            ++m_droppedContacts;
            continue;
        }
        if (kept != i)
            paths[kept] = std::move(paths[i]);
        ++kept;
    }
    paths.resize(kept);
    if (n > 0)
        SupportUtils::updateProgress(m_callback, m_userData, start, end, 1.0f);
}

bool PillarSupport::getPointInPolygon(const IntPoint& point, int layer, const SupportParam& param, IntPoint& found)
{
    static const float kSin45 = std::sin(bvmesh::Math::pi / 4.0f);
    static const float kCos22 = std::cos(bvmesh::Math::pi / 8.0f);
    static const float kSin22 = std::sin(bvmesh::Math::pi / 8.0f);
    const cInt r = roundUnits(std::min(0.25, static_cast<double>(param.structureParam.tipDiameter) / 2.0));
    const cInt h = static_cast<cInt>(static_cast<float>(r) * kSin45);
    const cInt l = static_cast<cInt>(static_cast<float>(r) * kCos22);
    const cInt m = static_cast<cInt>(static_cast<float>(r) * kSin22);
    const IntPoint offsets[16] = {{r, 0},   {-r, 0},  {0, r},   {0, -r},  {h, h},   {-h, h},  {-h, -h}, {h, -h},
                                  {l, m},   {m, l},   {-m, l},  {-l, m},  {-l, -m}, {-m, -l}, {m, -l},  {l, -m}};
    for (const IntPoint& o : offsets) {
        const IntPoint candidate(point.X + o.X, point.Y + o.Y);
        if (insideModel(candidate, layer)) {
            found = candidate;
            return true;
        }
    }
    return false;
}

IntPoint PillarSupport::getInterpolationPoint(const std::vector<SupportPoint>& points, int layer)
{
    for (size_t k = 1; k < points.size(); ++k) {
        if (points[k].z < layer) {
            const SupportPoint& a = points[k - 1];
            const SupportPoint& b = points[k];
            const float t = static_cast<float>(layer - a.z) / static_cast<float>(b.z - a.z);
            return IntPoint(static_cast<cInt>(static_cast<float>(a.pt.X) + static_cast<float>(b.pt.X - a.pt.X) * t),
                            static_cast<cInt>(static_cast<float>(a.pt.Y) + static_cast<float>(b.pt.Y - a.pt.Y) * t));
        }
    }
    return points.empty() ? IntPoint(0, 0) : points[0].pt;
}

bool PillarSupport::checkPath(const SupportPath& path)
{
    const std::vector<SupportPoint>& points = path.points;
    if (points.empty())
        return true;
    const size_t last = points.size() - 1;
    size_t s = 0;
    for (int i = points.front().z - 1; i > points.back().z; --i) {
        if (s + 1 <= last && points[s + 1].z >= i + 1)
            ++s;
        if (s >= last)
            return true;
        const SupportPoint& a = points[s];
        const SupportPoint& b = points[s + 1];
        IntPoint p = a.pt;
        if (b.z != a.z) {
            const float t = static_cast<float>(i - a.z) / static_cast<float>(b.z - a.z);
            p = IntPoint(static_cast<cInt>(static_cast<float>(a.pt.X) + static_cast<float>(b.pt.X - a.pt.X) * t),
                         static_cast<cInt>(static_cast<float>(a.pt.Y) + static_cast<float>(b.pt.Y - a.pt.Y) * t));
        }
        if (insideModel(p, i))
            return false;
    }
    return true;
}

} // namespace support
