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

bool MeshHoleDetector::findHoles() {
    // Every later stage reads positions through the indices unchecked.
    for (size_t i = 0; i < 3 * static_cast<size_t>(m_faceCount); ++i) {
        if (m_indices[i] >= static_cast<uint32_t>(m_vertexCount)) {
            std::printf("hole detection: face %d names vertex %u of %d\n", static_cast<int>(i / 3), m_indices[i],
                        m_vertexCount);
            return false;
        }
    }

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

    try {
        findAxises();
        findHoleFaces();
        processLinks();
        findBorders(m_linkHoleFaces);
        prepareMap();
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

    m_holeDir = Vector3::negativeUnitZ;
    const Vector3& a = m_linkAxisDir;
    const Vector3& b = m_loopAxisDir;
    const bool haveA = !isZero(a);
    const bool haveB = !isZero(b);
    const float faceShare = 0.2f * static_cast<float>(m_faceCount);
    const float loopFaces = static_cast<float>(m_loopHoleFaces.size());
    if (haveA && haveB) {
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
    return true;
}

// ---------------------------------------------------------------------------
// Sharp-edge lines

bool MeshHoleDetector::calcLines() {
    m_lines.reserve(3 * static_cast<size_t>(m_faceCount));
    m_edgeFaces.build(m_indices, m_faceCount, m_vertexCount);
    for (int i = 0; i < m_faceCount; ++i) {
        const int c[3] = {corner(i, 0), corner(i, 1), corner(i, 2)};
        for (int k = 0; k < 3; ++k) {
            const int p = c[k];
            const int q = c[(k + 1) % 3];
            Line line;
            line.face = i;
            if (p < q) {
                line.minV = p;
                line.maxV = q;
                line.reversed = false;
            } else {
                line.minV = q;
                line.maxV = p;
                line.reversed = true;
            }
            m_lines.push_back(line);
        }
    }
    std::sort(m_lines.begin(), m_lines.end(), [](const Line& l, const Line& r) {
        return l.minV < r.minV || (l.minV == r.minV && l.maxV < r.maxV);
    });

    m_faceNeighbours.assign(3 * static_cast<size_t>(m_faceCount), -1);
    for (int i = 0; i < m_faceCount; ++i)
        for (int k = 0; k < 3; ++k) {
            int g;
            if (findEdgeFace(corner(i, (k + 1) % 3), corner(i, k), g))
                m_faceNeighbours[3 * static_cast<size_t>(i) + k] = g;
        }

    // Every edge of a closed surface is used by two faces (or another even
    // number), so after sorting the lines must match in pairs.
    const size_t n = m_lines.size();
    if (n < 2)
        return true;
    for (size_t k = 0; k < n / 2; ++k) {
        const Line& l0 = m_lines[2 * k];
        const Line& l1 = m_lines[2 * k + 1];
        if (l0.minV != l1.minV || l0.maxV != l1.maxV)
            return false;
    }
    return true;
}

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

void MeshHoleDetector::calcFaceNormals() {
    m_faceNormals.resize(static_cast<size_t>(m_faceCount));
    for (int i = 0; i < m_faceCount; ++i)
        m_faceNormals[static_cast<size_t>(i)] = getFaceNormal(i);
}

void MeshHoleDetector::calcPtToLineMap() {
    const size_t n = m_lines.size();
    for (size_t i = 0; i + 1 < n; i += 2) {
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
    m_start.assign(static_cast<size_t>(vertexCount) + 1, 0);
    const size_t corners = 3 * static_cast<size_t>(faceCount);
    for (size_t i = 0; i < corners; ++i)
        ++m_start[indices[i] + 1];
    for (size_t v = 1; v < m_start.size(); ++v)
        m_start[v] += m_start[v - 1];
    std::vector<uint32_t> fill(m_start.begin(), m_start.end() - 1);
    m_out.resize(corners);
    for (int f = 0; f < faceCount; ++f)
        for (int k = 0; k < 3; ++k) {
            const uint32_t from = indices[3 * static_cast<size_t>(f) + k];
            const uint32_t to = indices[3 * static_cast<size_t>(f) + (k + 1) % 3];
            m_out[fill[from]++] = std::make_pair(static_cast<int>(to), f);
        }
}

bool MeshHoleEdgeTable::find(int from, int to, int& face) const {
    if (from < 0 || static_cast<size_t>(from) + 1 >= m_start.size())
        return false;
    // Later faces win, as when each face overwrote the entry of its edges.
    for (uint32_t i = m_start[static_cast<size_t>(from) + 1]; i-- > m_start[static_cast<size_t>(from)];) {
        if (m_out[i].first == to) {
            face = m_out[i].second;
            return true;
        }
    }
    return false;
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

int MeshHoleDetector::otherEnd(int line, int v) const {
    const Line& l = m_lines[static_cast<size_t>(line)];
    return v == l.minV ? l.maxV : l.minV;
}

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

Vector3 MeshHoleDetector::radialDir(const Vector3& q, const Vector3& point, const Vector3& dir) {
    Vector3 r = q - projectToRay(point, dir, q);
    r.normalise();
    return r;
}

void MeshHoleDetector::normaliseAxisSum(Vector3& sum) {
    if (sum.length() < kCancelledSum)
        sum = Vector3::zero;
    else
        sum.normalise();
}

}  // namespace bvmesh
