#include "ModelRepairImpl.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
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
    m_adjTableMesh = nullptr;
    m_adjTableFaces = 0;
    std::vector<unsigned>().swap(m_errEdges);
    std::vector<unsigned>().swap(m_nonManifoldEdges);
    std::vector<int>().swap(m_overlapFaces);
    std::vector<int>().swap(m_normalErrFaces);
    std::vector<std::vector<int>>().swap(m_antiNormalFaces);
    std::vector<bvmesh::shell_t>().swap(m_shells);
    std::vector<int>().swap(m_intersectFaces);
    std::vector<bvmesh::hole_t>().swap(m_holes);
    std::vector<stitch_hole_t>().swap(m_stitchHoles);
}

bool ModelRepairImpl::createTopology()
{
    if (!isBound()) {
        return false;
    }
    m_repairMesh.createTopology();

    bvmesh::Mesh& mesh = *m_repairMesh.m_mesh;
    const std::size_t triangles = mesh.indices().size() / 3;
    // The table is sized when the mesh's face count changes; otherwise every
    // entry is overwritten below, and the lists swapped out of it serve as
    // the buffers of the next entries, so a rebuild allocates next to nothing.
    if (m_adjTableMesh != &mesh || m_adjTableFaces != triangles) {
        mesh.initVertexAdjVertexs();
        m_adjTableMesh = &mesh;
        m_adjTableFaces = triangles;
    }
    // Every vertex appears in several faces: its list (the distinct ends of
    // its edges, ascending, as getVertexAdjVertexs gives it) is worked out
    // once, into one array.
    const std::vector<Vertex>& vertexRecords = m_repairMesh.m_vertices;
    std::vector<std::size_t> start(vertexRecords.size() + 1, 0);
    for (std::size_t v = 0; v < vertexRecords.size(); ++v) {
        start[v + 1] = start[v] + 2 * vertexRecords[v].m_adjEdges.size();
    }
    std::vector<unsigned> ends(start.back());
    std::vector<std::size_t> length(vertexRecords.size(), 0);
    for (std::size_t v = 0; v < vertexRecords.size(); ++v) {
        unsigned* out = ends.data() + start[v];
        std::size_t n = 0;
        for (unsigned edgeId : vertexRecords[v].m_adjEdges) {
            const Edge& edge = m_repairMesh.edge(edgeId);
            out[n++] = static_cast<unsigned>(edge.m_v1);
            out[n++] = static_cast<unsigned>(edge.m_v2);
        }
        std::sort(out, out + n);
        length[v] = static_cast<std::size_t>(std::unique(out, out + n) - out);
    }
    std::vector<unsigned> lists[3];
    for (std::size_t i = 0; i < triangles; ++i) {
        const Face& face = m_repairMesh.face(static_cast<unsigned>(i));
        int vertices[3] = {0, 0, 0};
        for (int corner = 0; corner < 3; ++corner) {
            const int v = face.m_corners[corner];
            const std::size_t at = static_cast<std::size_t>(v);
            if (at >= vertexRecords.size()) {
                throw std::out_of_range("createTopology: corner beyond the vertex list");
            }
            vertices[corner] = v;
            lists[corner].assign(ends.begin() + static_cast<std::ptrdiff_t>(start[at]),
                                 ends.begin() + static_cast<std::ptrdiff_t>(start[at] + length[at]));
        }
        mesh.setVertexAdjVertexs(static_cast<int>(i), vertices, lists);
    }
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
