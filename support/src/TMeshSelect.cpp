// Greedy choice of support points among the candidates of one overhang face
// region, and the nudge that keeps a tip off the region's border.

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_set>

#include "support/MSTree.h"
#include "support/SupportPt.h"

namespace support {

using bvmesh::Vector3;

namespace {

bool lowerZ(const SamplePtInfo* a, const SamplePtInfo* b)
{
    return a->pt.z < b->pt.z;
}

} // namespace

void TMesh::getVisinity2D(const Vector3& pos, std::vector<SamplePtInfo*>& out, SampleGrid* grid)
{
    SampleGrid& g = grid ? *grid : m_samples;
    for (const auto& key : gridPtsNear(pos, m_samplePitch)) {
        auto range = g.equal_range(key);
        for (auto it = range.first; it != range.second; ++it)
            if (squaredDistInXYPlane(it->second.pt, pos) < m_samplePitch2)
                out.push_back(&it->second);
    }
}

// Surfaces can lie above one another at the same x and y, so the candidates near pos are split
// into height bands and each band gives one pick. A band starts at its lowest candidate and
// includes its upper end: with a band height of 1, heights 0, 0.6, 1 and 1.2 make two bands, the
// second holding only 1.2.
void TMesh::sampleDirectly(const Vector3& pos, std::vector<SamplePtInfo*>& out)
{
    std::vector<SamplePtInfo*> near;
    getVisinity2D(pos, near);
    if (near.empty())
        return;
    std::stable_sort(near.begin(), near.end(), lowerZ);
    std::size_t bandStart = 0;
    while (bandStart < near.size()) {
        std::size_t bandEnd = bandStart + 1;
        while (bandEnd < near.size() && !(near[bandEnd]->pt.z > near[bandStart]->pt.z + m_bandHeight))
            ++bandEnd;
        SamplePtInfo* best = near[bandStart];
        float bestDist = squaredDistInXYPlane(best->pt, pos);
        for (std::size_t i = bandStart + 1; i < bandEnd; ++i) {
            const float d = squaredDistInXYPlane(near[i]->pt, pos);
            if (d < bestDist) {
                best = near[i];
                bestDist = d;
            }
        }
        out.push_back(best);
        bandStart = bandEnd;
    }
}

// Takes out what the pick covers and, with collectRing, gathers the candidates from m_spacing up
// to m_ringRadius as places for the next pick. Distances are in XY only, so candidates above or
// below the pick are covered too. Entries already in ring are kept unless visited.
void TMesh::setVisited(const SamplePtInfo& s, std::vector<SamplePtInfo*>& ring, bool collectRing)
{
    const Vector3 centre = s.pt;
    const float radius = collectRing ? m_ringRadius : m_spacing;
    for (const auto& key : gridPtsNear(centre, radius)) {
        auto range = m_samples.equal_range(key);
        for (auto it = range.first; it != range.second; ++it) {
            SamplePtInfo& e = it->second;
            if (e.visited)
                continue;
            const float d2 = squaredDistInXYPlane(e.pt, centre);
            if (d2 < m_spacing2) {
                e.visited = true;
                // Only the iterator is stored. Erasing here would invalidate the loop's iterator
                // and leave the caller's chosen pointers dangling before the nudge and the paths
                // are done.
                m_newlyVisited.push_back(it);
            } else if (collectRing && d2 < m_ringRadius2)
                ring.push_back(&e);
        }
    }
    // One entry per candidate: a candidate in reach of several picks would
    // otherwise be listed, sorted and grouped once per pick.
    std::unordered_set<const SamplePtInfo*> seen;
    seen.reserve(ring.size());
    // visited is tested again because an entry gathered for an earlier pick may be covered by this
    // one. It also leaves ring without pointers to candidates that are about to be removed.
    ring.erase(std::remove_if(ring.begin(), ring.end(),
                              [&seen](const SamplePtInfo* e) { return e->visited || !seen.insert(e).second; }),
               ring.end());
}

void TMesh::addSampleToSupport(const std::vector<SamplePtInfo*>& chosen, std::vector<SupportPath>& paths) const
{
    for (const SamplePtInfo* c : chosen)
        paths.push_back(makePath(c->pt, m_faceNormals[static_cast<std::size_t>(c->index)]));
}

// Each round picks around pos, takes the covered candidates out of m_samples and moves pos to a
// low candidate in the ring around the picks, so the supports spread outward from the start.
// m_samples is used up on the way; paths is only appended to.
void TMesh::selectSamplePtDirectly(const FaceRegion& region, std::vector<SupportPath>& paths)
{
    // Without a positive spacing no pick covers anything and the loop would
    // never end.
    if (!(m_spacing > 0.0f) || !std::isfinite(m_spacing)) {
        m_samples.clear();
        return;
    }
    float minX = std::numeric_limits<float>::max(), minY = minX;
    float maxX = std::numeric_limits<float>::lowest(), maxY = maxX;
    for (int32_t f : region) {
        for (int k = 0; k < 3; ++k) {
            const Vector3& v = m_vertices[m_faces[3 * f + k]];
            minX = std::min(minX, v.x);
            maxX = std::max(maxX, v.x);
            minY = std::min(minY, v.y);
            maxY = std::max(maxY, v.y);
        }
    }
    removePtsNearLocalMinimal();
    m_newlyVisited.clear();
    if (m_samples.empty())
        return;
    std::vector<HEdge> border;
    findBorderEdges(region, border);
    const float g = 0.5f * 1.5f * m_param->structureParam.tipDiameter;

    Vector3 pos((minX + maxX) * 0.5f, (minY + maxY) * 0.5f, 0.0f);
    {
        std::vector<SamplePtInfo*> near;
        getVisinity2D(pos, near);
        if (near.empty())
            pos = m_samples.begin()->second.pt;
    }
    // Kept from round to round: candidates gathered earlier stay open as next positions until a
    // pick covers them.
    std::vector<SamplePtInfo*> ring;
    std::vector<SamplePtInfo*> chosen;
    // The picks take the rest of the region's range on the bar, told by
    // the share of candidates they have taken out.
    const double candidates = static_cast<double>(m_samples.size());
    std::size_t picks = 0;
    while (!m_samples.empty()) {
        // Reports every fourth round. With shares of 0.2 and 0.3 and 40 of 100 candidates left,
        // the value is 0.5 + 0.5 * 0.6 = 0.8.
        if ((++picks & 3) == 0)
            reportInRegion(m_filterShare + m_candidateShare + (1.0 - m_filterShare - m_candidateShare) *
                                                                  (1.0 - static_cast<double>(m_samples.size()) / candidates));
        chosen.clear();
        sampleDirectly(pos, chosen);
        for (SamplePtInfo* c : chosen)
            setVisited(*c, ring, true);
        if (ring.empty()) {
            // This candidate may be one the present round is about to remove. If the next round
            // then finds nothing near it, ring stays empty and a remaining candidate is taken
            // here.
            pos = m_samples.begin()->second.pt;
        } else {
            std::stable_sort(ring.begin(), ring.end(), lowerZ);
            const double limit = static_cast<double>(ring.front()->pt.z) + 0.0001;
            std::size_t n = 1;
            while (n < ring.size() && static_cast<double>(ring[n]->pt.z) <= limit)
                ++n;
            pos = ring.front()->pt;
            if (n >= 2 && n <= 50) {
                MSTree tree(std::vector<SamplePtInfo*>(ring.begin(), ring.begin() + static_cast<std::ptrdiff_t>(n)));
                SamplePtInfo* centre = nullptr;
                tree.minGroupCenter(m_groupDist, centre);
                if (centre)
                    pos = centre->pt;
            }
        }
        // The nudge rewrites pt and index, so it comes after covering and ring are worked out from
        // the original places, and before removeNewlyVisited takes out the elements that chosen
        // points to.
        for (SamplePtInfo* c : chosen)
            nudgeFromBorder(*c, border, g);
        addSampleToSupport(chosen, paths);
        removeNewlyVisited();
    }
}

namespace {

Vector3 flatDirection(const Vector3& v)
{
    Vector3 d(v.x, v.y, 0.0f);
    d.normalise();
    return d;
}

} // namespace

// Moves q inward by walking over neighbouring faces from C, the closest border point. q is written
// only if the walk covers g without leaving the overhanging faces. The second pass looks for the
// nearest edge afresh, since near a corner moving off one edge can leave q close to another.
void TMesh::nudgeFromBorder(SamplePtInfo& q, const std::vector<HEdge>& border, float g) const
{
    const int maxSteps = 2 * m_faceCount + 8;
    for (int pass = 0; pass < 2; ++pass) {
        const HEdge* nearest = nullptr;
        float best = std::numeric_limits<float>::max();
        for (const HEdge& e : border) {
            const float d = p2LineMinDist2(q.pt, m_vertices[static_cast<std::size_t>(e.from)],
                                           m_vertices[static_cast<std::size_t>(e.to)]);
            if (d < best) {
                best = d;
                nearest = &e;
            }
        }
        const float d = nearest ? std::sqrt(best) : std::numeric_limits<float>::max();
        if (!nearest || d >= g)
            return;

        const Vector3& A = m_vertices[static_cast<std::size_t>(nearest->from)];
        const Vector3& B = m_vertices[static_cast<std::size_t>(nearest->to)];
        const Vector3 E = B - A;
        const Vector3 W = q.pt - A;
        const float we = W.dotProduct(E);
        const float e2 = E.squaredLength();
        // Closest point of the edge, clamped to its ends. For A (0, 0, 0), B (10, 0, 0) and q (4,
        // 1, 0), we is 40 and e2 is 100, so C is (4, 0, 0).
        Vector3 C = we > e2 ? B : (we < 0.0f ? A : A + E * (we / e2));

        Vector3 u;
        bool defined = true;
        if ((q.pt - C).length() > 0.0f) {
            u = (q.pt - C).normalisedCopy();
        } else if (q.pt.x == A.x && q.pt.y == A.y) {
            const HEdge* before = nullptr;
            for (const HEdge& e : border)
                if (e.to == nearest->from && !before)
                    before = &e;
            if (before) {
                const Vector3 a = flatDirection(A - m_vertices[static_cast<std::size_t>(before->from)]);
                const Vector3 b = flatDirection(E);
                // b - a points to the inside of the turn. Seen from above, the region lies to the
                // right of its border edges, so on a left turn, where the cross product is
                // positive, the direction is reversed.
                u = (b - a).normalisedCopy();
                if (a.x * b.y - a.y * b.x > 0.0f)
                    u = -u;
            } else {
                defined = false;
            }
        } else if (q.pt.x == B.x && q.pt.y == B.y) {
            const HEdge* after = nullptr;
            for (const HEdge& e : border)
                if (e.from == nearest->to && !after)
                    after = &e;
            if (after) {
                const Vector3 a = flatDirection(E);
                const Vector3 b = flatDirection(m_vertices[static_cast<std::size_t>(after->to)] - B);
                u = (b - a).normalisedCopy();
                if (a.x * b.y - a.y * b.x > 0.0f)
                    u = -u;
            } else {
                defined = false;
            }
        } else {
            u = Vector3(E.y, -E.x, 0.0f).normalisedCopy();
        }
        // Without an adjoining border edge the way inward is unknown: the
        // point keeps its place.
        if (!defined)
            continue;
        // A positive cross product puts q left of the edge, outside the region in XY. u then leads
        // outward from C and has to be turned round.
        if (E.x * W.y - E.y * W.x > 0.0f)
            u = -u;

        // Walk from C along u over the surface until g is reached.
        int face = nearest->face;
        int i0 = nearest->from;
        int i1 = nearest->to;
        bool finished = false;
        bool failed = false;
        // The walk relies on slot k of a face holding the neighbour across the edge that starts at
        // corner k.
        auto faceAt = [this](int f, int corner) {
            for (int k = 0; k < 3; ++k)
                if (static_cast<int>(m_faces[3 * f + k]) == corner)
                    return m_faceNeighbors[static_cast<std::size_t>(f)][static_cast<std::size_t>(k)];
            return -1;
        };
        auto overhangs = [this](int f) { return !(m_faceNormals[static_cast<std::size_t>(f)].z > m_overhangLimit); };
        const float g2 = g * g;
        for (int step = 0; step < maxSteps && !finished && !failed; ++step) {
            const int t = thirdV(face, i0, i1);
            const Vector3& vt = m_vertices[static_cast<std::size_t>(t)];
            // The sign tells which side of the walk t is on. Positive is the side of i0, so the
            // walk leaves through the edge from i1 to t; negative means it leaves through the edge
            // from t to i0.
            const float s = sideOnXY(vt, C, u);
            if (s > 0.0f || s < 0.0f) {
                const int from = s > 0.0f ? i1 : i0;
                const Vector3 x = intersectXY(m_vertices[static_cast<std::size_t>(from)], vt, C, u);
                if (squaredDistInXYPlane(x, C) > g2) {
                    finished = true;
                    break;
                }
                const int next = s > 0.0f ? faceAt(face, i1) : faceAt(face, t);
                if (next < 0 || !overhangs(next)) {
                    failed = true;
                    break;
                }
                if (s > 0.0f) {
                    // The neighbour runs along the shared edge in the opposite direction, so the
                    // ends are set to keep i0 to i1 in the new face's order.
                    i0 = t; // entry edge (t, i1)
                } else {
                    i1 = t; // entry edge (i0, t)
                }
                face = next;
                continue;
            }
            // The walk meets vertex t.
            if (squaredDistInXYPlane(vt, C) > g2) {
                finished = true;
                break;
            }
            // Turns round t, starting across the edge from i1 to t, until the far corner w of a
            // face is no longer on the side of i1. The walk enters that face between pivot and w.
            int cur = face;
            int pivot = i1;
            int h = faceAt(cur, pivot);
            int turns = 0;
            while (true) {
                if (h < 0 || ++turns > maxSteps) {
                    failed = true;
                    break;
                }
                const int w = thirdV(h, t, pivot);
                if (!(sideOnXY(m_vertices[static_cast<std::size_t>(w)], C, u) < 0.0f))
                    break;
                pivot = w;
                cur = h;
                h = faceAt(cur, pivot);
            }
            if (failed)
                break;
            // Only the face the walk enters has to overhang; the faces turned past are not tested.
            if (!overhangs(h)) {
                failed = true;
                break;
            }
            face = h;
            i0 = t;
            i1 = pivot;
        }
        if (!finished)
            continue; // the pass is abandoned; q keeps its place
        Vector3 p(C.x + g * u.x, C.y + g * u.y, C.z + g * u.z);
        zOfFace(p, face);
        q.pt = p;
        q.index = face;
    }
}

} // namespace support
