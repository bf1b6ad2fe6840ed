#include "support/SupportPt.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>

#include "bvmesh/Math.h"
#include "bvmesh/MeshTopology.h"

namespace support {

using bvmesh::Vector3;

namespace {

constexpr float kLargest = std::numeric_limits<float>::max();

} // namespace

std::size_t IntPointHash::operator()(const ClipperLib::IntPoint& p) const
{
    static const uint32_t factor = 31;
    uint32_t h = 89u * factor + static_cast<uint32_t>(p.X);
    h = h * factor + static_cast<uint32_t>(p.Y);
    return static_cast<std::size_t>(static_cast<int64_t>(static_cast<int32_t>(h)));
}

// ---------------------------------------------------------------- driver

SupportPt::SupportPt(const std::vector<MeshInfoAABB>& meshModels, const SupportParam& param,
                     std::vector<SupportPath>& paths)
    : m_meshModels(&meshModels), m_param(&param), m_paths(&paths)
{
}

void SupportPt::setProgressCallback(ProgressCallback cb, void* user, int start, int end)
{
    m_progressCb = cb;
    m_progressUser = user;
    m_progressStart = start;
    m_progressSpan = end - start;
}

void SupportPt::calcProgressRange(std::vector<int>& bounds) const
{
    const std::size_t n = m_meshModels->size();
    bounds.assign(n + 1, m_progressStart);
    float total = 0.0f;
    std::vector<float> weights(n, 0.0f);
    for (std::size_t i = 0; i < n; ++i) {
        const auto& mesh = (*m_meshModels)[i].mesh;
        weights[i] = mesh ? static_cast<float>(mesh->indices().size()) : 0.0f;
        total += weights[i];
    }
    const float span = static_cast<float>(m_progressSpan);
    const float start = static_cast<float>(m_progressStart);
    float cumulative = 0.0f;
    for (std::size_t i = 0; i < n; ++i) {
        // Models without faces weigh nothing; when none has faces the range is
        // split evenly so every bound stays inside it.
        if (total > 0.0f)
            cumulative += weights[i] / total;
        else
            cumulative = static_cast<float>(i + 1) / static_cast<float>(n);
        bounds[i + 1] = static_cast<int>(std::round(span * cumulative) + start);
    }
}

void SupportPt::generate()
{
    std::vector<int> bounds;
    calcProgressRange(bounds);
    for (int i = 0; i < static_cast<int>(m_meshModels->size()); ++i) {
        const MeshInfoAABB& model = (*m_meshModels)[static_cast<std::size_t>(i)];
        if (!model.mesh)
            continue;
        TMesh tmesh(model.mesh->vertices(), model.mesh->indices(), model.mesh->normals(), model.matrix, i, *m_param);
        // Placing the vertices and normals takes a few hundredths of the
        // model's time: the bar moves once they are placed.
        const int from = bounds[static_cast<std::size_t>(i)];
        const int to = bounds[static_cast<std::size_t>(i) + 1];
        const int placed = from + (to - from) * 3 / 100;
        if (m_progressCb && placed > from)
            m_progressCb(placed, m_progressUser);
        tmesh.setProgressCallback(m_progressCb, m_progressUser, placed, to);
        std::vector<SupportPath> local;
        tmesh.sample(local);
        m_paths->insert(m_paths->end(), local.begin(), local.end());
    }
}

// ---------------------------------------------------------- construction

TMesh::TMesh(const std::vector<Vector3>& vertices, const std::vector<uint32_t>& faces,
             const std::vector<Vector3>& faceNormals, const bvmesh::Matrix4& matrix, const int& modelIndex,
             const SupportParam& param)
    : m_param(&param), m_modelIndex(&modelIndex)
{
    m_vertexCount = static_cast<int32_t>(vertices.size());
    // Faces naming a vertex that does not exist are left out: they cannot be
    // placed and would be read out of range by every later step.
    const std::size_t inFaces = faces.size() / 3;
    m_faces.reserve(inFaces * 3);
    std::vector<std::size_t> source;
    source.reserve(inFaces);
    for (std::size_t f = 0; f < inFaces; ++f) {
        const uint32_t a = faces[3 * f], b = faces[3 * f + 1], c = faces[3 * f + 2];
        const uint32_t count = static_cast<uint32_t>(m_vertexCount);
        if (a >= count || b >= count || c >= count)
            continue;
        m_faces.push_back(a);
        m_faces.push_back(b);
        m_faces.push_back(c);
        source.push_back(f);
    }
    m_faceCount = static_cast<int32_t>(source.size());

    if (matrix.determinant() < 0.0f)
        for (int32_t f = 0; f < m_faceCount; ++f)
            std::swap(m_faces[3 * f], m_faces[3 * f + 1]);

    const auto& m = matrix;
    m_vertices.resize(vertices.size());
    float minX = kLargest, minY = kLargest, minZ = kLargest;
    for (std::size_t i = 0; i < vertices.size(); ++i) {
        const Vector3& v = vertices[i];
        const float invW = 1.0f / (m[3][0] * v.x + m[3][1] * v.y + m[3][2] * v.z + m[3][3]);
        Vector3 p((m[0][0] * v.x + m[0][1] * v.y + m[0][2] * v.z + m[0][3]) * invW,
                  (m[1][0] * v.x + m[1][1] * v.y + m[1][2] * v.z + m[1][3]) * invW,
                  (m[2][0] * v.x + m[2][1] * v.y + m[2][2] * v.z + m[2][3]) * invW);
        m_vertices[i] = p;
        minX = std::min(minX, p.x);
        minY = std::min(minY, p.y);
        minZ = std::min(minZ, p.z);
    }
    m_gridOrigin[0] = vertices.empty() ? kLargest : minX - 10.0f;
    m_gridOrigin[1] = vertices.empty() ? kLargest : minY - 10.0f;
    m_minZ = minZ;

    const bvmesh::Matrix3 normalMatrix = getNormalMatrix(matrix);
    m_faceNormals.resize(static_cast<std::size_t>(m_faceCount));
    for (int32_t f = 0; f < m_faceCount; ++f) {
        const std::size_t s = source[static_cast<std::size_t>(f)];
        Vector3 n;
        if (s < faceNormals.size()) {
            n = faceNormals[s];
        } else {
            // A mesh short of normals: the face's own winding gives it.
            const std::size_t k = 3 * s;
            n = bvmesh::Math::calculateFaceNormal(vertices[faces[k]], vertices[faces[k + 1]], vertices[faces[k + 2]]);
            n.normalise();
        }
        n = normalMatrix * n;
        n.normalise();
        m_faceNormals[static_cast<std::size_t>(f)] = n;
    }

    m_overhangLimit = -std::cos((90.0f - param.overhangAngle) * bvmesh::Math::deg2Rad);
    m_bandHeight = static_cast<float>(static_cast<double>(0.2f) * std::sqrt(2.0) /
                                      static_cast<double>(-m_overhangLimit));
    m_spacing = param.spacing;
    m_spacing2 = m_spacing * m_spacing;
    m_ringRadius = m_spacing + 0.2f;
    m_ringRadius2 = m_ringRadius * m_ringRadius;
    m_supportedDist = m_spacing * 0.25f;
    m_supportedDist2 = m_supportedDist * m_supportedDist;
    m_bottomLimit = kLargest;
    m_samples.max_load_factor(1.0f);
}

bvmesh::Matrix3 TMesh::getNormalMatrix(const bvmesh::Matrix4& m)
{
    return m.inverse().extract3x3Matrix().transpose();
}

void TMesh::setProgressCallback(ProgressCallback cb, void* user, int start, int end)
{
    m_progressCb = cb;
    m_progressUser = user;
    m_progressStart = start;
    m_progressSpan = end - start;
    m_lastReported = INT_MIN;
}

void TMesh::report(double percent) const
{
    if (!m_progressCb)
        return;
    m_lastReported = std::max(m_lastReported, static_cast<int>(percent));
    m_progressCb(m_lastReported, m_progressUser);
}

void TMesh::sample(std::vector<SupportPath>& paths)
{
    const double s = m_progressStart;
    const double w = m_progressSpan;
    report(s + 1);
    // Without a positive spacing no point could ever cover another: nothing
    // is placed rather than looping for ever.
    bool usable = m_spacing > 0.0f && std::isfinite(m_spacing) && m_param->layerHeight > 0.0f &&
                  std::isfinite(m_param->layerHeight);
    // Placed coordinates beyond a kilometre (or not numbers, from a singular
    // placement) would make the grid walks endless: such a model gets none.
    for (const Vector3& v : m_vertices)
        usable = usable && std::fabs(v.x) < 1e6f && std::fabs(v.y) < 1e6f && std::fabs(v.z) < 1e6f;
    if (!usable) {
        report(s + w);
        return;
    }
    // The faces around each vertex take several hundredths of a large
    // mesh's time: the bar moves with them rather than after the next step.
    buildVF();
    report(s + 0.08 * w);
    sortFaceAroundV();
    report(s + 0.15 * w);
    buildFF();
    report(s + 0.2 * w);
    findOverhang();
    // The fans around the vertices serve the topology and the overhang
    // search alone: the sampling that follows, whose grid of candidates is
    // the largest thing it holds, does without them (it asks only for the
    // ring sizes counted with them).
    m_vertexFaces = IndexLists();
    const std::size_t first = paths.size();
    addOverhangVertices(paths);
    sampleOverhangEdges(paths);
    sampleOverhangFaces(paths);
    coverMissedOverhangs(paths, first);
    report(s + w);
}

// -------------------------------------------------------------- topology

void TMesh::buildTopology()
{
    buildVF();
    sortFaceAroundV();
    buildFF();
}

void TMesh::buildVF()
{
    const std::size_t vertexCount = static_cast<std::size_t>(std::max(m_vertexCount, 0));
    // The mesh core's rings: each face once in the list of each vertex it
    // names, ascending.
    {
        const bvmesh::VertexRings rings = bvmesh::vertexRings(m_faces, vertexCount);
        m_vertexFaces.start.assign(rings.first.begin(), rings.first.end());
        m_vertexFaces.items.assign(rings.faces.begin(), rings.faces.end());
    }

    // Ring sizes: each neighbour counted the first time vertex v meets it
    // (marked with v), one step per face corner in all.
    m_ringSizes.assign(vertexCount, 0);
    std::vector<int32_t> seenBy(vertexCount, -1);
    for (std::size_t v = 0; v < vertexCount; ++v) {
        const int32_t vv = static_cast<int32_t>(v);
        int32_t count = 0;
        for (int32_t h : m_vertexFaces[v])
            for (int k = 0; k < 3; ++k) {
                if (static_cast<int32_t>(m_faces[3 * h + k]) != vv)
                    continue;
                for (int step = 1; step <= 2; ++step) {
                    const uint32_t w = m_faces[3 * h + (k + step) % 3];
                    if (seenBy[w] != vv) {
                        seenBy[w] = vv;
                        ++count;
                    }
                }
            }
        m_ringSizes[v] = count;
    }
}

int32_t TMesh::ringSize(int32_t v) const
{
    if (v < 0 || static_cast<std::size_t>(v) >= m_ringSizes.size())
        return 0;
    return m_ringSizes[static_cast<std::size_t>(v)];
}

void TMesh::sortFaceAroundV()
{
    struct Record {
        int32_t face;
        int32_t next;
        int32_t prev;
    };
    const std::size_t vertexCount = std::min(static_cast<std::size_t>(std::max(m_vertexCount, 0)),
                                              m_vertexFaces.size());
    std::vector<Record> work;
    // The chain grows at both ends; it never holds more than the records of
    // its vertex, so a buffer twice that size with the first in the middle
    // has room for any growth.
    std::vector<Record> chain;
    // Fans whose chain is longer than their list (a face naming the vertex
    // twice): the lists are rebuilt with these once all are known.
    std::map<std::size_t, std::vector<int32_t>> longer;
    // Beyond this many faces a vertex's records are joined through an index.
    constexpr std::size_t kCrowded = 64;
    // Per crowded vertex: its records' (joining vertex, record) pairs in
    // increasing vertex and, at one vertex, decreasing record, the order a
    // hash multimap filled in record order handed them out in; sorted lists
    // are a fraction of its memory (a cone's tip holds half of its faces).
    std::vector<std::pair<int32_t, int32_t>> byNext, byPrev;
    for (std::size_t c = 0; c < vertexCount; ++c) {
        const IndexLists::Range list = m_vertexFaces[c];
        const int32_t vc = static_cast<int32_t>(c);
        work.clear();
        for (int32_t h : list) {
            for (int k = 0; k < 3; ++k) {
                if (static_cast<int32_t>(m_faces[3 * h + k]) != vc)
                    continue;
                work.push_back({h, static_cast<int32_t>(m_faces[3 * h + (k + 1) % 3]),
                                static_cast<int32_t>(m_faces[3 * h + (k + 2) % 3])});
            }
        }
        if (work.empty())
            continue;
        const std::size_t records = work.size();
        chain.resize(2 * records + 1);
        std::size_t front = records, back = records; // chain[front] .. chain[back], inclusive
        chain[front] = work.back();
        work.pop_back();
        if (records > kCrowded) {
            // A crowded vertex (the tip of a finely cut cone): the records
            // are found by the vertex they join at rather than by a scan
            // each, which would take a time growing with the square of
            // their number. Grown at the back while it can, then at the
            // front, as a fan is.
            byNext.clear();
            byPrev.clear();
            for (std::size_t i = 0; i < work.size(); ++i) {
                byNext.emplace_back(work[i].next, -static_cast<int32_t>(i));
                byPrev.emplace_back(work[i].prev, -static_cast<int32_t>(i));
            }
            std::sort(byNext.begin(), byNext.end());
            std::sort(byPrev.begin(), byPrev.end());
            std::vector<bool> used(work.size(), false);
            std::size_t placed = 1;
            const auto take = [&](const std::vector<std::pair<int32_t, int32_t>>& index, int32_t key) {
                auto it = std::lower_bound(index.begin(), index.end(),
                                           std::make_pair(key, std::numeric_limits<int32_t>::min()));
                for (; it != index.end() && it->first == key; ++it) {
                    const std::size_t i = static_cast<std::size_t>(-static_cast<int64_t>(it->second));
                    if (!used[i]) {
                        used[i] = true;
                        return static_cast<std::ptrdiff_t>(i);
                    }
                }
                return static_cast<std::ptrdiff_t>(-1);
            };
            while (placed < records && chain[front].next != chain[back].prev) {
                std::ptrdiff_t i = take(byNext, chain[back].prev);
                if (i >= 0) {
                    chain[++back] = work[static_cast<std::size_t>(i)];
                } else if ((i = take(byPrev, chain[front].next)) >= 0) {
                    chain[--front] = work[static_cast<std::size_t>(i)];
                } else {
                    break;
                }
                ++placed;
            }
            if (placed < records)
                continue; // no closed or open fan: the list stays as it was
            work.clear();
        }
        std::size_t rounds = 0;
        while (!work.empty()) {
            for (std::size_t i = 0; i < work.size(); ++i) {
                const Record r = work[i];
                bool found = false;
                if (r.next == chain[back].prev) {
                    chain[++back] = r;
                    found = true;
                } else if (r.prev == chain[front].next) {
                    chain[--front] = r;
                    found = true;
                }
                if (found) {
                    work[i] = work.back();
                    work.pop_back();
                    break;
                }
            }
            ++rounds;
            if (chain[front].next == chain[back].prev || rounds >= 2 * records)
                break;
        }
        if (!work.empty())
            continue; // no closed or open fan: the list stays as it was
        if (back - front + 1 == list.size()) {
            int32_t* out = m_vertexFaces.items.data() + m_vertexFaces.start[c];
            for (std::size_t i = front; i <= back; ++i)
                *out++ = chain[i].face;
        } else {
            std::vector<int32_t>& faces = longer[c];
            for (std::size_t i = front; i <= back; ++i)
                faces.push_back(chain[i].face);
        }
    }
    if (longer.empty())
        return;
    IndexLists rebuilt;
    rebuilt.start.assign(m_vertexFaces.start.size(), 0);
    for (std::size_t c = 0; c < m_vertexFaces.size(); ++c) {
        const auto it = longer.find(c);
        if (it != longer.end()) {
            rebuilt.items.insert(rebuilt.items.end(), it->second.begin(), it->second.end());
        } else {
            const IndexLists::Range list = m_vertexFaces[c];
            rebuilt.items.insert(rebuilt.items.end(), list.begin(), list.end());
        }
        rebuilt.start[c + 1] = static_cast<int32_t>(rebuilt.items.size());
    }
    m_vertexFaces = std::move(rebuilt);
}

void TMesh::buildFF()
{
    // Across side k of face i, the first face other than i in the fan of
    // the side's first corner (its list as sortFaceAroundV left it) that
    // also names the side's second corner: the other face of a sound edge,
    // and one chosen the same way where faces crowd onto an edge. Walking
    // the shorter of the two corners' fans costs a few steps a side on any
    // mesh whose edges each have a corner of few faces (a cone's tip is
    // crowded, its rim is not); only where both corners of a side are
    // crowded (pages on one edge) would the walks add up to the square of
    // the faces, and there the mesh core's pairing decides instead.
    constexpr std::size_t kShortFan = 64;
    const std::size_t lists = m_vertexFaces.size();
    bool bothCrowded = false;
    for (int32_t i = 0; i < m_faceCount && !bothCrowded; ++i)
        for (int k = 0; k < 3; ++k) {
            const uint32_t a = m_faces[3 * i + k];
            const uint32_t b = m_faces[3 * i + (k + 1) % 3];
            if (a < lists && b < lists &&
                std::min(m_vertexFaces[a].size(), m_vertexFaces[b].size()) > kShortFan)
                bothCrowded = true;
        }
    if (bothCrowded)
        neighboursByPairing();
    else
        neighboursByFans();
}

void TMesh::neighboursByFans()
{
    m_faceNeighbors.assign(static_cast<std::size_t>(m_faceCount), {-1, -1, -1});
    const std::size_t lists = m_vertexFaces.size();
    for (int32_t i = 0; i < m_faceCount; ++i) {
        for (int k = 0; k < 3; ++k) {
            const uint32_t a = m_faces[3 * i + k];
            const uint32_t b = m_faces[3 * i + (k + 1) % 3];
            if (a >= lists || b >= lists)
                continue;
            // The first face around a, other than i, that also names b. A
            // face names b exactly when b's list holds it, so the shorter
            // list is walked and the other's membership read off the face's
            // corners: a crowded vertex costs no more than its edges.
            const IndexLists::Range la = m_vertexFaces[a];
            const IndexLists::Range lb = m_vertexFaces[b];
            const auto names = [this](int32_t g, uint32_t v) {
                return m_faces[3 * g] == v || m_faces[3 * g + 1] == v || m_faces[3 * g + 2] == v;
            };
            int32_t found = -1;
            if (la.size() <= lb.size()) {
                for (int32_t g : la)
                    if (g != i && names(g, b)) {
                        found = g;
                        break;
                    }
            } else {
                // Several faces on one edge: the first in a's list is taken.
                std::size_t first = la.size();
                for (int32_t g : lb) {
                    if (g == i || !names(g, a))
                        continue;
                    if (found < 0) {
                        found = g;
                        continue;
                    }
                    if (first == la.size())
                        first = static_cast<std::size_t>(std::find(la.begin(), la.end(), found) - la.begin());
                    const std::size_t at = static_cast<std::size_t>(std::find(la.begin(), la.end(), g) - la.begin());
                    if (at < first) {
                        found = g;
                        first = at;
                    }
                }
            }
            if (found >= 0)
                m_faceNeighbors[static_cast<std::size_t>(i)][static_cast<std::size_t>(k)] = found;
        }
    }
}

void TMesh::neighboursByPairing()
{
    // The edges from the mesh core's pairing: a crowded edge costs what its
    // faces do, not their square.
    m_faceNeighbors.assign(static_cast<std::size_t>(m_faceCount), {-1, -1, -1});
    const std::size_t lists = m_vertexFaces.size();
    const bvmesh::MeshEdges edges = bvmesh::pairEdges(m_faces, lists);
    const auto set = [this](std::size_t h, int32_t g) {
        m_faceNeighbors[h / 3][h % 3] = g;
    };
    // The crowded edges' ends, vertex by vertex.
    std::vector<std::pair<uint32_t, uint32_t>> crowdedEnds;
    for (std::size_t h = 0; h < edges.edgeOf.size(); ++h) {
        const uint32_t a = m_faces[h];
        if (a >= lists)
            continue;
        const int32_t face = static_cast<int32_t>(h / 3);
        const uint32_t e = edges.edgeOf[h];
        if (e == bvmesh::MeshEdges::none) {
            // A side whose corners are one vertex: every face of the fan
            // names it.
            const IndexLists::Range fan = m_vertexFaces[a];
            for (const int32_t g : fan)
                if (g != face) {
                    set(h, g);
                    break;
                }
            continue;
        }
        if (edges.uses(e) > 2) {
            if (h == *edges.begin(e)) {
                crowdedEnds.push_back({edges.ends[2 * e], e});
                crowdedEnds.push_back({edges.ends[2 * e + 1], e});
            }
            continue;
        }
        for (const uint32_t* g = edges.begin(e); g != edges.end(e); ++g)
            if (*g / 3 != static_cast<uint32_t>(face)) {
                set(h, static_cast<int32_t>(*g / 3));
                break;
            }
    }
    std::sort(crowdedEnds.begin(), crowdedEnds.end());
    // Each face's place in the fan of one vertex at a time.
    std::vector<int32_t> place(crowdedEnds.empty() ? 0 : static_cast<std::size_t>(m_faceCount), -1);
    for (std::size_t i = 0; i < crowdedEnds.size();) {
        const uint32_t v = crowdedEnds[i].first;
        const IndexLists::Range fan = m_vertexFaces[v];
        for (std::size_t k = 0; k < fan.size(); ++k)
            if (place[static_cast<std::size_t>(fan.begin()[k])] < 0)
                place[static_cast<std::size_t>(fan.begin()[k])] = static_cast<int32_t>(k);
        for (; i < crowdedEnds.size() && crowdedEnds[i].first == v; ++i) {
            const uint32_t e = crowdedEnds[i].second;
            // The two faces of the edge that come first in v's fan.
            int32_t best = -1, second = -1;
            for (const uint32_t* h = edges.begin(e); h != edges.end(e); ++h) {
                const int32_t g = static_cast<int32_t>(*h / 3);
                if (g == best || g == second)
                    continue;
                const int32_t at = place[static_cast<std::size_t>(g)];
                if (best < 0 || at < place[static_cast<std::size_t>(best)]) {
                    second = best;
                    best = g;
                } else if (second < 0 || at < place[static_cast<std::size_t>(second)]) {
                    second = g;
                }
            }
            for (const uint32_t* h = edges.begin(e); h != edges.end(e); ++h)
                if (m_faces[*h] == v)
                    set(*h, best != static_cast<int32_t>(*h / 3) ? best : second);
        }
        for (const int32_t g : fan)
            place[static_cast<std::size_t>(g)] = -1;
    }
}

// -------------------------------------------------------------- overhang

void TMesh::findOverhang()
{
    m_bottomLimit = kLargest;
    const bool bottomOnly = m_param->bottomSupport;
    if (bottomOnly)
        m_bottomLimit = m_minZ + m_param->bottomThickness;

    std::vector<TEdge> edges;
    for (int32_t a = 0; a < m_faceCount; ++a) {
        const uint32_t* f = &m_faces[3 * a];
        if (bottomOnly && m_vertices[f[0]].z > m_bottomLimit && m_vertices[f[1]].z > m_bottomLimit &&
            m_vertices[f[2]].z > m_bottomLimit)
            continue;
        const Vector3& n = m_faceNormals[static_cast<std::size_t>(a)];
        if (n.z <= m_overhangLimit) {
            const bool onPlatform = static_cast<double>(m_vertices[f[0]].z) < 0.001 &&
                                    static_cast<double>(m_vertices[f[1]].z) < 0.001 &&
                                    static_cast<double>(m_vertices[f[2]].z) < 0.001;
            if (!onPlatform)
                m_overhangFaces.push_back(a);
            continue;
        }
        for (int k = 0; k < 3; ++k) {
            const int32_t vi = static_cast<int32_t>(f[k]);
            const int32_t vk = static_cast<int32_t>(f[(k + 1) % 3]);
            if (vi >= vk)
                continue;
            const int32_t g = m_faceNeighbors[static_cast<std::size_t>(a)][static_cast<std::size_t>(k)];
            if (g == -1)
                continue;
            const Vector3& m = m_faceNormals[static_cast<std::size_t>(g)];
            if (!(m.z > m_overhangLimit))
                continue;
            const Vector3 s = n + m;
            const float len = s.length();
            const float z = len > 0.0f ? s.z / len : s.z;
            if (!(m_overhangLimit > z))
                continue;
            if ((m_vertices[vk] - m_vertices[vi]).dotProduct(n.crossProduct(m)) > 0.0f)
                edges.push_back({vi, vk});
        }
    }
    if (!edges.empty())
        connectEdges(edges);

    for (int32_t b = 0; b < m_vertexCount; ++b) {
        const Vector3& pb = m_vertices[static_cast<std::size_t>(b)];
        if (bottomOnly && pb.z > m_bottomLimit)
            continue;
        if (static_cast<std::size_t>(b) >= m_vertexFaces.size())
            continue;
        const IndexLists::Range faces = m_vertexFaces[static_cast<std::size_t>(b)];
        // A vertex no face uses has no surface to support.
        if (faces.empty())
            continue;
        // Lowest: below every vertex it shares a face with.
        bool lowest = true;
        for (int32_t h : faces) {
            for (int k = 0; k < 3 && lowest; ++k) {
                if (static_cast<int32_t>(m_faces[3 * h + k]) != b)
                    continue;
                for (int step = 1; step <= 2 && lowest; ++step) {
                    const Vector3& pr = m_vertices[m_faces[3 * h + (k + step) % 3]];
                    lowest = static_cast<double>(pb.z) < static_cast<double>(pr.z) - 0.0001;
                }
            }
            if (!lowest)
                break;
        }
        if (!lowest)
            continue;
        const std::size_t q = static_cast<std::size_t>(ringSize(b));
        if (q > faces.size() || q == 0)
            continue;
        std::vector<Vector3> poly;
        poly.reserve(faces.size());
        for (int32_t h : faces) {
            for (int k = 0; k < 3; ++k) {
                if (static_cast<int32_t>(m_faces[3 * h + k]) == b) {
                    poly.push_back(m_vertices[m_faces[3 * h + (k + 1) % 3]]);
                    break;
                }
            }
        }
        if (poly.size() < q)
            continue;
        poly.resize(q);
        Vector3 normal(0.0f, 0.0f, 0.0f);
        Vector3 centre(0.0f, 0.0f, 0.0f);
        for (std::size_t i = 0; i < q; ++i) {
            const Vector3& pi = poly[i];
            const Vector3& pj = poly[(i + 1) % q];
            normal.x += (pi.y - pj.y) * (pi.z + pj.z);
            normal.y += (pi.z - pj.z) * (pi.x + pj.x);
            normal.z += (pi.x - pj.x) * (pi.y + pj.y);
            centre += pi;
        }
        centre = centre / static_cast<float>(q);
        if (normal.dotProduct(pb - centre) > 0.0f)
            m_overhangVertices.push_back(b);
    }
    if (!m_overhangVertices.empty())
        filterOverhangVertices();
}

void TMesh::connectEdges(const std::vector<TEdge>& edges)
{
    std::map<int, std::vector<const TEdge*>> vertexEdges;
    for (const TEdge& e : edges) {
        vertexEdges[e.from].push_back(&e);
        vertexEdges[e.to].push_back(&e);
    }
    std::vector<int> branches;
    for (const auto& entry : vertexEdges)
        if (entry.second.size() >= 3)
            branches.push_back(entry.first);
    if (!branches.empty())
        connectEdgesFromV(vertexEdges, branches);
    connectEdgesLeft(vertexEdges);
}

namespace {

const TEdge* otherEdge(const std::vector<const TEdge*>& list, const TEdge* r)
{
    return list[0] == r ? list[1] : list[0];
}

int otherEnd(const TEdge* r, int c)
{
    return r->from == c ? r->to : r->from;
}

} // namespace

void TMesh::connectEdgesFromV(std::map<int, std::vector<const TEdge*>>& vertexEdges,
                              const std::vector<int>& branches)
{
    std::set<int> used;
    const std::size_t maxSteps = 2 * vertexEdges.size() + 2;
    const std::size_t firstNew = m_overhangPolylines.size();
    for (int b0 : branches) {
        for (std::size_t i = 0; i < vertexEdges[b0].size(); ++i) {
            std::vector<int32_t> line{b0};
            int c = b0;
            const TEdge* r = vertexEdges[b0][i];
            for (std::size_t step = 0; step < maxSteps; ++step) {
                const int e = otherEnd(r, c);
                line.push_back(e);
                const auto& list = vertexEdges[e];
                if (list.size() != 2 || e == line.front())
                    break;
                r = otherEdge(list, r);
                c = e;
            }
            m_overhangPolylines.push_back(std::move(line));
        }
    }
    for (std::size_t i = firstNew; i < m_overhangPolylines.size(); ++i)
        for (int32_t v : m_overhangPolylines[i])
            vertexEdges.erase(v);
}

void TMesh::connectEdgesLeft(std::map<int, std::vector<const TEdge*>>& vertexEdges)
{
    while (!vertexEdges.empty()) {
        auto startIt = vertexEdges.begin();
        for (auto it = vertexEdges.begin(); it != vertexEdges.end(); ++it) {
            if (it->second.size() == 1) {
                startIt = it;
                break;
            }
        }
        const int start = startIt->first;
        const TEdge* r = startIt->second.front();
        vertexEdges.erase(startIt);
        std::vector<int32_t> line{start};
        int c = start;
        while (true) {
            const int e = otherEnd(r, c);
            line.push_back(e);
            const auto it = vertexEdges.find(e);
            if (it == vertexEdges.end() || it->second.size() != 2 || e == line.front()) {
                if (it != vertexEdges.end())
                    vertexEdges.erase(it);
                break;
            }
            r = otherEdge(it->second, r);
            vertexEdges.erase(it);
            c = e;
        }
        m_overhangPolylines.push_back(std::move(line));
    }
}

void TMesh::filterOverhangVertices()
{
    SampleGrid grid;
    grid.max_load_factor(1.0f);
    std::vector<SamplePtInfo*> order;
    order.reserve(m_overhangVertices.size());
    for (int32_t v : m_overhangVertices) {
        const Vector3& p = m_vertices[static_cast<std::size_t>(v)];
        auto it = grid.emplace(toGridPt(p), SamplePtInfo{p, v, false});
        order.push_back(&it->second);
    }
    // Lowest last; among equal heights the lowest vertex index is taken first.
    std::stable_sort(order.begin(), order.end(), [](const SamplePtInfo* a, const SamplePtInfo* b) {
        if (a->pt.z != b->pt.z)
            return a->pt.z > b->pt.z;
        return a->index > b->index;
    });
    std::size_t written = 0;
    while (!order.empty()) {
        SamplePtInfo* s = order.back();
        order.pop_back();
        if (s->visited)
            continue; // already taken out by a lower vertex
        m_overhangVertices[written++] = s->index;
        const Vector3 centre = s->pt;
        for (const auto& key : gridPtsNear(centre, m_vertexDist)) {
            auto range = grid.equal_range(key);
            for (auto it = range.first; it != range.second; ++it)
                if (it->second.pt.squaredDistance(centre) < m_vertexDist2)
                    it->second.visited = true;
        }
        s->visited = true;
    }
    m_overhangVertices.resize(written);
}

// ---------------------------------------------------------------- output

SupportPath TMesh::makePath(const Vector3& p, const Vector3& normal) const
{
    SupportPath path;
    SupportPoint sp;
    sp.pt.X = static_cast<ClipperLib::cInt>(std::round(static_cast<double>(p.x) * 10000.0));
    sp.pt.Y = static_cast<ClipperLib::cInt>(std::round(static_cast<double>(p.y) * 10000.0));
    sp.z = static_cast<int32_t>(std::trunc(static_cast<double>(p.z / m_param->layerHeight) + 0.5));
    path.points.push_back(sp);
    path.normal = normal;
    path.id = *m_modelIndex;
    return path;
}

void TMesh::addOverhangVertices(std::vector<SupportPath>& paths)
{
    for (int32_t v : m_overhangVertices)
        paths.push_back(makePath(m_vertices[static_cast<std::size_t>(v)], Vector3::negativeUnitZ));
}

void TMesh::sampleOverhangEdges(std::vector<SupportPath>& paths)
{
    std::vector<Vector3> points;
    std::vector<Vector3> samples;
    for (const auto& line : m_overhangPolylines) {
        points.clear();
        for (int32_t v : line)
            points.push_back(m_vertices[static_cast<std::size_t>(v)]);
        samplePolyline(points, m_param->spacing, samples);
        for (const Vector3& p : samples) {
            if (m_param->bottomSupport && p.z > m_bottomLimit)
                continue;
            paths.push_back(makePath(p, Vector3::negativeUnitZ));
        }
    }
}

void TMesh::samplePolyline(const std::vector<Vector3>& points, float spacing, std::vector<Vector3>& out)
{
    out.clear();
    if (points.size() < 2 || !(spacing > 0.0f) || !std::isfinite(spacing))
        return;
    const std::size_t segments = points.size() - 1;
    std::vector<float> lengths(segments);
    std::vector<float> dist(points.size(), 0.0f);
    for (std::size_t i = 0; i < segments; ++i) {
        const float dx = points[i + 1].x - points[i].x;
        const float dy = points[i + 1].y - points[i].y;
        lengths[i] = std::sqrt(dx * dx + dy * dy);
        dist[i + 1] = dist[i] + lengths[i];
    }
    const float total = dist.back();
    const double count = std::trunc(static_cast<double>(total / spacing) + 0.5);
    if (!(count >= 1.0) || count > 1e7)
        return;
    const std::size_t n = static_cast<std::size_t>(count);
    out.resize(n);
    const float step = total / static_cast<float>(n);
    const bool closed = points.front() == points.back();
    float t = closed ? 0.0f : step / 2.0f;
    std::size_t j = 0;
    std::size_t written = 0;
    for (; written < n && t < total; t += step) {
        while (j + 1 < segments && !(t < dist[j + 1]))
            ++j;
        const Vector3& a = points[j];
        const Vector3& b = points[j + 1];
        const float f = lengths[j] > 0.0f ? (t - dist[j]) / lengths[j] : 0.0f;
        out[written++] = a + (b - a) * f;
    }
    out.resize(written);
}

// ------------------------------------------------------------------ grid

ClipperLib::IntPoint TMesh::toGridPt(const Vector3& p) const
{
    return ClipperLib::IntPoint(static_cast<ClipperLib::cInt>((p.x - m_gridOrigin[0]) / m_gridCell),
                                static_cast<ClipperLib::cInt>((p.y - m_gridOrigin[1]) / m_gridCell));
}

std::vector<ClipperLib::IntPoint> TMesh::gridPtsNear(const Vector3& p, float r) const
{
    const ClipperLib::IntPoint lo = toGridPt(Vector3(p.x - r, p.y - r, p.z));
    const ClipperLib::IntPoint hi = toGridPt(Vector3(p.x + r, p.y + r, p.z));
    std::vector<ClipperLib::IntPoint> keys;
    if (hi.X < lo.X || hi.Y < lo.Y)
        return keys;
    keys.reserve(static_cast<std::size_t>((hi.X - lo.X + 1) * (hi.Y - lo.Y + 1)));
    for (ClipperLib::cInt i = lo.X; i <= hi.X; ++i)
        for (ClipperLib::cInt j = lo.Y; j <= hi.Y; ++j)
            keys.emplace_back(i, j);
    return keys;
}

void TMesh::removeNewlyVisited()
{
    for (auto it : m_newlyVisited)
        m_samples.erase(it);
    m_newlyVisited.clear();
}

void TMesh::removePtsNearLocalMinimal()
{
    // The candidates marked here are erased one by one: a pass over the
    // whole table (a CAD part's side gives hundreds of thousands) for the
    // few near a low vertex, or for none, stood the bar still.
    m_newlyVisited.clear();
    for (int32_t v : m_overhangVertices) {
        const Vector3& p = m_vertices[static_cast<std::size_t>(v)];
        for (const auto& key : gridPtsNear(p, 2.0f)) {
            auto range = m_samples.equal_range(key);
            for (auto it = range.first; it != range.second; ++it)
                if (!it->second.visited && it->second.pt.squaredDistance(p) < 4.0f) {
                    it->second.visited = true;
                    m_newlyVisited.push_back(it);
                }
        }
    }
    removeNewlyVisited();
}

// --------------------------------------------------------------- helpers

int TMesh::neighborFace(const HEdge& e) const
{
    for (int k = 0; k < 3; ++k)
        if (static_cast<int32_t>(m_faces[3 * e.face + k]) == e.from)
            return m_faceNeighbors[static_cast<std::size_t>(e.face)][static_cast<std::size_t>(k)];
    return -1;
}

int TMesh::thirdV(int f, int a, int b) const
{
    return static_cast<int>(m_faces[3 * f]) + static_cast<int>(m_faces[3 * f + 1]) +
           static_cast<int>(m_faces[3 * f + 2]) - a - b;
}

float TMesh::p2LineMinDist2(int p, int a, int b) const
{
    return p2LineMinDist2(m_vertices[static_cast<std::size_t>(p)], m_vertices[static_cast<std::size_t>(a)],
                          m_vertices[static_cast<std::size_t>(b)]);
}

float TMesh::areaOfFace(int f) const
{
    const Vector3& a = m_vertices[m_faces[3 * f]];
    const Vector3& b = m_vertices[m_faces[3 * f + 1]];
    const Vector3& c = m_vertices[m_faces[3 * f + 2]];
    return 0.5f * (b - a).crossProduct(c - a).length();
}

float TMesh::squaredDistInXYPlane(const Vector3& a, const Vector3& b)
{
    const float dx = a.x - b.x;
    const float dy = a.y - b.y;
    return dx * dx + dy * dy;
}

float TMesh::sideOnXY(const Vector3& a, const Vector3& b, const Vector3& d)
{
    return d.y * (a.x - b.x) - d.x * (a.y - b.y);
}

Vector3 TMesh::intersectXY(const Vector3& a, const Vector3& b, const Vector3& p, const Vector3& d)
{
    const float t = ((p.y - a.y) * (b.x - a.x) - (p.x - a.x) * (b.y - a.y)) / ((b.y - a.y) * d.x - (b.x - a.x) * d.y);
    return p + d * t;
}

bool TMesh::zOfFace(Vector3& p, int f) const
{
    const Vector3& n = m_faceNormals[static_cast<std::size_t>(f)];
    if (n.z == 0.0f)
        return false;
    const Vector3& a = m_vertices[m_faces[3 * f]];
    p.z = a.z - ((p.x - a.x) * n.x + (p.y - a.y) * n.y) / n.z;
    return true;
}

float TMesh::volume() const
{
    float v = 0.0f;
    for (int32_t f = 0; f < m_faceCount; ++f) {
        const Vector3& a = m_vertices[m_faces[3 * f]];
        const Vector3& b = m_vertices[m_faces[3 * f + 1]];
        const Vector3& c = m_vertices[m_faces[3 * f + 2]];
        v += a.crossProduct(b).dotProduct(c) / 6.0f;
    }
    return v;
}

} // namespace support
