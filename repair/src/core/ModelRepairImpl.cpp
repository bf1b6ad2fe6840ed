#include "ModelRepairImpl.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace bvrepair {

ModelRepairImpl::ModelRepairImpl() = default;

ModelRepairImpl::~ModelRepairImpl() { clear(); }

bool ModelRepairImpl::setMeshPtr(std::shared_ptr<bvmesh::Mesh> mesh, bool fixLines)
{
    clear();
    if (!mesh) {
        std::printf("ModelRepairImpl::setMeshPtr --- no mesh\n");
        return false;
    }
    // Non-finite coordinates would break every box and distance below;
    // such a mesh is refused here rather than failing deep in a check.
    const std::vector<bvmesh::Vector3>& vertices = mesh->vertices();
    for (std::size_t i = 0; i < vertices.size(); ++i) {
        const bvmesh::Vector3& v = vertices[i];
        if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z)) {
            std::printf("ModelRepairImpl::setMeshPtr --- vertex %zu has a non-finite coordinate\n", i);
            return false;
        }
    }
    try {
        m_repairMesh.init(mesh, fixLines);
    } catch (...) {
        clear();  // no half-built records stay bound
        throw;
    }
    return true;
}

void ModelRepairImpl::clear()
{
    m_repairMesh.clear();
    std::vector<unsigned>().swap(m_errEdges);
    std::vector<unsigned>().swap(m_nonManifoldEdges);
    std::vector<int>().swap(m_overlapFaces);
    std::vector<int>().swap(m_normalErrFaces);
    std::vector<std::vector<int>>().swap(m_antiNormalFaces);
    std::vector<bvmesh::shell_t>().swap(m_shells);
    std::vector<int>().swap(m_intersectFaces);
    std::vector<bvmesh::hole_t>().swap(m_holes);
    std::vector<stitch_hole_t>().swap(m_stitchHoles);
    m_checkedValid = false;
    std::vector<BuiltFace>().swap(m_checkedFaces);
    std::vector<bvmesh::Vector3>().swap(m_checkedPositions);
    std::vector<unsigned>().swap(m_checkedVertexIndex);
}

namespace {

ModelRepairImpl::BuiltFace builtFaceOf(const Face& face)
{
    ModelRepairImpl::BuiltFace b;
    std::memset(&b, 0, sizeof b);
    for (int k = 0; k < 3; ++k) {
        b.corners[k] = face.m_corners[k];
    }
    b.removed = face.isRemoved() ? 1 : 0;
    b.normal[0] = face.m_normal.x;
    b.normal[1] = face.m_normal.y;
    b.normal[2] = face.m_normal.z;
    b.area = face.m_area;
    return b;
}

}  // namespace

void ModelRepairImpl::rememberCheckedInput()
{
    const RepairMesh& rm = m_repairMesh;
    m_checkedFaces.resize(rm.m_faces.size());
    for (std::size_t i = 0; i < rm.m_faces.size(); ++i) {
        m_checkedFaces[i] = builtFaceOf(rm.m_faces[i]);
    }
    m_checkedPositions = rm.m_positions;
    m_checkedVertexIndex.resize(rm.m_vertices.size());
    for (std::size_t i = 0; i < rm.m_vertices.size(); ++i) {
        m_checkedVertexIndex[i] = rm.m_vertices[i].m_index;
    }
    m_checkedValid = true;
}

bool ModelRepairImpl::refreshTopologyForFill()
{
    if (m_errEdges.empty() && m_holes.empty() && topologyUnchangedSinceCheck()) {
        return false;
    }
    m_repairMesh.createTopology();
    checkErrEdge();
    checkShells();
    checkHoles();
    return true;
}

bool ModelRepairImpl::topologyUnchangedSinceCheck() const
{
    const RepairMesh& rm = m_repairMesh;
    if (!m_checkedValid || !isBound() || rm.m_faces.size() != m_checkedFaces.size() ||
        rm.m_positions.size() != m_checkedPositions.size() || rm.m_vertices.size() != m_checkedVertexIndex.size()) {
        return false;
    }
    // Bits, not values: a NaN or a signed zero counts as a change too.
    if (!rm.m_positions.empty() &&
        std::memcmp(rm.m_positions.data(), m_checkedPositions.data(),
                    rm.m_positions.size() * sizeof(bvmesh::Vector3)) != 0) {
        return false;
    }
    for (std::size_t i = 0; i < rm.m_vertices.size(); ++i) {
        if (rm.m_vertices[i].m_index != m_checkedVertexIndex[i]) {
            return false;
        }
    }
    for (std::size_t i = 0; i < rm.m_faces.size(); ++i) {
        const BuiltFace now = builtFaceOf(rm.m_faces[i]);
        if (std::memcmp(&now, &m_checkedFaces[i], sizeof now) != 0) {
            return false;
        }
    }
    return true;
}

bool ModelRepairImpl::createTopology()
{
    if (!isBound()) {
        return false;
    }
    m_repairMesh.createTopology();

    bvmesh::Mesh& mesh = *m_repairMesh.m_mesh;
    const std::size_t triangles = mesh.indices().size() / 3;
    // Every vertex appears in several faces: its list (the distinct ends of
    // its edges, ascending, as getVertexAdjVertexs gives it) is worked out
    // once, into one array that the mesh's table shares between the faces.
    // The topology was just built, so the edges ending at a vertex are
    // exactly the edges of the list that name it: one pass over the edges
    // gathers every vertex's ends (itself and the other end of each).
    const std::vector<Vertex>& vertexRecords = m_repairMesh.m_vertices;
    const std::vector<Edge>& edges = m_repairMesh.m_edges;
    const std::size_t vertexCount = vertexRecords.size();
    std::vector<uint32_t> start(vertexCount + 1, 0);
    for (const Edge& edge : edges) {
        if (static_cast<std::size_t>(static_cast<unsigned>(edge.m_v1)) >= vertexCount ||
            static_cast<std::size_t>(static_cast<unsigned>(edge.m_v2)) >= vertexCount) {
            throw std::out_of_range("createTopology: edge end beyond the vertex list");
        }
        start[static_cast<std::size_t>(edge.m_v1) + 1] += 2;
        start[static_cast<std::size_t>(edge.m_v2) + 1] += 2;
    }
    for (std::size_t v = 0; v < vertexCount; ++v) {
        start[v + 1] += start[v];
    }
    std::vector<uint32_t> ends(start.back());
    std::vector<uint32_t> fill(start.begin(), start.end() - 1);
    for (const Edge& edge : edges) {
        const std::size_t a = static_cast<std::size_t>(edge.m_v1);
        const std::size_t b = static_cast<std::size_t>(edge.m_v2);
        ends[fill[a]++] = static_cast<uint32_t>(a);
        ends[fill[a]++] = static_cast<uint32_t>(b);
        ends[fill[b]++] = static_cast<uint32_t>(a);
        ends[fill[b]++] = static_cast<uint32_t>(b);
    }
    uint32_t filled = 0;  // the lists are packed toward the front as they shrink
    for (std::size_t v = 0; v < vertexCount; ++v) {
        uint32_t* const first = ends.data() + start[v];
        uint32_t* const last = ends.data() + start[v + 1];
        std::sort(first, last);
        uint32_t* const end = std::unique(first, last);
        const std::size_t n = static_cast<std::size_t>(end - first);
        start[v] = filled;
        std::memmove(ends.data() + filled, first, n * sizeof(uint32_t));  // never ahead of the source
        filled += static_cast<uint32_t>(n);
    }
    start.back() = filled;
    std::vector<int> corners(3 * triangles);
    for (std::size_t i = 0; i < triangles; ++i) {
        const Face& face = m_repairMesh.face(static_cast<unsigned>(i));
        for (int corner = 0; corner < 3; ++corner) {
            const int v = face.m_corners[corner];
            if (static_cast<std::size_t>(static_cast<unsigned>(v)) >= vertexRecords.size()) {
                throw std::out_of_range("createTopology: corner beyond the vertex list");
            }
            corners[3 * i + static_cast<std::size_t>(corner)] = v;
        }
    }
    mesh.setVertexAdjTable(corners, start, ends);
    return true;
}

bool ModelRepairImpl::getVertexAdjVertexs(int face, int corner, int& vertex, std::vector<unsigned>& neighbours)
{
    if (!isBound()) {
        return false;
    }
    if (corner < 0 || corner > 2) {
        throw std::out_of_range("corner index");
    }
    const Face& record = m_repairMesh.face(static_cast<unsigned>(face));
    vertex = record.m_corners[corner];
    neighbours.clear();
    for (unsigned edgeId : m_repairMesh.vertex(static_cast<unsigned>(vertex)).m_adjEdges) {
        const Edge& edge = m_repairMesh.edge(edgeId);
        neighbours.push_back(static_cast<unsigned>(edge.m_v1));
        neighbours.push_back(static_cast<unsigned>(edge.m_v2));
    }
    std::sort(neighbours.begin(), neighbours.end());
    neighbours.erase(std::unique(neighbours.begin(), neighbours.end()), neighbours.end());
    return true;
}

void ModelRepairImpl::updateMeshDataAfterCheck()
{
    if (!isBound() || m_repairMesh.m_faces.empty() || m_repairMesh.m_vertices.empty()) {
        return;
    }
    bvmesh::Mesh& mesh = *m_repairMesh.m_mesh;
    const std::size_t faceCount = m_repairMesh.m_faces.size();
    // A mesh loaded without flag sets or shell ids gets them here, so the
    // writes below stay inside the lists; existing bits are kept.
    if (mesh.faceFlags().size() < faceCount) {
        mesh.faceFlags().resize(faceCount);
    }
    if (mesh.shellIds().size() < faceCount) {
        mesh.shellIds().resize(faceCount, -1);
    }
    for (std::size_t i = 0; i < faceCount; ++i) {
        const Face& face = m_repairMesh.m_faces[i];
        mesh.shellIds()[i] = face.m_shell;
        if (face.isRemoved()) {
            mesh.setFaceBitFlag(static_cast<int>(i), bvmesh::FaceBitRemoved, true);
        }
    }
}

void ModelRepairImpl::setFaceShellId()
{
    if (!isBound()) {
        return;
    }
    bvmesh::Mesh& mesh = *m_repairMesh.m_mesh;
    std::vector<int>& ids = mesh.shellIds();
    ids.assign(m_repairMesh.m_faces.size(), -1);
    mesh.setShellsNum(static_cast<int>(m_shells.size()));
    for (const bvmesh::shell_t& shell : m_shells) {
        for (int faceId : shell.faces) {
            m_repairMesh.face(static_cast<unsigned>(faceId)).m_shell = shell.id;
            ids.at(static_cast<std::size_t>(faceId)) = shell.id;
        }
    }
}

}  // namespace bvrepair
