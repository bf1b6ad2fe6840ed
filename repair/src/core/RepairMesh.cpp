#include "bvrepair/RepairMesh.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cassert>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <numeric>
#include <stdexcept>
#include <unordered_map>

#include "DegenerateFace.h"
#include "IdList.h"
#include "Util.h"
#include "Workers.h"
#include "bvmesh/Mesh.h"
#include "bvmesh/MeshTopology.h"
#include "bvmesh/MeshWeld.h"

namespace bvrepair {

namespace {

// The lists an update fills grow by the faces each repair round adds: sized
// with room for an eighth more, they are not moved to fresh memory (nor
// fresh pages faulted in) round after round.
template <typename List>
void resizeWithRoom(List& list, std::size_t size)
{
    if (list.capacity() < size) {
        list.reserve(size + size / 8);
    }
    list.resize(size);
}

// Calls body(begin, end) for the blocks of kBlock items of [0, items) (the
// last one shorter), the blocks shared out over the workers. The blocks do
// not depend on how many workers there are, so two passes over the same
// items see the same blocks: a first one can count per block what a second
// one places after the counts of the blocks before.
constexpr std::size_t kBlock = 4096;

inline std::size_t blocksOf(std::size_t items) { return (items + kBlock - 1) / kBlock; }

template <typename Body>
void forEachBlock(std::size_t items, Body body)
{
    forEachRange(items, [&](std::size_t first, std::size_t last) {
        for (std::size_t b = (first + kBlock - 1) / kBlock; b * kBlock < last; ++b) {
            body(b, b * kBlock, std::min(items, (b + 1) * kBlock));
        }
    });
}

// The most faces a face lists as neighbours across one of its edges; an edge
// with more faces than that is crowded (see createFace2FaceTopology).
constexpr std::size_t kMostListedAcrossEdge = 8;

template <typename List>
void eraseAll(List& list, unsigned id)
{
    list.erase(std::remove(list.begin(), list.end(), id), list.end());
}

template <typename T>
void release(std::vector<T>& list)
{
    std::vector<T>().swap(list);
}

// Vertices merged while init cleans the triangle list. The first merge of a
// vertex wins, and lookups take one step only (no chains).
class VertexMerge {
public:
    explicit VertexMerge(std::size_t vertexCount) : m_merged(vertexCount, 0) {}

    void merge(int from, int into)
    {
        unsigned char& byte = m_merged.at(static_cast<unsigned>(from));
        if (byte == 0) {
            m_map[from] = into;
            byte = 1;
        }
    }

    void follow(int& corner) const
    {
        if (m_merged.at(static_cast<unsigned>(corner)) != 0) {
            corner = m_map.at(corner);
        }
    }

    // Whether follow takes the vertex elsewhere.
    bool isMerged(int vertex) const { return m_merged.at(static_cast<unsigned>(vertex)) != 0; }

private:
    std::map<int, int> m_map;
    std::vector<unsigned char> m_merged;
};

// Faces without area: a vanished side merges its ends, a face lying on a
// line has its middle corner moved onto the line, and a face shrunk to a
// point collapses into its centroid. False for a sound face, left as it is.
bool fixDegenerateFace(std::vector<bvmesh::Vector3>& positions, Face& face, int faceIndex,
                       VertexMerge& merge, const DegenerateLimits& limits)
{
    const int a = face.m_corners[0];
    const int b = face.m_corners[1];
    const int c = face.m_corners[2];
    const bvmesh::Vector3 A = positions.at(a);
    const bvmesh::Vector3 B = positions.at(b);
    const bvmesh::Vector3 C = positions.at(c);
    const DegenerateShape shape = classifyDegenerate(A, B, C, limits);
    const float ab = shape.ab;
    const float bc = shape.bc;
    const float ca = shape.ca;
    const double cosine = shape.cosine;
    enum Shortest { NONE, AB, BC, CA };
    const Shortest shortest = static_cast<Shortest>(shape.shortest);
    if (shape.kind == DegenerateShape::KEEP) {
        return false;
    }

    std::printf("init--------remove face degenerate to line---idx=%d, area=%f a1 = %f, a2=%f  a3=%f -- minangle=%f\n",
                faceIndex, static_cast<double>(face.m_area), static_cast<double>(ab),
                static_cast<double>(bc), static_cast<double>(ca), cosine);

    if (shape.kind == DegenerateShape::VANISHED_SIDE) {
        // The shortest side has vanished: its second end merges into its first.
        switch (shortest) {
        case AB: merge.merge(b, a); break;
        case BC: merge.merge(c, b); break;
        case CA: merge.merge(a, c); break;
        case NONE: break;
        }
        return true;
    }
    if (shape.kind == DegenerateShape::ON_LINE) {
        // The face lies on a line: move the middle corner M onto the longest
        // side PQ at its proportional position; P is the corner opposite the
        // shortest side.
        const int corners[3] = {a, b, c};
        int opposite = 0;
        switch (shortest) {
        case AB: opposite = 2; break;
        case BC: opposite = 0; break;
        case CA: opposite = 1; break;
        case NONE: return false;
        }
        const int p = corners[opposite];
        const int m = corners[shape.middle];
        const int q = corners[3 - opposite - shape.middle];
        const bvmesh::Vector3 P = positions.at(p);
        const bvmesh::Vector3 M = positions.at(m);
        const bvmesh::Vector3 Q = positions.at(q);
        const float pm = (P - M).length();
        const float mq = (M - Q).length();
        positions.at(m) = P + (Q - P) * (pm / (pm + mq));
        face.setRemoved(true);
        return true;
    }
    if (shape.kind == DegenerateShape::POINT) {
        // Shrunk to (almost) a point: collapse into the centroid.
        positions.at(a) = (A + B + C) * 0.33333334f;
        merge.merge(b, a);
        merge.merge(c, a);
        face.m_corners[1] = a;
        face.m_corners[2] = a;
    }
    return true;
}

// What listVertexEdges reads of a face: whether it is live, its corners
// and its sides.
struct SidesAtCorners {
    bool live;
    int corners[3];
    int sides[3];
};

// From the face records.
struct FaceRecordSides {
    const std::vector<Face>& faces;
    SidesAtCorners operator()(unsigned faceId) const
    {
        const Face& face = faces.at(faceId);
        SidesAtCorners out{!face.isRemoved(), {}, {}};
        for (int k = 0; k < 3; ++k) {
            out.corners[k] = face.m_corners[k];
            out.sides[k] = face.m_sides[k];
        }
        return out;
    }
};

// Lists the edges at vertex v in the order its faces name them, each once.
// A sort keeps the first mention of every edge, so a vertex on a million
// faces costs n log n instead of a search of its list per side.
template <typename FaceSides>
void listVertexEdges(Vertex& vertex, int v, const FaceSides& faceSides, std::size_t edgeCount)
{
    vertex.m_adjEdges.clear();
    // Edge, mention. One list per worker thread, kept between vertices, so
    // that a vertex's few edges cost no allocation of their own.
    thread_local std::vector<std::pair<unsigned, unsigned>> named;
    named.clear();
    for (unsigned faceId : vertex.m_adjFaces) {
        const SidesAtCorners face = faceSides(faceId);
        if (!face.live) {
            continue;
        }
        // Side k runs from corner k to corner k + 1: the corners tell which
        // sides end at v without reading the edge records.
        for (int k = 0; k < 3; ++k) {
            const int side = face.sides[k];
            if (static_cast<unsigned>(side) >= edgeCount) {
                throw std::out_of_range("createVertexToEdge: side without an edge");
            }
            if (face.corners[k] == v || face.corners[(k + 1) % 3] == v) {
                named.emplace_back(static_cast<unsigned>(side), static_cast<unsigned>(named.size()));
            }
        }
    }
    constexpr std::size_t kSearchable = 32;
    if (named.size() <= kSearchable) {
        for (const auto& n : named) {
            vertex.addAdjEdge(n.first);
        }
        return;
    }
    std::sort(named.begin(), named.end());
    named.erase(std::unique(named.begin(), named.end(),
                            [](const std::pair<unsigned, unsigned>& a, const std::pair<unsigned, unsigned>& b) {
                                return a.first == b.first;
                            }),
                named.end());
    std::sort(named.begin(), named.end(),
              [](const std::pair<unsigned, unsigned>& a, const std::pair<unsigned, unsigned>& b) {
                  return a.second < b.second;
              });
    vertex.m_adjEdges.reserve(named.size());
    for (const auto& n : named) {
        vertex.m_adjEdges.push_back(n.first);
    }
    // A crowded vertex's list is not held beyond its own use.
    if (named.capacity() > 4096) {
        std::vector<std::pair<unsigned, unsigned>>().swap(named);
    }
}

}  // namespace

DegenerateShape classifyDegenerate(const bvmesh::Vector3& A, const bvmesh::Vector3& B, const bvmesh::Vector3& C,
                                   const DegenerateLimits& limits)
{
    DegenerateShape shape;
    shape.ab = (A - B).length();
    shape.bc = (B - C).length();
    shape.ca = (C - A).length();
    const float ab = shape.ab;
    const float bc = shape.bc;
    const float ca = shape.ca;
    if (ab <= bc && ab <= ca) {
        shape.shortest = DegenerateShape::AB;
        shape.cosine = Util::getCosofAngleAOB(B, C, A);
        shape.s = ab;
    } else if (bc <= ca) {
        shape.shortest = DegenerateShape::BC;
        shape.cosine = Util::getCosofAngleAOB(C, A, B);
        shape.s = bc;
    } else {
        shape.shortest = DegenerateShape::CA;
        shape.cosine = Util::getCosofAngleAOB(A, B, C);
        shape.s = ca;
    }
    // One unit in the last place of each coordinate, as large as the
    // largest of the three corners has it: single precision cannot place
    // these corners closer than that along each axis. Along an axis on
    // which all three agree they are exact (a face in the plane x = 100
    // may be as small as it likes across it).
    const bvmesh::Vector3* corners[3] = {&A, &B, &C};
    double ulp[3];
    for (int axis = 0; axis < 3; ++axis) {
        const std::size_t i = static_cast<std::size_t>(axis);
        double largest = 0.0;
        for (const bvmesh::Vector3* p : corners) {
            largest = std::max(largest, std::fabs(static_cast<double>((*p)[i])));
        }
        const bool agree = A[i] == B[i] && B[i] == C[i];
        ulp[axis] = agree ? 0.0
                          : std::max(largest * std::numeric_limits<float>::epsilon(),
                                     static_cast<double>(std::numeric_limits<float>::denorm_min()));
    }
    const double noise = static_cast<double>(limits.noiseUlps);
    const double anywhere = noise * std::sqrt(ulp[0] * ulp[0] + ulp[1] * ulp[1] + ulp[2] * ulp[2]);
    // The longest side PQ and the corner M opposite it.
    int m = 2;  // opposite AB
    double longest = ab;
    if (bc > longest) {
        m = 0;
        longest = bc;
    }
    if (ca > longest) {
        m = 1;
        longest = ca;
    }
    if (!(longest > anywhere)) {
        shape.kind = std::isfinite(longest) ? DegenerateShape::POINT : DegenerateShape::KEEP;
        return shape;
    }
    // The height of M over PQ, in double, against the noise of the
    // coordinates along the height's own direction.
    const bvmesh::Vector3& P = *corners[(m + 1) % 3];
    const bvmesh::Vector3& Q = *corners[(m + 2) % 3];
    const bvmesh::Vector3& M = *corners[m];
    const double d[3] = {double(Q.x) - P.x, double(Q.y) - P.y, double(Q.z) - P.z};
    const double w[3] = {double(M.x) - P.x, double(M.y) - P.y, double(M.z) - P.z};
    const double dd = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    const double t = (w[0] * d[0] + w[1] * d[1] + w[2] * d[2]) / dd;
    double h[3] = {w[0] - t * d[0], w[1] - t * d[1], w[2] - t * d[2]};
    const double height = std::sqrt(h[0] * h[0] + h[1] * h[1] + h[2] * h[2]);
    double across = anywhere;
    if (height > 0.0) {
        across = noise * (ulp[0] * std::fabs(h[0]) + ulp[1] * std::fabs(h[1]) + ulp[2] * std::fabs(h[2])) / height;
    }
    // The shortest side ends at M: M's distance to the nearer end of PQ.
    across = std::max(across, limits.flatness * static_cast<double>(shape.s));
    if (!(height <= across)) {
        return shape;  // a sound face, or one with a coordinate that is not a number
    }
    // On a line, a side as short as the noise, or as short next to the
    // longest side as the corner is close to it, has vanished.
    if (static_cast<double>(shape.s) <= std::max(anywhere, limits.flatness * longest)) {
        shape.kind = DegenerateShape::VANISHED_SIDE;
    } else {
        shape.kind = DegenerateShape::ON_LINE;
        shape.middle = m;
    }
    return shape;
}

bool isRemovedOnBinding(const bvmesh::Vector3& a, const bvmesh::Vector3& b, const bvmesh::Vector3& c,
                        const DegenerateLimits& limits)
{
    return classifyDegenerate(a, b, c, limits).kind != DegenerateShape::KEEP;
}

RepairMesh::~RepairMesh() = default;

int RepairMesh::init(std::shared_ptr<bvmesh::Mesh> mesh, bool fixLines)
{
    m_mesh = mesh;
    m_fixLines = fixLines;
    const std::vector<uint32_t>& indices = mesh->indices();
    const std::size_t vertexCount = mesh->vertices().size();
    const std::size_t triangleCount = indices.size() / 3;

    m_positions.reserve(vertexCount);
    m_positions.assign(mesh->vertices().begin(), mesh->vertices().end());
    // The vertex and face records are made on a spare thread while this one
    // welds: they are tens of megabytes of fresh memory for a large model,
    // whose first touch (a page fault every few records) costs about as
    // much as the weld. Every face is made on vertex 0; the loop below gives
    // it its corners, which leaves it as a face made on them.
    std::future<void> records = runBeside([this, vertexCount, triangleCount] {
        m_vertices.resize(vertexCount);
        for (std::size_t i = 0; i < vertexCount; ++i) {
            m_vertices[i].init(&m_positions, static_cast<unsigned>(i));
        }
        // The fills append faces; room for a few percent more spares the
        // list a copy of every record when it outgrows its storage.
        m_faces.reserve(triangleCount + triangleCount / 32 + 64);
        m_faces.resize(triangleCount, Face(&m_positions, 0, 0, 0));
    });
    // A failure below leaves only once the records are made.
    AwaitBeside awaitRecords{records};

    m_degenerateLimits = DegenerateLimits();

    // Corners at one position are one vertex, and where that leaves edges
    // open, the corners of those edges that lie within the model's
    // tolerance of each other too: faces written with their own rounded
    // corners meet again before anything is judged.
    std::vector<int> welded(vertexCount);
    {
        // The weld pairs the faces into the lists a last binding's builds
        // left, kept for the builds of this one (see below).
        bvmesh::OpenCornerWeld weld;
        weld.edges = std::move(m_buildPairing);
        bvmesh::weldOpenCorners(mesh->vertices(), indices, weld, m_buildScratch);
        for (std::size_t v = 0; v < vertexCount; ++v) {
            welded[v] = static_cast<int>(weld.vertexId[v]);
        }
        m_weldedIds = weld.vertexId;
        m_weldTolerance = weld.tolerance;
        m_boundEdges.open = weld.edges.openEdges();
        m_boundEdges.crowded = weld.edges.crowdedEdges();
        m_boundEdges.crowdedUses = 0;
        for (std::size_t e = 0; m_boundEdges.crowded > 0 && e < weld.edges.edgeCount(); ++e) {
            const uint32_t uses = weld.edges.uses(static_cast<uint32_t>(e));
            m_boundEdges.crowdedUses += uses > 2 ? uses : 0;
        }
        m_weldPairing = std::move(weld.edges);
        if (weld.tolerance > 0.0) {
            std::printf("init --- welded open corners within %g: %zu open edges -> %zu\n", weld.tolerance,
                        weld.openBefore, weld.openAfter);
        }
    }
    auto weldedCorners = [&](std::size_t i, int (&corners)[3]) {
        for (int k = 0; k < 3; ++k) {
            corners[k] = static_cast<int>(indices[3 * i + k]);
            if (static_cast<std::size_t>(corners[k]) < vertexCount) {
                corners[k] = welded[static_cast<std::size_t>(corners[k])];
            }
        }
    };
    // What each face is as bound (its area, and whether the treatment below
    // would leave it as it is) is worked out on the workers. It holds for
    // every face none of whose corners an earlier face's treatment merged or
    // moved: the treatment of such a face reads the same corners and
    // positions and decides the same, so only the others are treated again,
    // in face order, as they are made.
    finishBeside(records);
    std::vector<float> areas(triangleCount);
    std::vector<unsigned char> settled(triangleCount, 0);  // kept as it is
    std::atomic<bool> collapsed{false};  // a face with two corners welded into one
    forEachRange(triangleCount, [&](std::size_t first, std::size_t last) {
        for (std::size_t i = first; i < last; ++i) {
            int corners[3];
            weldedCorners(i, corners);
            Face face(&m_positions, corners[0], corners[1], corners[2]);
            face.calArea();
            areas[i] = face.m_area;
            if (face.hasEqualCorners()) {
                collapsed = true;
            }
            settled[i] = !face.hasEqualCorners() &&
                         (!fixLines || classifyDegenerate(face.corner(0), face.corner(1), face.corner(2),
                                                          m_degenerateLimits).kind == DegenerateShape::KEEP);
        }
    });
    VertexMerge merge(vertexCount);
    std::vector<unsigned char> moved(vertexCount, 0);
    bool verticesChanged = false;
    for (std::size_t i = 0; i < triangleCount; ++i) {
        int corners[3];
        weldedCorners(i, corners);
        // The measures above read every corner: all lie in the lists.
        bool touched = false;
        if (verticesChanged) {
            for (int& corner : corners) {
                touched = touched || merge.isMerged(corner) || moved[static_cast<std::size_t>(corner)] != 0;
                merge.follow(corner);
            }
        }
        if (!touched && settled[i]) {
            // Kept as it is: its corners are its welded ones, none merged
            // or moved so far, and its area is the one above. The pass
            // below writes both into its record, on the workers.
            continue;
        }
        settled[i] = 0;  // written here
        Face& face = m_faces[i];
        for (int k = 0; k < 3; ++k) {
            face.m_corners[k] = corners[k];
        }
        if (touched) {
            face.calArea();
        } else {
            face.m_area = areas[i];
        }
        if (face.hasEqualCorners()) {
            face.setRemoved(true);
            continue;
        }
        if (!fixLines) {
            continue;
        }
        const bvmesh::Vector3 before[3] = {m_positions.at(static_cast<std::size_t>(corners[0])),
                                           m_positions.at(static_cast<std::size_t>(corners[1])),
                                           m_positions.at(static_cast<std::size_t>(corners[2]))};
        if (fixDegenerateFace(m_positions, face, static_cast<int>(i), merge, m_degenerateLimits)) {
            verticesChanged = true;
            m_initChanged = true;
            for (int k = 0; k < 3; ++k) {
                const std::size_t at = static_cast<std::size_t>(corners[k]);
                const bvmesh::Vector3& now = m_positions[at];
                if (std::memcmp(&now, &before[k], sizeof now) != 0) {
                    moved[at] = 1;
                }
            }
        }
    }

    // Faces before the one that merged a vertex still name the merged vertex.
    // What the search for duplicates below reads of a face is copied out of
    // the large records here, on the workers: the search itself runs in
    // face order on one thread, and reads only these lists.
    const std::vector<std::bitset<8>>& meshFlags = mesh->faceFlags();
    std::vector<int> removedPerRun(workersFor(m_faces.size()), 0);
    std::vector<std::size_t> markedPerRun(removedPerRun.size(), 0);
    std::vector<unsigned char> kept(m_faces.size(), 0);
    std::vector<uint64_t> keyOf(m_faces.size(), 0);
    std::vector<int> keptCorners(3 * m_faces.size(), 0);
    forEachRun(m_faces.size(), [&](std::size_t run, std::size_t first, std::size_t last) {
        for (std::size_t i = first; i < last; ++i) {
            Face& face = m_faces[i];
            if (settled[i]) {
                weldedCorners(i, face.m_corners);
                face.m_area = areas[i];
            }
            for (int& corner : face.m_corners) {
                merge.follow(corner);
            }
            // A face an earlier repair removed stays removed.
            if (i < meshFlags.size() && meshFlags[i].test(bvmesh::FaceBitRemoved)) {
                face.setRemoved(true);
            } else if (face.hasEqualCorners()) {
                face.setRemoved(true);
                ++removedPerRun[run];
            }
            if (face.isRemoved()) {
                ++markedPerRun[run];
            } else {
                kept[i] = 1;
                keyOf[i] = sameFaceKey(face.m_corners[0], face.m_corners[1], face.m_corners[2]);
                for (std::size_t k = 0; k < 3; ++k) {
                    keptCorners[3 * i + k] = face.m_corners[k];
                }
            }
            // The corners and positions are final here (the search for
            // duplicates only marks faces): normal and girth of every face,
            // removed ones included, in the same pass over the records.
            face.calNormal();
            face.calGirth();
        }
    });
    int removedCount = std::accumulate(removedPerRun.begin(), removedPerRun.end(), 0);

    std::printf("init--------begin remove same face \n");
    // Duplicates are recognised by vertex indices, in either orientation.
    // Each face is compared, in face order, only with the earlier kept faces
    // of the same key: an open-addressed table finds the first kept face of
    // a key, and the kept faces of one key are chained behind it. Only faces
    // of one key meet, so the keys are split in two by their hash, each half
    // searched on a thread of its own with a table of its own: each face is
    // judged against the same earlier faces as in one search.
    constexpr unsigned kNone = 0xFFFFFFFFu;
    std::size_t capacity = 16;
    while (capacity < 2 * m_faces.size()) {
        capacity *= 2;
    }
    const std::size_t mask = capacity - 1;
    std::vector<unsigned> nextKept(m_faces.size(), kNone);
    auto isCornerOf = [&keptCorners](std::size_t face, int vertex) {
        const int* c = &keptCorners[3 * face];
        return c[0] == vertex || c[1] == vertex || c[2] == vertex;
    };
    auto searchHalf = [&](uint64_t half, int& duplicates) {
        std::vector<unsigned> slots(capacity, kNone);
        for (std::size_t u = 0; u < m_faces.size(); ++u) {
            if (!kept[u]) {
                continue;
            }
            const uint64_t key = keyOf[u];
            const uint64_t hash = key * 0x9E3779B97F4A7C15ull;
            if ((hash >> 63) != half) {
                continue;
            }
            std::size_t at = static_cast<std::size_t>(hash >> 20) & mask;
            while (slots[at] != kNone && keyOf[slots[at]] != key) {
                at = (at + 1) & mask;
            }
            if (slots[at] == kNone) {
                slots[at] = static_cast<unsigned>(u);
                continue;
            }
            bool duplicate = false;
            unsigned last = kNone;
            for (unsigned e = slots[at]; e != kNone && !duplicate; e = nextKept[e]) {
                const int* earlier = &keptCorners[3 * static_cast<std::size_t>(e)];
                duplicate = isCornerOf(u, earlier[0]) && isCornerOf(u, earlier[1]) && isCornerOf(u, earlier[2]);
                last = e;
            }
            if (duplicate) {
                m_faces[u].setRemoved(true);
                ++duplicates;
            } else {
                nextKept[last] = static_cast<unsigned>(u);
            }
        }
    };
    int duplicatesBeside = 0;
    int duplicatesHere = 0;
    {
        std::future<void> beside = runBeside([&] { searchHalf(1, duplicatesBeside); });
        AwaitBeside await{beside};
        searchHalf(0, duplicatesHere);
        finishBeside(beside);
    }
    removedCount += duplicatesHere + duplicatesBeside;
    m_removedAtInit = std::accumulate(markedPerRun.begin(), markedPerRun.end(), std::size_t(0)) +
                      static_cast<std::size_t>(duplicatesHere + duplicatesBeside);

    m_cleanedFaces = m_faces.size();
    std::printf("ModelRepairData::init --- delete degenerate face = %d\n", removedCount);
    m_initChanged = m_initChanged || removedCount > 0;
    // The weld paired the faces as bound, welded, a face an earlier repair
    // removed and one that the weld collapsed included: its counts are those
    // of the faces as bound only without such faces.
    const bool flagged = std::any_of(meshFlags.begin(), meshFlags.end(),
                                     [](const std::bitset<8>& f) { return f.test(bvmesh::FaceBitRemoved); });
    m_boundEdges.valid = !collapsed && !flagged && triangleCount > 0;
    // The first build takes the weld's pairing of the faces, brought up to
    // date for the few this clean-up changed (see createFaceEdgeTopology).
    return removedCount;
}

int RepairMesh::cleanUpAddedFaces()
{
    const std::size_t first = m_cleanedFaces;
    m_cleanedFaces = m_faces.size();
    if (!m_fixLines || first >= m_faces.size()) {
        return 0;
    }
    VertexMerge merge(m_positions.size());
    std::vector<unsigned char> changed(m_positions.size(), 0);  // moved or merged into
    bool anyChanged = false;
    int removed = 0;
    std::vector<std::size_t> pending(m_faces.size() - first);
    std::iota(pending.begin(), pending.end(), first);
    // Laying a corner onto a line moves it under every face that uses it,
    // and one of those may become degenerate in turn, as it would when the
    // written result is bound again. Moved corners only slide between two
    // others, so this settles at once; the passes are bounded all the same.
    for (int pass = 0; pass < 8 && !pending.empty(); ++pass) {
        std::vector<int> movedNow;
        for (const std::size_t i : pending) {
            Face& face = m_faces[i];
            if (face.isRemoved()) {
                continue;
            }
            for (int& corner : face.m_corners) {
                merge.follow(corner);
            }
            if (face.hasEqualCorners()) {
                face.setRemoved(true);
                ++removed;
                continue;
            }
            face.calArea();
            if (!isRemovedOnBinding(face.corner(0), face.corner(1), face.corner(2), m_degenerateLimits)) {
                continue;
            }
            const int corners[3] = {face.m_corners[0], face.m_corners[1], face.m_corners[2]};
            bvmesh::Vector3 before[3];
            for (int k = 0; k < 3; ++k) {
                before[k] = m_positions.at(static_cast<std::size_t>(corners[k]));
            }
            fixDegenerateFace(m_positions, face, static_cast<int>(i), merge, m_degenerateLimits);
            for (int k = 0; k < 3; ++k) {
                const bvmesh::Vector3& now = m_positions[static_cast<std::size_t>(corners[k])];
                if (now.x != before[k].x || now.y != before[k].y || now.z != before[k].z) {
                    movedNow.push_back(corners[k]);
                }
                changed[static_cast<std::size_t>(corners[k])] = 1;
            }
            anyChanged = true;
            if (face.isRemoved() || face.hasEqualCorners()) {
                face.setRemoved(true);
                ++removed;
            }
        }
        pending.clear();
        if (movedNow.empty()) {
            break;
        }
        std::vector<unsigned char> movedVertex(m_positions.size(), 0);
        for (const int v : movedNow) {
            movedVertex[static_cast<std::size_t>(v)] = 1;
        }
        for (std::size_t i = 0; i < m_faces.size(); ++i) {
            const Face& face = m_faces[i];
            if (!face.isRemoved() && (movedVertex[static_cast<std::size_t>(face.m_corners[0])] != 0 ||
                                      movedVertex[static_cast<std::size_t>(face.m_corners[1])] != 0 ||
                                      movedVertex[static_cast<std::size_t>(face.m_corners[2])] != 0)) {
                pending.push_back(i);
            }
        }
    }
    if (!anyChanged) {
        return removed;
    }
    // Faces follow the merged vertices, and every face on a vertex that
    // moved or took others in gets its measures anew.
    for (Face& face : m_faces) {
        if (face.isRemoved()) {
            continue;
        }
        bool touched = false;
        for (int& corner : face.m_corners) {
            const int was = corner;
            merge.follow(corner);
            touched = touched || corner != was || changed[static_cast<std::size_t>(corner)] != 0;
        }
        if (face.hasEqualCorners()) {
            face.setRemoved(true);
            ++removed;
        } else if (touched) {
            face.calArea();
            face.calNormal();
            face.calGirth();
            face.calBBox();
        }
    }
    return removed;
}

void RepairMesh::clear()
{
    reset();
    release(m_spareEdges);
    release(m_vertices);
    release(m_faces);
    release(m_edges);
    release(m_positions);
    release(m_buildCorners);
    release(m_buildEdgeEnds);
    release(m_buildEdgeIds);
    release(m_buildScratch);
    release(m_pairScratch);
    release(m_builtEdgeFirst);
    release(m_builtEdgeFaces);
    release(m_builtFirstSide);
    release(m_nextFirstSide);
    release(m_nextCorners);
    release(m_nextEdgeEnds);
    release(m_nextEdgeFirst);
    release(m_nextEdgeFaces);
    release(m_updateIds);
    release(m_updateSources);
    release(m_updateCorner);
    release(m_updateChangedAt);
    release(m_updateDropped);
    release(m_edgesChangedAt);
    m_buildPairing = bvmesh::MeshEdges();
    m_buildRings = bvmesh::VertexRings();
    m_nextRings = bvmesh::VertexRings();
}

void RepairMesh::reset()
{
    m_mesh.reset();
    m_fixLines = false;
    m_degenerateLimits = DegenerateLimits();
    m_cleanedFaces = 0;
    m_weldTolerance = 0.0;
    m_initChanged = false;
    m_removedAtInit = 0;
    std::vector<uint32_t>().swap(m_weldedIds);
    m_boundEdges = BoundEdges();
    m_weldPairing = bvmesh::MeshEdges();
    m_builtValid = false;
    m_edgeFacesAsBuilt = false;
    m_pairingStale = false;
    m_allEdgesChanged = true;
    // As between two builds, the next build takes the edge list's storage:
    // it holds as many edges as the last build made.
    m_edges.clear();
    m_vertices.clear();
    m_faces.clear();
    m_positions.clear();
}

void RepairMesh::clearTopology()
{
    m_builtValid = false;
    m_edgeFacesAsBuilt = false;
    // The lists keep their storage: the next build fills them again with
    // about as many entries.
    m_spareEdges.swap(m_edges);
    m_edges.clear();
    forEachRange(m_vertices.size(), [this](std::size_t first, std::size_t last) {
        for (std::size_t i = first; i < last; ++i) {
            m_vertices[i].m_adjEdges.clear();
            m_vertices[i].m_adjFaces.clear();
        }
    });
    forEachRange(m_faces.size(), [this](std::size_t first, std::size_t last) {
        for (std::size_t i = first; i < last; ++i) {
            m_faces[i].m_adjFaces.clear();
        }
    });
}

void RepairMesh::createTopology()
{
    std::printf("ModelRepairData::createTopology --- start\n");
    ++m_topologyBuilds;
    try {
        if (!(m_updatesBuilds && updateTopology())) {
            buildTopology();
        }
    } catch (...) {
        std::printf("ModelRepairData::createTopology --- failed\n");
        std::printf("ModelRepairData::createTopology --- end\n");
        throw;
    }
    std::printf("ModelRepairData::createTopology --- end\n");
}

void RepairMesh::buildTopology()
{
    m_allEdgesChanged = true;
    clearTopology();
    const std::vector<uint32_t>& corners = liveCorners();
    createFaceVertexTopology(corners);
    createFaceEdgeTopology(corners);
    createFace2FaceTopology();
    listEdgesAtVerticesById();
    keepBuild();
}

void RepairMesh::dropRemovedFaces(const std::vector<unsigned>& gone)
{
    if (!updateTopology(&gone)) {
        buildTopology();
    }
}

void RepairMesh::keepBuild()
{
    // Every edge's faces, by edge id, in one list: what the next update
    // reads of this build.
    const std::size_t edgeCount = m_edges.size();
    resizeWithRoom(m_builtEdgeFirst, edgeCount + 1);
    m_builtEdgeFirst[0] = 0;
    forEachRange(edgeCount, [this](std::size_t first, std::size_t last) {
        for (std::size_t e = first; e < last; ++e) {
            m_builtEdgeFirst[e + 1] = static_cast<uint32_t>(m_edges[e].m_adjFaces.size());
        }
    });
    for (std::size_t e = 0; e < edgeCount; ++e) {
        m_builtEdgeFirst[e + 1] += m_builtEdgeFirst[e];
    }
    resizeWithRoom(m_builtEdgeFaces, m_builtEdgeFirst[edgeCount]);
    forEachRange(edgeCount, [this](std::size_t first, std::size_t last) {
        for (std::size_t e = first; e < last; ++e) {
            std::copy(m_edges[e].m_adjFaces.begin(), m_edges[e].m_adjFaces.end(),
                      m_builtEdgeFaces.begin() + m_builtEdgeFirst[e]);
        }
    });
    m_builtFaces = m_faces.size();
    m_builtVertices = m_vertices.size();
    m_builtValid = true;
    m_edgeFacesAsBuilt = true;
    m_pairingStale = false;
}

bool RepairMesh::updateTopology(const std::vector<unsigned>* removedOnly)
{
    const std::size_t faceCount = m_faces.size();
    const std::size_t vertexCount = m_vertices.size();
    const std::size_t builtFaces = m_builtFaces;
    const std::size_t builtEdges = m_buildEdgeEnds.size() / 2;
    if (!m_builtValid || vertexCount != m_builtVertices || faceCount < builtFaces ||
        m_buildCorners.size() != 3 * builtFaces || m_builtEdgeFirst.size() != builtEdges + 1 ||
        m_builtFirstSide.size() != builtEdges || 3 * static_cast<uint64_t>(faceCount) > UINT32_MAX) {
        return false;
    }
    // Nothing below reads what the repairs may have changed in the records'
    // lists since the build, except where they cannot have: a face's sides
    // and neighbours, and a vertex's faces and edges, change only through
    // deleteFace and addNewFace (or as they do), that is, only on the faces
    // removed or added since and on their edges and corners. Those are made
    // afresh from what the build kept; the rest keeps its lists, renumbered.
    //
    // The faces as they are now, against the build: faces removed since
    // ("gone"), faces appended since and in use ("added"), appended and
    // removed again ("passing"). Any other change (a face back in use, a
    // face's corners changed, a corner beyond the vertices, an added face
    // with two equal corners) is left to a full build.
    const uint32_t leftOut = static_cast<uint32_t>(vertexCount);
    std::vector<uint32_t>& corners = m_nextCorners;
    std::vector<unsigned> gone, added, passing;
    if (removedOnly != nullptr) {
        // The caller names the faces removed since, and nothing else has
        // changed: the build's corners with those left out.
        if (faceCount != builtFaces) {
            return false;
        }
        corners.assign(m_buildCorners.begin(), m_buildCorners.end());
        gone = *removedOnly;
        std::sort(gone.begin(), gone.end());
        gone.erase(std::unique(gone.begin(), gone.end()), gone.end());
        for (unsigned f : gone) {
            if (f >= builtFaces || m_buildCorners[3 * static_cast<std::size_t>(f)] == leftOut ||
                !m_faces[f].isRemoved()) {
                return false;
            }
            for (std::size_t k = 0; k < 3; ++k) {
                corners[3 * static_cast<std::size_t>(f) + k] = leftOut;
            }
            m_faces[f].m_adjFaces.clear();
        }
    } else {
        resizeWithRoom(corners, 3 * faceCount);
        const std::size_t runs = workersFor(faceCount);
        std::vector<std::vector<unsigned>> goneIn(runs), addedIn(runs), passingIn(runs);
        std::atomic<bool> otherwise{false};
        forEachRun(faceCount, [&](std::size_t run, std::size_t first, std::size_t last) {
            for (std::size_t i = first; i < last && !otherwise.load(std::memory_order_relaxed); ++i) {
                Face& face = m_faces[i];
                uint32_t* out = &corners[3 * i];
                const bool built = i < builtFaces;
                const bool wasLive = built && m_buildCorners[3 * i] != leftOut;
                if (face.isRemoved()) {
                    out[0] = out[1] = out[2] = leftOut;
                    face.m_adjFaces.clear();
                    if (wasLive) {
                        goneIn[run].push_back(static_cast<unsigned>(i));
                    } else if (!built) {
                        passingIn[run].push_back(static_cast<unsigned>(i));
                    }
                    continue;
                }
                for (int k = 0; k < 3; ++k) {
                    const uint32_t c = static_cast<uint32_t>(face.m_corners[k]);
                    if (c >= leftOut) {
                        otherwise = true;
                    }
                    out[k] = c;
                }
                if (built) {
                    if (!wasLive || out[0] != m_buildCorners[3 * i] || out[1] != m_buildCorners[3 * i + 1] ||
                        out[2] != m_buildCorners[3 * i + 2]) {
                        otherwise = true;
                    }
                } else if (out[0] == out[1] || out[1] == out[2] || out[0] == out[2]) {
                    otherwise = true;
                } else {
                    addedIn[run].push_back(static_cast<unsigned>(i));
                }
                // Written only where it differs: a pass that writes nothing
                // else leaves the records' memory clean.
                if (face.m_id != static_cast<int>(i)) {
                    face.m_id = static_cast<int>(i);
                }
            }
        });
        if (otherwise) {
            return false;
        }
        for (std::size_t r = 0; r < runs; ++r) {
            gone.insert(gone.end(), goneIn[r].begin(), goneIn[r].end());
            added.insert(added.end(), addedIn[r].begin(), addedIn[r].end());
            passing.insert(passing.end(), passingIn[r].begin(), passingIn[r].end());
        }
    }

    // The built edges at the corners of those faces, by their ends.
    auto keyOf = [](uint32_t a, uint32_t b) {
        return a < b ? (static_cast<uint64_t>(a) << 32 | b) : (static_cast<uint64_t>(b) << 32 | a);
    };
    std::vector<unsigned char>& atCorner = m_updateCorner;
    atCorner.assign(vertexCount, 0);
    auto cornersOf = [&](unsigned f, uint32_t (&c)[3]) {
        const uint32_t* from = f < builtFaces && m_buildCorners[3 * f] != leftOut ? &m_buildCorners[3 * f]
                                                                                  : &corners[3 * f];
        c[0] = from[0];
        c[1] = from[1];
        c[2] = from[2];
    };
    std::vector<unsigned> changedVertices;
    auto noteCorners = [&](unsigned f, bool current) {
        uint32_t c[3];
        if (current) {
            const Face& face = m_faces[f];
            for (int k = 0; k < 3; ++k) {
                c[k] = static_cast<uint32_t>(face.m_corners[k]);
            }
        } else {
            cornersOf(f, c);
        }
        for (uint32_t v : c) {
            if (v < vertexCount && !atCorner[v]) {
                atCorner[v] = 1;
                changedVertices.push_back(v);
            }
        }
    };
    for (unsigned f : gone) {
        noteCorners(f, false);
    }
    for (unsigned f : added) {
        noteCorners(f, false);
    }
    for (unsigned f : passing) {
        noteCorners(f, true);
    }
    std::sort(changedVertices.begin(), changedVertices.end());
    if (m_edgesChangedAt.size() != vertexCount) {
        m_allEdgesChanged = true;
    } else {
        for (unsigned v : changedVertices) {
            m_edgesChangedAt[v] = 1;
        }
    }
    std::vector<std::pair<uint64_t, unsigned>> builtAt;
    // Every built edge is a side of a face live at the build, which the
    // build's rings list at both its ends: the sides of the corners' built
    // faces name them all, without a pass over every built edge. A side
    // whose edge does not join the corners it joins as built leaves the
    // lookup to that pass.
    bool fromRings = m_buildRings.first.size() == vertexCount + 1;
    for (std::size_t i = 0; i < changedVertices.size() && fromRings; ++i) {
        const uint32_t v = static_cast<uint32_t>(changedVertices[i]);
        for (const uint32_t* f = m_buildRings.begin(v); f != m_buildRings.end(v) && fromRings; ++f) {
            const uint32_t* c = *f < builtFaces ? &m_buildCorners[3 * static_cast<std::size_t>(*f)] : nullptr;
            if (c == nullptr || c[0] == leftOut) {
                fromRings = false;
                break;
            }
            for (int k = 0; k < 3; ++k) {
                const uint32_t a = c[k];
                const uint32_t b = c[(k + 1) % 3];
                if (a != v && b != v) {
                    continue;
                }
                const unsigned e = static_cast<unsigned>(m_faces[*f].m_sides[k]);
                if (e >= builtEdges || keyOf(m_buildEdgeEnds[2 * static_cast<std::size_t>(e)],
                                             m_buildEdgeEnds[2 * static_cast<std::size_t>(e) + 1]) != keyOf(a, b)) {
                    fromRings = false;
                    break;
                }
                builtAt.emplace_back(keyOf(a, b), e);
            }
        }
    }
    if (!fromRings) {
        builtAt.clear();
        for (std::size_t e = 0; e < builtEdges; ++e) {
            const uint32_t a = m_buildEdgeEnds[2 * e];
            const uint32_t b = m_buildEdgeEnds[2 * e + 1];
            if (atCorner[a] || atCorner[b]) {
                builtAt.emplace_back(keyOf(a, b), static_cast<unsigned>(e));
            }
        }
    }
    std::sort(builtAt.begin(), builtAt.end());
    builtAt.erase(std::unique(builtAt.begin(), builtAt.end()), builtAt.end());
    auto builtEdge = [&](uint32_t a, uint32_t b) {
        const uint64_t key = keyOf(a, b);
        const auto at = std::lower_bound(builtAt.begin(), builtAt.end(), std::make_pair(key, 0u));
        return at != builtAt.end() && at->first == key ? at->second : NOT_FOUND;
    };

    // The built edges the removals and additions change: their faces as a
    // build would list them now (in side order: the built faces still in
    // use, then the added ones). An edge none of whose faces is left, and
    // a side of an added face no built edge still has, is a new edge.
    struct Changed {
        std::vector<unsigned> faces;
        bool lostFaces = false;
    };
    std::vector<std::pair<unsigned, Changed>> changedEdges;  // by built id
    std::vector<unsigned>& changedAt = m_updateChangedAt;
    changedAt.assign(builtEdges, NOT_FOUND);
    auto changedEdge = [&](unsigned e) -> Changed& {
        if (changedAt[e] == NOT_FOUND) {
            changedAt[e] = static_cast<unsigned>(changedEdges.size());
            Changed c;
            for (uint32_t i = m_builtEdgeFirst[e]; i < m_builtEdgeFirst[e + 1]; ++i) {
                const unsigned f = m_builtEdgeFaces[i];
                if (!m_faces[f].isRemoved()) {
                    c.faces.push_back(f);
                } else {
                    c.lostFaces = true;
                }
            }
            changedEdges.emplace_back(e, std::move(c));
        }
        return changedEdges[changedAt[e]].second;
    };
    for (unsigned f : gone) {
        uint32_t c[3];
        cornersOf(f, c);
        for (int k = 0; k < 3; ++k) {
            const unsigned e = builtEdge(c[k], c[(k + 1) % 3]);
            if (e == NOT_FOUND) {
                return false;
            }
            changedEdge(e);
        }
    }
    // New edges, in the order the added faces' sides first name them.
    std::unordered_map<uint64_t, unsigned> newKeys;  // key, new edge
    std::vector<std::vector<unsigned>> newFaces;
    std::vector<std::array<uint32_t, 2>> newEnds;
    std::vector<uint32_t> newFirstSide;
    // Per added face and side: a built edge (its built id) or a new one
    // (its number among the new ones, marked).
    constexpr unsigned kNewEdge = 0x80000000u;
    std::vector<unsigned> addedSides(3 * added.size());
    for (std::size_t j = 0; j < added.size(); ++j) {
        const unsigned f = added[j];
        uint32_t c[3];
        cornersOf(f, c);
        for (int k = 0; k < 3; ++k) {
            const uint32_t a = c[k];
            const uint32_t b = c[(k + 1) % 3];
            const unsigned e = builtEdge(a, b);
            if (e != NOT_FOUND) {
                Changed& ch = changedEdge(e);
                if (!ch.faces.empty() || !ch.lostFaces) {
                    if (ch.faces.empty() || ch.faces.back() != f) {
                        ch.faces.push_back(f);
                    }
                    addedSides[3 * j + static_cast<std::size_t>(k)] = e;
                    continue;
                }
            }
            const auto known = newKeys.emplace(keyOf(a, b), static_cast<unsigned>(newFaces.size()));
            const unsigned n = known.first->second;
            if (known.second) {
                newFaces.emplace_back();
                newEnds.push_back({std::min(a, b), std::max(a, b)});
                newFirstSide.push_back(3 * f + static_cast<uint32_t>(k));
            }
            if (newFaces[n].empty() || newFaces[n].back() != f) {
                newFaces[n].push_back(f);
            }
            addedSides[3 * j + static_cast<std::size_t>(k)] = kNewEdge | n;
        }
    }

    // Edge ids rank the edges by the first side naming them (3 * face + k).
    // A built edge keeps its first side unless it lost its first face; the
    // built ids stand in the built first sides' order, so an edge whose
    // first side moved goes in before the first built edge whose built
    // first side comes after its new one. The new edges come last.
    auto sideOf = [&](unsigned f, uint32_t a, uint32_t b) -> uint64_t {
        uint32_t c[3];
        cornersOf(f, c);
        int k = 0;
        while (k < 2 && keyOf(c[k], c[(k + 1) % 3]) != keyOf(a, b)) {
            ++k;
        }
        return 3 * static_cast<uint64_t>(f) + static_cast<uint64_t>(k);
    };
    const std::vector<uint32_t>& builtFirstSide = m_builtFirstSide;
    // Moved: (built id it goes before, new first side, built id).
    std::vector<std::array<uint64_t, 3>> moved;
    std::vector<unsigned char>& dropped = m_updateDropped;  // gone or moved
    dropped.assign(builtEdges, 0);
    for (const auto& entry : changedEdges) {
        const unsigned e = entry.first;
        const Changed& ch = entry.second;
        if (ch.faces.empty()) {
            dropped[e] = 1;
            continue;
        }
        const unsigned firstFace = m_builtEdgeFaces[m_builtEdgeFirst[e]];
        if (ch.faces.front() == firstFace) {
            continue;  // keeps its place
        }
        dropped[e] = 1;
        const uint64_t side = sideOf(ch.faces.front(), m_buildEdgeEnds[2 * e], m_buildEdgeEnds[2 * e + 1]);
        moved.push_back({0, side, e});
    }
    // Each goes before the first built edge whose built first side comes
    // later: one walk over the built first sides, the moved edges taken by
    // their new first side.
    std::sort(moved.begin(), moved.end(),
              [](const std::array<uint64_t, 3>& a, const std::array<uint64_t, 3>& b) { return a[1] < b[1]; });
    {
        std::size_t at = 0;
        for (auto& m : moved) {
            while (at < builtEdges && builtFirstSide[at] < m[1]) {
                ++at;
            }
            m[0] = at;
        }
    }
    std::vector<unsigned>& newId = m_updateIds;
    resizeWithRoom(newId, builtEdges);
    std::vector<unsigned>& source = m_updateSources;  // per new id: built id, or kNewEdge | new number
    std::vector<uint32_t>& firstSide = m_nextFirstSide;
    // In built id order, every built edge is preceded by the moved edges
    // that go before it and, when kept, takes the next id; slot builtEdges
    // takes the moved edges that go after all. Each block of slots counts
    // the ids it gives, then gives them from the sum of the counts before.
    const std::size_t slots = builtEdges + 1;
    std::vector<std::size_t> blockIds(blocksOf(slots) + 1, 0);
    auto movedFrom = [&moved](std::size_t slot) {
        return static_cast<std::size_t>(
            std::lower_bound(moved.begin(), moved.end(), slot,
                             [](const std::array<uint64_t, 3>& m, std::size_t at) { return m[0] < at; }) -
            moved.begin());
    };
    forEachBlock(slots, [&](std::size_t b, std::size_t begin, std::size_t end) {
        std::size_t ids = movedFrom(end) - movedFrom(begin);
        for (std::size_t e = begin; e < end && e < builtEdges; ++e) {
            if (dropped[e] != 0) {
                newId[e] = NOT_FOUND;  // a moved edge gets its id where it goes in
            } else {
                ++ids;
            }
        }
        blockIds[b + 1] = ids;
    });
    for (std::size_t b = 0; b + 1 < blockIds.size(); ++b) {
        blockIds[b + 1] += blockIds[b];
    }
    const std::size_t keptEdges = blockIds.back();
    resizeWithRoom(source, keptEdges + newFaces.size());
    resizeWithRoom(firstSide, keptEdges + newFaces.size());
    forEachBlock(slots, [&](std::size_t b, std::size_t begin, std::size_t end) {
        std::size_t id = blockIds[b];
        std::size_t next = movedFrom(begin);
        for (std::size_t e = begin; e < end; ++e) {
            for (; next < moved.size() && moved[next][0] == e; ++next, ++id) {
                newId[moved[next][2]] = static_cast<unsigned>(id);
                source[id] = static_cast<unsigned>(moved[next][2]);
                firstSide[id] = static_cast<uint32_t>(moved[next][1]);
            }
            if (e < builtEdges && dropped[e] == 0) {
                newId[e] = static_cast<unsigned>(id);
                source[id] = static_cast<unsigned>(e);
                firstSide[id] = builtFirstSide[e];
                ++id;
            }
        }
    });
    for (std::size_t n = 0; n < newFaces.size(); ++n) {
        source[keptEdges + n] = kNewEdge | static_cast<unsigned>(n);
        firstSide[keptEdges + n] = newFirstSide[n];
    }
    const std::size_t edgeCount = source.size();
    // With no built edge dropped or moved, every built edge keeps its id:
    // only the records of the edges whose faces changed and of the new ones
    // are written, and no face or vertex away from the changes has a side
    // or an edge to rename (nor a record to read). A face added and removed
    // again may still be listed by built edges none of whose faces changed:
    // then every record is compared.
    const bool sameIds = moved.empty() && keptEdges == builtEdges && passing.empty();

    // The edges' faces and ends by new id, and the edge records from them.
    auto facesOf = [&](unsigned src, const unsigned*& begin, const unsigned*& end) {
        if (src & kNewEdge) {
            const std::vector<unsigned>& list = newFaces[src & ~kNewEdge];
            begin = list.data();
            end = list.data() + list.size();
        } else if (changedAt[src] != NOT_FOUND) {
            const std::vector<unsigned>& list = changedEdges[changedAt[src]].second.faces;
            begin = list.data();
            end = list.data() + list.size();
        } else {
            begin = m_builtEdgeFaces.data() + m_builtEdgeFirst[src];
            end = m_builtEdgeFaces.data() + m_builtEdgeFirst[src + 1];
        }
    };
    std::vector<uint32_t>& first = m_nextEdgeFirst;
    resizeWithRoom(first, edgeCount + 1);
    first[0] = 0;
    // The counts on the workers, summed in order after.
    forEachRange(edgeCount, [&](std::size_t from, std::size_t to) {
        for (std::size_t id = from; id < to; ++id) {
            const unsigned* b = nullptr;
            const unsigned* e = nullptr;
            facesOf(source[id], b, e);
            first[id + 1] = static_cast<uint32_t>(e - b);
        }
    });
    for (std::size_t id = 0; id < edgeCount; ++id) {
        first[id + 1] += first[id];
    }
    std::vector<uint32_t>& edgeFaces = m_nextEdgeFaces;
    resizeWithRoom(edgeFaces, first[edgeCount]);
    std::vector<uint32_t>& ends = m_nextEdgeEnds;
    resizeWithRoom(ends, 2 * edgeCount);
    m_edges.resize(edgeCount, Edge(&m_positions, 0, 0));
    forEachRange(edgeCount, [&](std::size_t from, std::size_t to) {
        for (std::size_t id = from; id < to; ++id) {
            const unsigned src = source[id];
            const unsigned* b = nullptr;
            const unsigned* e = nullptr;
            facesOf(src, b, e);
            std::copy(b, e, edgeFaces.begin() + first[id]);
            uint32_t lo;
            uint32_t hi;
            if (src & kNewEdge) {
                lo = newEnds[src & ~kNewEdge][0];
                hi = newEnds[src & ~kNewEdge][1];
            } else {
                lo = m_buildEdgeEnds[2 * src];
                hi = m_buildEdgeEnds[2 * src + 1];
            }
            ends[2 * id] = lo;
            ends[2 * id + 1] = hi;
            if (sameIds && id < builtEdges && changedAt[id] == NOT_FOUND) {
                continue;
            }
            // Most records already hold what they are given here (every edge
            // before the first one whose id moves, and the edges the changes
            // left alone): written only where they differ, a pass that
            // writes nothing else leaves their memory clean.
            Edge& edge = m_edges[id];
            if (edge.m_id == static_cast<int>(id) && edge.m_flags == 0 && edge.m_v1 == static_cast<int>(lo) &&
                edge.m_v2 == static_cast<int>(hi) && edge.m_positions == &m_positions &&
                edge.m_adjFaces.size() == static_cast<std::size_t>(e - b) &&
                std::equal(b, e, edge.m_adjFaces.begin())) {
                continue;
            }
            edge.m_id = static_cast<int>(id);
            edge.m_flags = 0;
            edge.m_v1 = static_cast<int>(lo);
            edge.m_v2 = static_cast<int>(hi);
            edge.m_positions = &m_positions;
            edge.m_adjFaces.clear();
            edge.m_adjFaces.reserve(static_cast<std::size_t>(e - b));
            for (const unsigned* f = b; f != e; ++f) {
                edge.m_adjFaces.push_back(*f);
            }
        }
    });

    // Faces: the built ones in use rename their sides; the added ones take
    // theirs; every face on an edge whose faces changed lists its
    // neighbours again.
    std::atomic<bool> unknownSide{false};
    forEachRange(sameIds ? 0 : builtFaces, [&](std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i) {
            Face& face = m_faces[i];
            if (face.isRemoved()) {
                continue;
            }
            for (int& side : face.m_sides) {
                const unsigned was = static_cast<unsigned>(side);
                const unsigned now = was < builtEdges ? newId[was] : NOT_FOUND;
                if (now == NOT_FOUND) {
                    unknownSide = true;
                    break;
                }
                if (now != was) {
                    side = static_cast<int>(now);  // written only where it differs, as the edges
                }
            }
        }
    });
    if (unknownSide) {
        return false;
    }
    for (std::size_t j = 0; j < added.size(); ++j) {
        Face& face = m_faces[added[j]];
        for (std::size_t k = 0; k < 3; ++k) {
            const unsigned s = addedSides[3 * j + k];
            face.m_sides[k] = static_cast<int>((s & kNewEdge) ? keptEdges + (s & ~kNewEdge) : newId[s]);
        }
    }
    std::vector<unsigned> relisted(added.begin(), added.end());
    for (const auto& entry : changedEdges) {
        relisted.insert(relisted.end(), entry.second.faces.begin(), entry.second.faces.end());
    }
    // A face added and removed again may have been linked to its
    // neighbours meanwhile.
    for (unsigned f : passing) {
        const Face& face = m_faces[f];
        for (int k = 0; k < 3; ++k) {
            const uint32_t a = static_cast<uint32_t>(face.m_corners[k]);
            const uint32_t b = static_cast<uint32_t>(face.m_corners[(k + 1) % 3]);
            if (a >= vertexCount || b >= vertexCount) {
                continue;
            }
            const unsigned e = builtEdge(a, b);
            if (e != NOT_FOUND && newId[e] != NOT_FOUND) {
                const Edge& edge = m_edges[newId[e]];
                relisted.insert(relisted.end(), edge.m_adjFaces.begin(), edge.m_adjFaces.end());
            }
        }
    }
    std::sort(relisted.begin(), relisted.end());
    relisted.erase(std::unique(relisted.begin(), relisted.end()), relisted.end());
    for (unsigned f : relisted) {
        m_faces[f].m_adjFaces.clear();
        listFaceNeighbours(f);
    }

    // Vertices: the corners of the faces removed or added list their faces
    // and edges again; the others rename their edges.
    // The vertices' faces as a build lists them (each live face once, in
    // face order): the built lists, where a corner of a face removed or
    // added loses the faces removed and gains the added ones, which come
    // after every built face.
    const bvmesh::VertexRings& built = m_buildRings;
    if (built.first.size() != vertexCount + 1) {
        return false;
    }
    std::vector<std::pair<uint32_t, unsigned>> addedAt;  // vertex, added face
    for (unsigned f : added) {
        for (std::size_t k = 0; k < 3; ++k) {
            addedAt.emplace_back(corners[3 * static_cast<std::size_t>(f) + k], f);
        }
    }
    std::sort(addedAt.begin(), addedAt.end());
    bvmesh::VertexRings& rings = m_nextRings;
    resizeWithRoom(rings.first, vertexCount + 1);
    rings.first[0] = 0;
    std::vector<uint32_t> changedRings;  // the corners' new lists, one after another
    std::vector<uint32_t> changedSizes(changedVertices.size());
    {
        std::size_t nextAdded = 0;
        for (std::size_t i = 0; i < changedVertices.size(); ++i) {
            const uint32_t vertexId = static_cast<uint32_t>(changedVertices[i]);
            std::size_t n = 0;
            for (const uint32_t* f = built.begin(vertexId); f != built.end(vertexId); ++f) {
                if (!m_faces[*f].isRemoved()) {
                    changedRings.push_back(*f);
                    ++n;
                }
            }
            for (; nextAdded < addedAt.size() && addedAt[nextAdded].first == vertexId; ++nextAdded) {
                changedRings.push_back(addedAt[nextAdded].second);
                ++n;
            }
            changedSizes[i] = static_cast<uint32_t>(n);
        }
    }
    // The other vertices keep their built sizes: set on the workers, then
    // summed in order.
    forEachRange(vertexCount, [&](std::size_t from, std::size_t to) {
        for (std::size_t v = from; v < to; ++v) {
            if (!atCorner[v]) {
                rings.first[v + 1] = static_cast<uint32_t>(built.size(static_cast<uint32_t>(v)));
            }
        }
    });
    for (std::size_t i = 0; i < changedVertices.size(); ++i) {
        rings.first[static_cast<std::size_t>(changedVertices[i]) + 1] = changedSizes[i];
    }
    for (std::size_t v = 0; v < vertexCount; ++v) {
        rings.first[v + 1] += rings.first[v];
    }
    resizeWithRoom(rings.faces, rings.first[vertexCount]);
    {
        std::size_t at = 0;
        for (std::size_t i = 0; i < changedVertices.size(); ++i) {
            const std::size_t v = changedVertices[i];
            const std::size_t n = changedSizes[i];
            std::copy(changedRings.begin() + static_cast<std::ptrdiff_t>(at),
                      changedRings.begin() + static_cast<std::ptrdiff_t>(at + n),
                      rings.faces.begin() + rings.first[v]);
            at += n;
        }
    }
    // The other vertices' lists are the built ones, copied in runs.
    copyUnmarkedLists(vertexCount, atCorner, built.first, built.faces, rings.first, rings.faces);
    std::atomic<bool> unknownEdge{false};
    forEachRange(vertexCount, [&](std::size_t from, std::size_t to) {
        std::vector<unsigned> edges;
        for (std::size_t v = from; v < to; ++v) {
            if (sameIds && !atCorner[v]) {
                continue;
            }
            Vertex& vertex = m_vertices[v];
            vertex.m_id = static_cast<int>(v);
            if (!atCorner[v]) {
                for (unsigned& e : vertex.m_adjEdges) {
                    const unsigned now = e < builtEdges ? newId[e] : NOT_FOUND;
                    if (now == NOT_FOUND) {
                        unknownEdge = true;
                        break;
                    }
                    e = now;
                }
                continue;
            }
            const uint32_t vertexId = static_cast<uint32_t>(v);
            vertex.m_adjFaces.clear();
            edges.clear();
            for (const uint32_t* f = rings.begin(vertexId); f != rings.end(vertexId); ++f) {
                vertex.m_adjFaces.push_back(*f);
                const Face& face = m_faces[*f];
                for (int k = 0; k < 3; ++k) {
                    if (face.m_corners[k] == static_cast<int>(v) || face.m_corners[(k + 1) % 3] == static_cast<int>(v)) {
                        edges.push_back(static_cast<unsigned>(face.m_sides[k]));
                    }
                }
            }
            std::sort(edges.begin(), edges.end());
            edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
            vertex.m_adjEdges.clear();
            for (unsigned e : edges) {
                vertex.m_adjEdges.push_back(e);
            }
        }
    });
    if (unknownEdge) {
        return false;
    }

    std::swap(m_buildRings, m_nextRings);
    m_buildCorners.swap(m_nextCorners);
    m_buildEdgeEnds.swap(m_nextEdgeEnds);
    m_builtEdgeFirst.swap(m_nextEdgeFirst);
    m_builtEdgeFaces.swap(m_nextEdgeFaces);
    m_builtFirstSide.swap(m_nextFirstSide);
    m_builtFaces = faceCount;
    m_buildSideless = false;
    m_pairingStale = true;
    m_edgeFacesAsBuilt = true;
    return true;
}

bool RepairMesh::changedVertexEdges(std::vector<unsigned char>& changed)
{
    const bool few = !m_allEdgesChanged && m_edgesChangedAt.size() == m_vertices.size();
    changed.swap(m_edgesChangedAt);
    m_edgesChangedAt.assign(m_vertices.size(), 0);
    m_allEdgesChanged = false;
    return few;
}

const bvmesh::MeshEdges& RepairMesh::builtPairing()
{
    // An update leaves the pairing to whoever needs it: the mesh's
    // neighbour table, filled beside the checks.
    if (m_pairingStale) {
        bvmesh::pairEdges(m_buildCorners, m_vertices.size(), m_buildPairing, m_pairScratch);
        m_pairingStale = false;
    }
    return m_buildPairing;
}

const std::vector<uint32_t>& RepairMesh::liveCorners()
{
    const std::size_t vertexCount = m_vertices.size();
    const uint32_t missing = static_cast<uint32_t>(vertexCount);
    std::vector<uint32_t>& corners = m_buildCorners;
    corners.resize(3 * m_faces.size());
    forEachRange(m_faces.size(), [&](std::size_t first, std::size_t last) {
        for (std::size_t i = first; i < last; ++i) {
            Face& face = m_faces[i];
            uint32_t* out = &corners[3 * i];
            if (face.isRemoved()) {
                out[0] = out[1] = out[2] = missing;
                continue;
            }
            if (face.m_id != static_cast<int>(i)) {
                face.m_id = static_cast<int>(i);  // as in updateTopology: written only where it differs
            }
            for (int k = 0; k < 3; ++k) {
                if (static_cast<std::size_t>(static_cast<unsigned>(face.m_corners[k])) >= vertexCount) {
                    throw std::out_of_range("createTopology: corner beyond the vertex list");
                }
                out[k] = static_cast<uint32_t>(face.m_corners[k]);
            }
        }
    });
    return corners;
}

void RepairMesh::createFaceVertexTopology(const std::vector<uint32_t>& corners)
{
    // The mesh core lists each vertex's faces, each once and in face order
    // (a face with two equal corners once), however many crowd onto it.
    bvmesh::vertexRings(corners, m_vertices.size(), m_buildRings, m_buildScratch);
    const bvmesh::VertexRings& rings = m_buildRings;
    forEachRange(m_vertices.size(), [&](std::size_t first, std::size_t last) {
        for (std::size_t v = first; v < last; ++v) {
            Vertex::IdList& list = m_vertices[v].m_adjFaces;
            const uint32_t vertex = static_cast<uint32_t>(v);
            list.reserve(rings.size(vertex));
            for (const uint32_t* f = rings.begin(vertex); f != rings.end(vertex); ++f) {
                list.push_back(*f);
            }
        }
    });
}

bool RepairMesh::takeWeldPairing(const std::vector<uint32_t>& corners, std::vector<uint32_t>& changed) const
{
    // The pairing is a function of each side's two ends alone: a face whose
    // every side leaves the vertex the weld's side left, and had an edge
    // there, is paired as the weld paired it. The others are listed.
    const bvmesh::MeshEdges& weld = m_weldPairing;
    changed.clear();
    if (weld.edgeOf.size() != corners.size() || corners.empty()) {
        return false;
    }
    const std::size_t faceCount = corners.size() / 3;
    // At most this many changed faces are cheaper to pair again one by one
    // (their uses sorted by comparison) than all faces afresh (by counting):
    // measured on the shared scans, where a fifth of the faces changed
    // takes twice as long.
    const std::size_t most = faceCount / 32;
    std::vector<std::vector<uint32_t>> perRun(workersFor(faceCount));
    std::atomic<bool> tooMany{false};
    forEachRun(faceCount, [&](std::size_t run, std::size_t first, std::size_t last) {
        std::vector<uint32_t>& list = perRun[run];
        for (std::size_t f = first; f < last && !tooMany.load(std::memory_order_relaxed); ++f) {
            for (std::size_t h = 3 * f; h < 3 * f + 3; ++h) {
                if (weld.edgeOf[h] == bvmesh::MeshEdges::none || weld.from(static_cast<uint32_t>(h)) != corners[h]) {
                    list.push_back(static_cast<uint32_t>(f));
                    if (list.size() > most) {
                        tooMany = true;
                    }
                    break;
                }
            }
        }
    });
    if (tooMany) {
        return false;
    }
    for (const std::vector<uint32_t>& list : perRun) {
        changed.insert(changed.end(), list.begin(), list.end());
    }
    return changed.size() <= most;
}

void RepairMesh::createFaceEdgeTopology(const std::vector<uint32_t>& indices)
{
    // The mesh core pairs the sides (side s = 3 * face + k runs from corner
    // k to corner k + 1; removed faces take part in nothing). An edge's id
    // here is its rank in the order in which the sides first name the
    // edges, and its faces are listed in side order.
    const std::size_t vertexCount = m_vertices.size();
    const std::size_t faceCount = indices.size() / 3;
    const std::size_t sideCount = indices.size();
    // The pairing's lists are held between builds, and filled again.
    if (takeWeldPairing(indices, m_pairScratch)) {
        if (!m_pairScratch.empty()) {
            bvmesh::pairEdgesAgain(indices, vertexCount, m_pairScratch, m_weldPairing);
        }
        std::swap(m_buildPairing, m_weldPairing);
    } else {
        bvmesh::pairEdges(indices, vertexCount, m_buildPairing, m_buildScratch);
    }
    m_weldPairing = bvmesh::MeshEdges();
    const bvmesh::MeshEdges& paired = m_buildPairing;
    // The edge records are made on a spare thread while this one ranks the
    // edges and names the faces' sides: on a first build they are megabytes
    // of fresh memory, whose first touch costs about as much as both. There
    // is one edge per edge of the pairing (each has a first side); the pass
    // below writes every field of every record.
    const std::size_t pairedEdges = paired.edgeCount();
    auto makeRecords = [this](std::size_t count) {
        // The records of the last build are reused: their face lists keep
        // their storage.
        m_edges.swap(m_spareEdges);
        // The fills add edges as they add faces; room for a few percent
        // more, as for the faces, spares the list a move of every record
        // when it outgrows its storage. A list that still has room for a
        // share of that (the records of the last build, a few edges fewer)
        // is taken as it is.
        if (m_edges.capacity() < count + count / 64 + 32) {
            m_edges.reserve(count + count / 32 + 64);
        }
        m_edges.resize(count, Edge(&m_positions, 0, 0));
        m_buildEdgeEnds.resize(2 * count);
    };
    std::future<void> records = startBeside([&makeRecords, pairedEdges] { makeRecords(pairedEdges); });
    const bool recordsBeside = records.valid();
    AwaitBeside awaitRecords{records};
    // Edge ids in side order: an edge's first half-edge is the first side
    // that names it.
    std::vector<unsigned>& idOf = m_buildEdgeIds;
    idOf.assign(paired.edgeCount(), NOT_FOUND);
    m_builtFirstSide.resize(paired.edgeCount());
    unsigned edgeCount = 0;
    for (std::size_t side = 0; side < sideCount; ++side) {
        const uint32_t e = paired.edgeOf[side];
        if (e != bvmesh::MeshEdges::none && *paired.begin(e) == side) {
            m_builtFirstSide[edgeCount] = static_cast<uint32_t>(side);
            idOf[e] = edgeCount++;
        }
    }
    std::atomic<bool> sideless{false};
    forEachRange(faceCount, [&](std::size_t first, std::size_t last) {
        for (std::size_t i = first; i < last; ++i) {
            if (m_faces[i].isRemoved()) {
                continue;
            }
            for (std::size_t k = 0; k < 3; ++k) {
                const uint32_t e = paired.edgeOf[3 * i + k];
                const int side = e == bvmesh::MeshEdges::none ? -1 : static_cast<int>(idOf[e]);
                m_faces[i].m_sides[k] = side;
                if (side < 0) {
                    sideless = true;
                }
            }
        }
    });
    m_buildSideless = sideless;
    if (recordsBeside) {
        finishBeside(records);
        if (edgeCount != pairedEdges) {
            m_edges.resize(edgeCount, Edge(&m_positions, 0, 0));
            m_buildEdgeEnds.resize(2 * static_cast<std::size_t>(edgeCount));
        }
    } else {
        makeRecords(edgeCount);
    }
    forEachRange(paired.edgeCount(), [&](std::size_t first, std::size_t last) {
        for (std::size_t e = first; e < last; ++e) {
            const uint32_t id = idOf[e];
            Edge& edge = m_edges[id];
            edge.m_id = static_cast<int>(id);
            edge.m_flags = 0;
            edge.m_v1 = static_cast<int>(paired.ends[2 * e]);
            edge.m_v2 = static_cast<int>(paired.ends[2 * e + 1]);
            m_buildEdgeEnds[2 * static_cast<std::size_t>(id)] = paired.ends[2 * e];
            m_buildEdgeEnds[2 * static_cast<std::size_t>(id) + 1] = paired.ends[2 * e + 1];
            edge.m_positions = &m_positions;
            edge.m_adjFaces.clear();
            // The half-edges stand in side order; a face names an edge once.
            for (const uint32_t* h = paired.begin(static_cast<uint32_t>(e)); h != paired.end(static_cast<uint32_t>(e));
                 ++h) {
                const unsigned face = *h / 3;
                if (edge.m_adjFaces.empty() || edge.m_adjFaces.back() != face) {
                    edge.m_adjFaces.push_back(face);
                }
            }
        }
    });
}

void RepairMesh::listFaceNeighbours(std::size_t i)
{
    Face& face = m_faces[i];
    for (int side : face.m_sides) {
        const SmallIdList<2>& onEdge = m_edges.at(static_cast<unsigned>(side)).m_adjFaces;
        if (onEdge.size() <= kMostListedAcrossEdge + 1) {
            for (unsigned other : onEdge) {
                if (static_cast<int>(other) != face.m_id) {
                    face.addAdjFace(other);
                }
            }
            continue;
        }
        // Across a crowded edge a face lists its two neighbours in the
        // edge's list only: every face there still has neighbours and they
        // still chain into one group, while the lists stay short (all pairs
        // would be quadratic).
        const auto at = std::lower_bound(onEdge.begin(), onEdge.end(), static_cast<unsigned>(i));
        if (at != onEdge.begin()) {
            face.addAdjFace(*(at - 1));
        }
        if (at != onEdge.end() && at + 1 != onEdge.end()) {
            face.addAdjFace(*(at + 1));
        }
    }
}

void RepairMesh::createFace2FaceTopology()
{
    m_builtValid = false;
    // Each face writes only its own list.
    forEachRange(m_faces.size(), [this](std::size_t first, std::size_t last) {
        for (std::size_t i = first; i < last; ++i) {
            if (!m_faces[i].isRemoved()) {
                listFaceNeighbours(i);
            }
        }
    });
}

template <typename FaceSides>
void RepairMesh::listEdgesAtVertices(const FaceSides& faceSides)
{
    // Each vertex writes only its own list.
    forEachRange(m_vertices.size(), [&](std::size_t first, std::size_t last) {
        for (std::size_t i = first; i < last; ++i) {
            Vertex& vertex = m_vertices[i];
            vertex.m_id = static_cast<int>(i);
            listVertexEdges(vertex, static_cast<int>(i), faceSides, m_edges.size());
        }
    });
}

void RepairMesh::createVertexToEdge()
{
    m_builtValid = false;
    listEdgesAtVertices(FaceRecordSides{m_faces});
}

void RepairMesh::listEdgesAtVerticesById()
{
    if (m_buildSideless) {
        throw std::out_of_range("createVertexToEdge: side without an edge");
    }
    // createVertexToEdge lists a vertex's edges in the order its faces, in
    // face order, name them by their sides. Every face naming an edge has
    // both its ends as corners, so the first to name it at either end is the
    // first side naming it at all, and the build ranks the edges by exactly
    // that side: the list is the vertex's edges by ascending id. Each run of
    // vertices takes its own from the edges' ends, in id order.
    const std::vector<uint32_t>& ends = m_buildEdgeEnds;
    const std::size_t edgeCount = ends.size() / 2;
    forEachRun(m_vertices.size(), [&](std::size_t, std::size_t first, std::size_t last) {
        for (std::size_t i = first; i < last; ++i) {
            m_vertices[i].m_id = static_cast<int>(i);
            m_vertices[i].m_adjEdges.clear();
        }
        for (std::size_t e = 0; e < edgeCount; ++e) {
            for (std::size_t k = 0; k < 2; ++k) {
                const std::size_t v = ends[2 * e + k];
                if (v >= first && v < last) {
                    m_vertices[v].m_adjEdges.push_back(static_cast<unsigned>(e));
                }
            }
        }
    });
}

unsigned RepairMesh::getCoAdjPntOfP1P2(unsigned p1, unsigned p2, unsigned& edge1, unsigned& edge2)
{
    const Vertex& v1 = m_vertices.at(p1);
    const Vertex& v2 = m_vertices.at(p2);
    for (unsigned e1 : v1.m_adjEdges) {
        const int q = m_edges.at(e1).otherVertex(static_cast<int>(p1));
        for (unsigned e2 : v2.m_adjEdges) {
            const int r = m_edges.at(e2).otherVertex(static_cast<int>(p2));
            if (q == r) {
                edge1 = e1;
                edge2 = e2;
                return static_cast<unsigned>(q);
            }
        }
    }
    return NOT_FOUND;
}

namespace {

template <typename Record>
void clearVisitFlags(std::vector<Record>& records)
{
    forEachRange(records.size(), [&records](std::size_t first, std::size_t last) {
        for (std::size_t i = first; i < last; ++i) {
            if (records[i].isVisited()) {
                records[i].setVisited(false);  // written only where set: most records stay clean
            }
        }
    });
}

}  // namespace

void RepairMesh::clearFaceVisitFlag() { clearVisitFlags(m_faces); }

void RepairMesh::clearEdgeVisitFlag() { clearVisitFlags(m_edges); }

void RepairMesh::clearVertexVisitFlag() { clearVisitFlags(m_vertices); }

void RepairMesh::deleteFace(unsigned faceId)
{
    Face& face = m_faces.at(faceId);
    m_edgeFacesAsBuilt = false;
    face.setRemoved(true);
    for (int k = 0; k < 3; ++k) {
        Vertex& corner = m_vertices.at(static_cast<unsigned>(face.m_corners[k]));
        eraseAll(corner.m_adjFaces, faceId);
        if (face.m_sides[k] < 0) {
            continue;  // never linked into the topology
        }
        const unsigned edgeId = static_cast<unsigned>(face.m_sides[k]);
        Edge& edge = m_edges.at(edgeId);
        eraseAll(edge.m_adjFaces, faceId);
        if (edge.m_adjFaces.empty()) {
            edge.setRemoved(true);
            // Both ends forget the edge, so a later face over the same two
            // vertices gets a fresh edge instead of the removed one.
            eraseAll(m_vertices.at(static_cast<unsigned>(edge.m_v1)).m_adjEdges, edgeId);
            eraseAll(m_vertices.at(static_cast<unsigned>(edge.m_v2)).m_adjEdges, edgeId);
        }
    }
    for (unsigned other : face.m_adjFaces) {
        eraseAll(m_faces.at(other).m_adjFaces, faceId);
    }
}

unsigned RepairMesh::getEdgeId(const Vertex::IdList& edgeIds, int a, int b)
{
    for (unsigned id : edgeIds) {
        if (m_edges.at(id).joins(a, b)) {
            return id;
        }
    }
    return NOT_FOUND;
}

void RepairMesh::addNewFace(Face& face, int faceId)
{
    const unsigned id = static_cast<unsigned>(faceId);
    m_edgeFacesAsBuilt = false;
    for (int corner : face.m_corners) {
        m_vertices.at(static_cast<unsigned>(corner));  // fail before anything is linked
    }
    // A face numbered past the list is new: no list holds it yet, so it is
    // appended without a search (at a vertex of a million faces a search
    // per side would cost a fill there the square of its faces). The edge
    // is looked up at the end with the fewer edges; both ends list it.
    const bool fresh = id >= m_faces.size();
    for (int k = 0; k < 3; ++k) {
        const int vk = face.m_corners[k];
        const int vn = face.m_corners[(k + 1) % 3];
        Vertex& start = m_vertices.at(static_cast<unsigned>(vk));
        Vertex& end = m_vertices.at(static_cast<unsigned>(vn));
        if (!fresh) {
            start.addAdjFace(id);
        } else if (k == 0 || (vk != face.m_corners[0] && (k < 2 || vk != face.m_corners[1]))) {
            start.m_adjFaces.push_back(id);
        }
        const unsigned found = getEdgeId(
            start.m_adjEdges.size() <= end.m_adjEdges.size() ? start.m_adjEdges : end.m_adjEdges, vk, vn);
        if (found != NOT_FOUND) {
            face.m_sides[k] = static_cast<int>(found);
            Edge& edge = m_edges[found];
            if (edge.m_adjFaces.size() == 1) {
                const unsigned neighbour = edge.m_adjFaces[0];
                m_faces.at(neighbour).addAdjFace(id);
                face.addAdjFace(neighbour);
            }
            // The edge lists the new face too, so edge face counts stay true
            // until the next rebuild.
            if (!fresh) {
                edge.addAdjFace(id);
            } else if (edge.m_adjFaces.empty() || edge.m_adjFaces.back() != id) {
                edge.m_adjFaces.push_back(id);
            }
        } else {
            const unsigned edgeId = static_cast<unsigned>(m_edges.size());
            Edge edge(&m_positions, vk, vn);
            edge.m_id = static_cast<int>(edgeId);
            edge.addAdjFace(id);
            m_edges.push_back(std::move(edge));
            end.addAdjEdge(edgeId);
            start.addAdjEdge(edgeId);
            face.m_sides[k] = static_cast<int>(edgeId);
        }
    }
    m_faces.push_back(face);
}

std::vector<std::bitset<8>>& RepairMesh::getfaceFlags()
{
    assert(m_mesh != nullptr);
    return m_mesh->faceFlags();
}

}  // namespace bvrepair
