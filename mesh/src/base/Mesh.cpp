/*
 * Stores an indexed triangle mesh, with three indices and one normal per face, and answers
 * questions about its size, shape and parts. The bounding box, normals, face flags and adjacency
 * table are stored results that do not follow later edits by themselves, so they must be refreshed
 * after the geometry changes. Flags and single-face adjacency entries need their init call first,
 * which sizes the arrays by the current face count. Adjacency lists share one pool, and each
 * corner refers to a slice of it.
 */
#include "bvmesh/Mesh.h"

#include <cassert>
#include <cmath>
#include <stdexcept>

#include "bvmesh/MeshHole.h"
#include "FaceNormals.h"

namespace bvmesh {

namespace {

// Absolute tolerance, whatever the size of the coordinates; a NaN is near nothing.
bool near(float a, float b) { return std::fabs(a - b) <= 1e-6f; }

bool nearVec(const Vector3& a, const Vector3& b) {
    return near(a.x, b.x) && near(a.y, b.y) && near(a.z, b.z);
}

}  // namespace

Mesh::Mesh() = default;

Mesh::Mesh(const std::string& name) : m_name(name) {}

// Copies the geometry and the derived data, but starts without display lists or destroy callback:
// the callback knows a mesh by its address, and nothing is kept for the new one yet.
Mesh::Mesh(const Mesh& other)
    : m_name(other.m_name),
      m_aabb(other.m_aabb),
      m_vertices(other.m_vertices),
      m_normals(other.m_normals),
      m_indices(other.m_indices),
      m_edges(other.m_edges),
      m_outlines(other.m_outlines),
      m_displayLists(),
      m_destroyCB(nullptr),
      m_maxPlane(other.m_maxPlane),
      m_faceFlags(other.m_faceFlags),
      m_userFlag(other.m_userFlag),
      m_shellIds(other.m_shellIds),
      m_shellsNum(other.m_shellsNum),
      m_originalIndexCount(other.m_originalIndexCount),
      m_originalFaceCount(other.m_originalFaceCount),
      m_adjIds(other.m_adjIds),
      m_adjRefs(other.m_adjRefs),
      m_adjPool(other.m_adjPool),
      m_adjValid(other.m_adjValid),
      m_holeFaces(other.m_holeFaces),
      m_holeAxis(other.m_holeAxis) {}

Mesh::~Mesh() {
    // The callback sees an already emptied mesh and uses only its address to
    // drop what it keeps for it (the renderer's display lists).
    releaseGeometry();
    if (m_destroyCB) {
        m_destroyCB(this);
    }
}

// Swapping with empty temporaries gives the memory back, where vector::clear would keep the
// capacity. Box, edges, outlines, shell ids and adjacency are left as they are.
void Mesh::releaseGeometry() {
    std::vector<Vector3>().swap(m_vertices);
    std::vector<uint32_t>().swap(m_indices);
    std::vector<Vector3>().swap(m_normals);
    std::vector<std::bitset<8>>().swap(m_faceFlags);
}

void Mesh::clear() { releaseGeometry(); }

Triangle Mesh::getTriangle(size_t i) const {
    return Triangle(m_normals[i], m_vertices[m_indices[3 * i]], m_vertices[m_indices[3 * i + 1]],
                    m_vertices[m_indices[3 * i + 2]]);
}

void Mesh::getTriangle(size_t i, Vector3& a, Vector3& b, Vector3& c) const {
    a = m_vertices[m_indices[3 * i]];
    b = m_vertices[m_indices[3 * i + 1]];
    c = m_vertices[m_indices[3 * i + 2]];
}

void Mesh::setEdges(const std::vector<uint32_t>& list) {
    if (&list != &m_edges) {
        m_edges = list;
    }
}

void Mesh::setOutlines(const std::vector<uint32_t>& list) {
    if (&list != &m_outlines) {
        m_outlines = list;
    }
}

void Mesh::setMaxPlane(const Plane& plane) {
    m_maxPlane.normal = plane.normal;
    m_maxPlane.d = plane.d;
}

void Mesh::setMaxPlane(const Vector3& normal, float d) {
    m_maxPlane.normal = normal;
    m_maxPlane.d = d;
}

void Mesh::generateNormal() {
    computeFaceNormals(m_normals, m_vertices, m_indices);
}

// Takes in every vertex, including those no face uses. Without vertices the box stays
// AABB::invalid.
void Mesh::updateBoundingBox() {
    m_aabb = AABB::invalid;
    for (const Vector3& v : m_vertices) {
        m_aabb.min.makeFloor(v);
        m_aabb.max.makeCeil(v);
    }
}

// Relies on the stored box, so updateBoundingBox must have run since the last vertex change. A box
// from 2 to 6 in x has centre 4 and ends up from -2 to 2. Normals need no update, as a shift does
// not turn faces.
void Mesh::centerModel() {
    const Vector3 c = m_aabb.getCenter();
    for (Vector3& v : m_vertices) {
        v -= c;
    }
    m_aabb.min -= c;
    m_aabb.max -= c;
}

// Tests only that the lists are filled; indicesInRange tests what the indices refer to.
bool Mesh::isValid() const {
    return !m_vertices.empty() && !m_indices.empty() && !m_normals.empty();
}

// The methods that look up corners, such as getTriangle and calcVolume, do so without a range
// check and depend on this being true. An empty index list passes.
bool Mesh::indicesInRange() const {
    const size_t count = m_vertices.size();
    for (uint32_t idx : m_indices) {
        if (idx >= count) {
            return false;
        }
    }
    return true;
}

float Mesh::calcMeshArea() const {
    float area = 0.0f;
    if (m_indices.size() < 3) {
        return area;
    }
    const size_t faces = m_indices.size() / 3;
    for (size_t i = 0; i < faces; ++i) {
        const uint32_t tmpIndex0 = m_indices[3 * i];
        const uint32_t tmpIndex1 = m_indices[3 * i + 1];
        const uint32_t tmpIndex2 = m_indices[3 * i + 2];
        assert(tmpIndex0 < m_vertices.size() && tmpIndex1 < m_vertices.size() &&
               tmpIndex2 < m_vertices.size());
        // The area itself does not use the normals, but debug builds insist on one per face.
        assert(i < m_normals.size());
        const Vector3& v0 = m_vertices[tmpIndex0];
        const Vector3 e1 = m_vertices[tmpIndex1] - v0;
        const Vector3 e2 = m_vertices[tmpIndex2] - v0;
        // The cross product's length is the parallelogram's area: edges (3, 0, 0) and (0, 4, 0)
        // give 12, so the triangle has 6.
        area += e1.crossProduct(e2).length() * 0.5f;
    }
    return area;
}

// Sums the signed volumes of the tetrahedra between the origin and each face. On a closed,
// consistently wound mesh the parts outside cancel; reversed winding turns the sign. The face (1,
// 0, 0), (0, 1, 0), (0, 0, 1) adds 1/6. For an open mesh the result depends on where the origin
// lies.
float Mesh::calcVolume() const {
    float volume = 0.0f;
    const size_t faces = m_indices.size() / 3;
    for (size_t i = 0; i < faces; ++i) {
        const Vector3& v0 = m_vertices[m_indices[3 * i]];
        const Vector3& v1 = m_vertices[m_indices[3 * i + 1]];
        const Vector3& v2 = m_vertices[m_indices[3 * i + 2]];
        volume += v0.dotProduct(v1.crossProduct(v2)) / 6.0f;
    }
    return volume;
}

// Compares corner positions rather than index values, so the vertices may be numbered differently,
// but the faces and their corners must come in the same order. Both stored boxes must be up to
// date.
bool Mesh::isSame(const Mesh& other) const {
    if (m_vertices.size() != other.m_vertices.size() ||
        m_indices.size() != other.m_indices.size()) {
        return false;
    }
    if (!nearVec(m_aabb.min, other.m_aabb.min) || !nearVec(m_aabb.max, other.m_aabb.max)) {
        return false;
    }
    // Large meshes are compared on a sample of about 10000 corners.
    const size_t count = m_indices.size();
    // Below 20000 indices the step is 1 and every corner is compared; 50000 indices give step 5.
    size_t step = count / 10000;
    if (step == 0) {
        step = 1;
    }
    for (size_t k = 0; k < count; k += step) {
        const uint32_t a = m_indices[k];
        const uint32_t b = other.m_indices[k];
        if (a >= m_vertices.size() || b >= other.m_vertices.size()) {
            return false;
        }
        if (!nearVec(m_vertices[a], other.m_vertices[b])) {
            return false;
        }
    }
    return true;
}

void Mesh::mergeMesh(const Mesh& other) {
    if (other.m_indices.empty()) {
        return;
    }
    // Must be read before the append: with 8 vertices present, index 2 of the other mesh becomes
    // 10.
    const uint32_t base = static_cast<uint32_t>(m_vertices.size());
    // Copy first: merging a mesh into itself must read the original lists.
    const std::vector<Vector3> otherVertices = other.m_vertices;
    const std::vector<uint32_t> otherIndices = other.m_indices;
    const std::vector<Vector3> otherNormals = other.m_normals;
    m_vertices.insert(m_vertices.end(), otherVertices.begin(), otherVertices.end());
    m_indices.reserve(m_indices.size() + otherIndices.size());
    for (uint32_t idx : otherIndices) {
        m_indices.push_back(idx + base);
    }
    m_normals.insert(m_normals.end(), otherNormals.begin(), otherNormals.end());
    updateBoundingBox();
}

// Tests the stored boxes only, so true does not mean that the triangles touch.
bool Mesh::intersect(const Mesh& other) const { return m_aabb.intersect(other.m_aabb); }

// Appends to `faces` without clearing it, so the faces of several shells can be gathered in one
// list.
void Mesh::getShellFaces(int shell, std::vector<int>& faces) const {
    for (size_t i = 0; i < m_shellIds.size(); ++i) {
        if (m_shellIds[i] == shell) {
            faces.push_back(static_cast<int>(i));
        }
    }
}

void Mesh::getShellVectors(int shell, std::vector<Vector3>& points) const {
    const size_t faces = m_indices.size() / 3;
    // The second bound keeps shell ids beyond the current face count from reading past the
    // indices.
    for (size_t i = 0; i < m_shellIds.size() && i < faces; ++i) {
        if (m_shellIds[i] == shell) {
            points.push_back(m_vertices[m_indices[3 * i]]);
            points.push_back(m_vertices[m_indices[3 * i + 1]]);
            points.push_back(m_vertices[m_indices[3 * i + 2]]);
        }
    }
}

// Also resets flags already set, and must be repeated when the number of faces changes.
void Mesh::initFacesFlags() {
    m_faceFlags.assign(m_indices.size() / 3, std::bitset<8>());
}

void Mesh::setFaceBitFlag(int face, int bit, bool on) {
    // Checked while still signed, since a negative bit would become a huge size_t.
    if (bit < 0 || bit > 7) {
        throw std::out_of_range("bitset set argument out of range");
    }
    m_faceFlags[face].set(static_cast<size_t>(bit), on);
}

// Takes the face count from the normals, so these must be generated before the call.
void Mesh::originalMeshInfo() {
    m_originalIndexCount = static_cast<int>(m_indices.size());
    m_originalFaceCount = static_cast<int>(m_normals.size());
}

void Mesh::getOriginalMesh(int& indexCount, int& faceCount) const {
    indexCount = m_originalIndexCount;
    faceCount = m_originalFaceCount;
}

void Mesh::initVertexAdjVertexs() {
    // The arrays keep their storage: the repair rebuilds the table after
    // every change of the face count.
    m_adjValid = false;
    // Rounds down to whole faces: 10 indices give 9 corners.
    const size_t corners = 3 * (m_indices.size() / 3);
    m_adjIds.assign(corners, 0);
    m_adjRefs.assign(corners, AdjRef());
    m_adjPool.clear();
}

// Frees the storage as well, unlike initVertexAdjVertexs, which keeps it for the next build.
void Mesh::clearVertexAdjVertexs() {
    m_adjValid = false;
    std::vector<int>().swap(m_adjIds);
    std::vector<AdjRef>().swap(m_adjRefs);
    std::vector<uint32_t>().swap(m_adjPool);
}

// Fills the three corners of one face; `ids` and `lists` must hold three entries each, and the
// lists come back empty. The first call marks the whole table valid, so corners not yet set
// already read as id 0.
void Mesh::setVertexAdjVertexs(int face, const int* ids, std::vector<uint32_t>* lists) {
    m_adjValid = true;
    const size_t base = 3 * static_cast<size_t>(face);
    for (int c = 0; c < 3; ++c) {
        // A replaced entry leaves its old list unused in the pool; the pool
        // is emptied by the next initVertexAdjVertexs.
        AdjRef& ref = m_adjRefs[base + static_cast<size_t>(c)];
        // Taken before the insert, when the pool's size is where the new list will start: with 12
        // entries pooled, a list of 5 gets at 12 and length 5.
        ref.at = static_cast<uint32_t>(m_adjPool.size());
        ref.length = static_cast<uint32_t>(lists[c].size());
        m_adjPool.insert(m_adjPool.end(), lists[c].begin(), lists[c].end());
        m_adjIds[base + static_cast<size_t>(c)] = ids[c];
        lists[c].clear();
    }
}

// Builds the whole table at once from lists packed end to end, where vertex v owns the entries
// from listStart[v] up to listStart[v + 1]. With listStart {0, 2, 5}, vertex 1 gets at 2 and
// length 3. Corners of the same vertex share one slice instead of storing copies.
bool Mesh::setVertexAdjTable(const std::vector<int>& cornerIds, const std::vector<uint32_t>& listStart,
                             const std::vector<uint32_t>& lists) {
    // Every entry is written below: the arrays are only sized, not filled
    // with zeros first (a refused table is emptied as before).
    m_adjValid = false;
    const size_t corners = 3 * (m_indices.size() / 3);
    // The empty test must precede back(), which needs an element.
    if (cornerIds.size() != corners || listStart.empty() || listStart.back() > lists.size()) {
        initVertexAdjVertexs();
        return false;
    }
    m_adjIds.resize(corners);
    m_adjRefs.resize(corners);
    const size_t vertexCount = listStart.size() - 1;
    for (size_t k = 0; k < corners; ++k) {
        const int v = cornerIds[k];
        // The id is checked before it indexes listStart, and a descending pair is refused because
        // the unsigned length would wrap around.
        if (v < 0 || static_cast<size_t>(v) >= vertexCount || listStart[v] > listStart[v + 1] ||
            listStart[v + 1] > listStart.back()) {
            initVertexAdjVertexs();
            return false;
        }
        m_adjIds[k] = v;
        m_adjRefs[k].at = listStart[v];
        m_adjRefs[k].length = listStart[v + 1] - listStart[v];
    }
    m_adjPool.assign(lists.begin(), lists.begin() + static_cast<std::ptrdiff_t>(listStart.back()));
    // Set only after the pool is filled, so a refused table is never readable.
    m_adjValid = true;
    return true;
}

// On false, `id` and `list` are left untouched; otherwise the old content of `list` is replaced.
bool Mesh::getVertexAdjVertexs(int face, int corner, int& id, std::vector<uint32_t>& list) const {
    if (!m_adjValid) {
        return false;
    }
    const size_t k = 3 * static_cast<size_t>(face) + static_cast<size_t>(corner);
    const AdjRef& ref = m_adjRefs[k];
    list.assign(m_adjPool.begin() + ref.at, m_adjPool.begin() + ref.at + ref.length);
    id = m_adjIds[k];
    return true;
}

bool Mesh::findHoles() {
    // Recorded faces count as the answer of an earlier search; while none are recorded, each call
    // searches again.
    if (!m_holeFaces.empty()) {
        return true;
    }
    MeshHole detector(m_vertices, m_indices, m_holeFaces, m_holeAxis);
    return detector.findHoles();
}

}  // namespace bvmesh
