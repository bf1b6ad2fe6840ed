/*
 * Finds the faces that belong to holes in a triangle mesh and one main hole direction.
 * MeshHole::findHoles() runs a temporary MeshHoleDetector and turns exceptions into false. The
 * detector checks the indices, builds the edge table and face normals, and collects sharp edges
 * per vertex; the link, axis, wall and border stages then work on those shared members, so their
 * order is fixed. The lookup helpers at the end serve these stages, and the strict ones throw to
 * end the run.
 */
#include "bvmesh/MeshHole.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <new>

#include "MeshHoleDetector.h"

namespace bvmesh {

MeshHole::MeshHole(const std::vector<Vector3>& vertices, const std::vector<uint32_t>& indices,
                   std::set<int>& holeFaces, Vector3& holeDir)
    : m_vertices(vertices),
      m_indices(indices),
      m_holeFaces(holeFaces),
      m_holeDir(holeDir),
      m_vertexCount(static_cast<int>(vertices.size())),
      m_faceCount(static_cast<int>(indices.size() / 3)) {}

MeshHole::~MeshHole() = default;

// No exception leaves this method: whatever the detector lets through is printed and reported as
// false, like a mesh it refuses.
bool MeshHole::findHoles() {
    // The detector's working state lives only as long as this run.
    try {
        MeshHoleDetector detector(m_vertices, m_indices, m_holeFaces, m_holeDir);
        return detector.findHoles();
    } catch (const std::exception& e) {
        std::printf("hole detection failed: %s\n", e.what());
    } catch (...) {
        std::printf("hole detection failed\n");
    }
    return false;
}

// ---------------------------------------------------------------------------

MeshHoleDetector::MeshHoleDetector(const std::vector<Vector3>& vertices, const std::vector<uint32_t>& indices,
                                   std::set<int>& holeFaces, Vector3& holeDir)
    : m_vertices(vertices),
      m_indices(indices),
      m_holeFaces(holeFaces),
      m_holeDir(holeDir),
      m_vertexCount(static_cast<int>(vertices.size())),
      m_faceCount(static_cast<int>(indices.size() / 3)) {}

// Returns false for bad indices, unpaired edges or a failed strict lookup. The caller's face set
// and direction are assigned here only at the end, after those exits.
bool MeshHoleDetector::findHoles() {
    // Every later stage reads positions through the indices unchecked.
    for (size_t i = 0; i < 3 * static_cast<size_t>(m_faceCount); ++i) {
        if (m_indices[i] >= static_cast<uint32_t>(m_vertexCount)) {
            std::printf("hole detection: face %d names vertex %u of %d\n", static_cast<int>(i / 3), m_indices[i],
                        m_vertexCount);
            return false;
        }
    }

    // Only key errors are caught round these first stages; another exception, such as a failed
    // allocation, goes on to MeshHole::findHoles(), since nothing usable exists yet.
    try {
        if (!calcLines())
            return false;
        calcFaceNormals();
        calcPtToLineMap();
        findLinks();
    } catch (const MeshHoleKeyError& e) {
        std::printf("hole detection: %s\n", e.what());
        return false;
    }

    // The key error handler must stand before the std::exception one, its base class, or
    // inconsistent orientation would count as a partial success.
    try {
        findAxises();
        findHoleFaces();
        processLinks();
        findBorders(m_linkHoleFaces);
        prepareMap();
        // When pinch points cannot be resolved, only the filling is skipped; the link faces found
        // so far are still used.
        if (remove2MoreDegreeV()) {
            findBorderLoop();
            fillHole_impl();
        }
    } catch (const MeshHoleKeyError& e) {
        // A mesh whose faces are not consistently oriented: no result at all.
        std::printf("hole detection: %s\n", e.what());
        return false;
    } catch (const std::exception&) {
        // Whatever the completed stages produced still counts.
    }

    // This default stands when neither the links nor the loops gave an axis.
    m_holeDir = Vector3::negativeUnitZ;
    const Vector3& a = m_linkAxisDir;
    const Vector3& b = m_loopAxisDir;
    const bool haveA = !isZero(a);
    const bool haveB = !isZero(b);
    const float faceShare = 0.2f * static_cast<float>(m_faceCount);
    const float loopFaces = static_cast<float>(m_loopHoleFaces.size());
    if (haveA && haveB) {
        // For unit vectors a dot product above 0.5 means less than 60 degrees apart, and the two
        // are averaged. Otherwise one wins: of 1000 faces, 250 loop faces exceed the share of 200
        // and the link axis is taken; with 150 loop and 100 link faces the loop axis is.
        const float d = a.dotProduct(b);
        Vector3 chosen;
        if (d > 0.5f)
            chosen = a + b;
        else if (loopFaces > faceShare || m_linkHoleFaces.size() > m_loopHoleFaces.size())
            chosen = a;
        else
            chosen = b;
        chosen.normalise();
        m_holeDir = chosen;
    } else if (haveA) {
        m_holeDir = a;
    } else if (haveB) {
        m_holeDir = b;
    }

    // Loop faces grow generously; a growth over a fifth of the part or more
    // spread beyond its holes and is not used.
    m_holeFaces = m_linkHoleFaces;
    if (faceShare > loopFaces)
        m_holeFaces.insert(m_loopHoleFaces.begin(), m_loopHoleFaces.end());
    // True means that the run was completed, not that a hole was found; the face set may be empty.
    return true;
}

// ---------------------------------------------------------------------------
// Sharp-edge lines

bool MeshHoleDetector::calcLines() {
    // The table must be built first: both the lines and the neighbour list below are read from it.
    m_edgeFaces.build(m_indices, m_faceCount, m_vertexCount);
    const MeshEdges& edges = m_edgeFaces.edges();
    // One line per face edge in the core's order of edges (by lower, then
    // higher vertex), the uses of an edge together. Every edge of a closed
    // surface is used by two faces (or another even number): the lines must
    // then match in pairs.
    m_lines.clear();
    m_lines.reserve(edges.halves.size());
    // An odd edge does not stop the loop, so lines and neighbours are filled in even when the
    // result is false.
    bool paired = true;
    for (uint32_t e = 0; e < edges.edgeCount(); ++e) {
        paired = paired && edges.uses(e) % 2 == 0;
        for (const uint32_t* h = edges.begin(e); h != edges.end(e); ++h) {
            Line line;
            // Half-edges are numbered three per face: number 7 is face 2, from its corner 1 to
            // corner 2.
            line.face = static_cast<int>(*h / 3);
            line.minV = static_cast<int>(edges.ends[2 * static_cast<size_t>(e)]);
            line.maxV = static_cast<int>(edges.ends[2 * static_cast<size_t>(e) + 1]);
            line.reversed = !edges.upward[*h];
            m_lines.push_back(line);
        }
    }

    m_faceNeighbours.assign(3 * static_cast<size_t>(m_faceCount), -1);
    for (uint32_t h = 0; h < 3 * static_cast<uint32_t>(m_faceCount); ++h)
        m_faceNeighbours[h] = m_edgeFaces.across(h);
    return paired;
}

// The edges are made unit length before the cross product, so its size depends on the angle
// between them and not on how small the triangle is. The normal's side follows the corner order by
// the right-hand rule.
Vector3 MeshHoleDetector::getFaceNormal(int face) const {
    const Vector3& p0 = pos(corner(face, 0));
    const Vector3& p1 = pos(corner(face, 1));
    const Vector3& p2 = pos(corner(face, 2));
    Vector3 e1 = p1 - p0;
    Vector3 e2 = p2 - p0;
    e1.normalise();
    e2.normalise();
    Vector3 n = e1.crossProduct(e2);
    n.normalise();
    return n;
}

// Must run before calcPtToLineMap(), which compares these normals.
void MeshHoleDetector::calcFaceNormals() {
    m_faceNormals.resize(static_cast<size_t>(m_faceCount));
    for (int i = 0; i < m_faceCount; ++i)
        m_faceNormals[static_cast<size_t>(i)] = getFaceNormal(i);
}

// Relies on calcLines() having returned true: lines i and i + 1 are then two uses of one edge, and
// the even number i stands for that edge. It appends without clearing, so it suits one run per
// detector.
void MeshHoleDetector::calcPtToLineMap() {
    const size_t n = m_lines.size();
    for (size_t i = 0; i + 1 < n; i += 2) {
        // A cube's edge gives 0 and is sharp; a 10 degree bend gives about 0.98 and is not. The
        // absolute value also leaves out faces folded almost flat onto each other.
        const float d = normal(m_lines[i].face).dotProduct(normal(m_lines[i + 1].face));
        // Faces meeting at roughly 26 to 154 degrees form a sharp edge.
        if (std::fabs(d) < 0.9) {
            m_ptLines[m_lines[i].minV].push_back(static_cast<int>(i));
            m_ptLines[m_lines[i].maxV].push_back(static_cast<int>(i));
        }
    }
    m_allPtLines = m_ptLines;
}

// ---------------------------------------------------------------------------
// Helpers shared by the stages

void MeshHoleEdgeTable::build(const std::vector<uint32_t>& indices, int faceCount, int vertexCount) {
    // Only whole triangles are copied, so stray trailing indices do not reach the pairing.
    const std::vector<uint32_t> faces(indices.begin(), indices.begin() + 3 * static_cast<size_t>(faceCount));
    m_edges = pairEdges(faces, static_cast<size_t>(vertexCount));
    // The core numbers its edges by their lower end, then their higher one.
    m_firstEdge.assign(static_cast<size_t>(vertexCount) + 1, 0);
    // Counts edges per lower vertex one slot ahead; the running sum then turns counts into start
    // positions. A single triangle 0, 1, 2 has edges 0-1, 0-2 and 1-2: the counts 0, 2, 1, 0
    // become 0, 2, 3, 3, so vertex 0 owns edges 0 and 1, and vertex 2 owns none.
    for (size_t e = 0; e < m_edges.edgeCount(); ++e)
        ++m_firstEdge[m_edges.ends[2 * e] + 1];
    for (size_t v = 1; v < m_firstEdge.size(); ++v)
        m_firstEdge[v] += m_firstEdge[v - 1];
}

int MeshHoleEdgeTable::lastFrom(uint32_t e, uint32_t from) const {
    // Half-edges in increasing order: the last one found wins, as when each
    // face overwrote the entry of its edges.
    for (const uint32_t* h = m_edges.end(e); h-- != m_edges.begin(e);)
        if (m_edges.from(*h) == from)
            return static_cast<int>(*h / 3);
    return -1;
}

bool MeshHoleEdgeTable::find(int from, int to, int& face) const {
    // The table has one entry more than there are vertices, so with 8 vertices number 8 is already
    // refused.
    if (from < 0 || to < 0 || from == to || static_cast<size_t>(std::max(from, to)) + 1 >= m_firstEdge.size())
        return false;
    const uint32_t lower = static_cast<uint32_t>(std::min(from, to)), higher = static_cast<uint32_t>(std::max(from, to));
    uint32_t lo = m_firstEdge[lower], hi = m_firstEdge[lower + 1];
    // Edges sharing a lower vertex are sorted by their higher one, so this halves the range down
    // to the first whose higher end is not below the wanted one.
    while (lo < hi) {
        const uint32_t mid = lo + (hi - lo) / 2;
        if (m_edges.ends[2 * static_cast<size_t>(mid) + 1] < higher)
            lo = mid + 1;
        else
            hi = mid;
    }
    // The range end is tested first, since lo may then point at another vertex's edge or past the
    // last one.
    if (lo == m_firstEdge[lower + 1] || m_edges.ends[2 * static_cast<size_t>(lo) + 1] != higher)
        return false;
    const int found = lastFrom(lo, static_cast<uint32_t>(from));
    if (found < 0)
        return false;
    // Written only on success; after false the caller's variable is unchanged.
    face = found;
    return true;
}

int MeshHoleEdgeTable::across(uint32_t h) const {
    // The face opposite runs from where h ends: for h from 4 to 9 the search is for 9 to 4. A
    // half-edge that belongs to no edge has no neighbour.
    const uint32_t e = m_edges.edgeOf[h];
    return e == MeshEdges::none ? -1 : lastFrom(e, m_edges.to(h));
}

int MeshHoleDetector::edgeFace(int from, int to) const {
    int face;
    if (!m_edgeFaces.find(from, to, face))
        throw MeshHoleKeyError("no face runs along edge " + std::to_string(from) + " -> " + std::to_string(to));
    return face;
}

bool MeshHoleDetector::findEdgeFace(int from, int to, int& face) const {
    return m_edgeFaces.find(from, to, face);
}

// v must be an end of the line; any other vertex would get minV back.
int MeshHoleDetector::otherEnd(int line, int v) const {
    const Line& l = m_lines[static_cast<size_t>(line)];
    return v == l.minV ? l.maxV : l.minV;
}

// Uses find() because operator[] would insert an empty list for a missing vertex and hide the
// broken topology. The reference holds until that entry is erased from the map.
std::vector<int>& MeshHoleDetector::strictAt(PointLines& map, int vertex, const char* what) {
    const auto it = map.find(vertex);
    if (it == map.end())
        throw MeshHoleKeyError(std::string("vertex ") + std::to_string(vertex) + " has no " + what);
    return it->second;
}

const std::vector<int>& MeshHoleDetector::strictAt(const PointLines& map, int vertex, const char* what) {
    const auto it = map.find(vertex);
    if (it == map.end())
        throw MeshHoleKeyError(std::string("vertex ") + std::to_string(vertex) + " has no " + what);
    return it->second;
}

// Subtracts the foot of q on the axis: about the z axis, q = (3, 4, 7) has its foot at (0, 0, 7)
// and gives (0.6, 0.8, 0).
Vector3 MeshHoleDetector::radialDir(const Vector3& q, const Vector3& point, const Vector3& dir) {
    Vector3 r = q - projectToRay(point, dir, q);
    r.normalise();
    return r;
}

// Two nearly opposite axes summing to length 0.0002 become exactly zero, the value isZero() tests
// for; a sum of length 1.8 is scaled to 1.
void MeshHoleDetector::normaliseAxisSum(Vector3& sum) {
    if (sum.length() < kCancelledSum)
        sum = Vector3::zero;
    else
        sum.normalise();
}

}  // namespace bvmesh
