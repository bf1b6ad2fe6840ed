// The repair steps that consume a check's findings, and the write-backs of
// the repaired topology into the bound mesh.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <unordered_map>

#include "FaceWinding.h"
#include "FillHole.h"
#include "ModelRepairImpl.h"
#include "Workers.h"
#include "bvmesh/MeshTopology.h"

namespace bvrepair {

namespace {

void report(bvmesh::ProgressCallback callback, void* user, int percent)
{
    if (callback) {
        callback(percent, user);
    }
}

Face makeFace(RepairMesh& mesh, int a, int b, int c, int id, int shell)
{
    Face face(&mesh.m_positions, a, b, c);
    face.calNormal();
    face.calGirth();
    face.calArea();
    face.calBBox();
    face.m_id = id;
    face.m_shell = shell;
    return face;
}

// The unit normal of triangle a, b, c by the right-hand rule, zero for a
// triangle without area: the mesh's own rule (bvmesh::Mesh::generateNormal),
// step for step, so that the write-backs can give every face its normal on
// the workers and still leave the normals the mesh would compute.
bvmesh::Vector3 faceNormal(const bvmesh::Vector3& a, const bvmesh::Vector3& b, const bvmesh::Vector3& c)
{
    bvmesh::Vector3 n = (b - a).crossProduct(c - a);
    n.normalise();
    return n;
}

// Mesh::generateNormal, each face's normal on the workers.
void generateNormals(bvmesh::Mesh& mesh)
{
    const std::vector<bvmesh::Vector3>& vertices = mesh.vertices();
    const std::vector<uint32_t>& indices = mesh.indices();
    std::vector<bvmesh::Vector3>& normals = mesh.normals();
    const std::size_t faces = indices.size() / 3;
    normals.resize(faces);
    forEachRange(faces, [&](std::size_t first, std::size_t last) {
        for (std::size_t t = first; t < last; ++t) {
            normals[t] = faceNormal(vertices[indices[3 * t]], vertices[indices[3 * t + 1]], vertices[indices[3 * t + 2]]);
        }
    });
}

}  // namespace

bool ModelRepairImpl::fixShell(float /*threshold*/, bvmesh::ProgressCallback callback, void* user)
{
    bool removed = false;
    const std::size_t n = m_shells.size();
    for (std::size_t i = 0; i < n; ++i) {
        bvmesh::shell_t& shell = m_shells[i];
        if (shell.faceNum < 2 || shell.isNoise) {
            m_findingsFound = false;
            std::size_t& lost = shell.faceNum >= 2 && !shell.isClosed ? m_lost.open : m_lost.loose;
            for (int f : shell.faces) {
                if (!m_repairMesh.face(static_cast<unsigned>(f)).isRemoved()) {
                    ++lost;
                }
                m_repairMesh.deleteFace(static_cast<unsigned>(f));
                removed = true;
            }
            shell.faceNum = 0;
            shell.faces.clear();
            shell.boundaries.clear();
        }
        report(callback, user, static_cast<int>((i * 50) / n));
    }
    report(callback, user, 50);
    return removed;
}

bool ModelRepairImpl::fixStitch(bvmesh::ProgressCallback callback, void* user)
{
    RepairMesh& rm = m_repairMesh;
    const std::size_t total = m_stitchHoles.size();
    int nextId = static_cast<int>(rm.m_faces.size());
    std::vector<Face> pending;
    int applied = 0;

    for (stitch_hole_t& record : m_stitchHoles) {
        if (record.edgeId < 0) {
            continue;
        }
        const Edge& edge = rm.edge(static_cast<unsigned>(record.edgeId));
        if (edge.m_adjFaces.empty() || edge.isRemoved()) {
            continue;
        }
        Face& split = rm.face(edge.m_adjFaces[0]);
        if (split.isRemoved()) {
            continue;
        }
        int third = -1;
        for (int corner : split.m_corners) {
            if (corner != record.startVertex && corner != record.endVertex) {
                third = corner;
                break;
            }
        }
        int start = record.startVertex;
        int end = record.endVertex;
        if (runsFromTo(split, record.endVertex, record.startVertex)) {
            std::swap(start, end);
        }
        const bvmesh::Vector3 origin = rm.position(rm.vertex(static_cast<unsigned>(start)).m_index);
        std::stable_sort(record.innerVertices.begin(), record.innerVertices.end(), [&](int a, int b) {
            return (rm.position(rm.vertex(static_cast<unsigned>(a)).m_index) - origin).squaredLength() <
                   (rm.position(rm.vertex(static_cast<unsigned>(b)).m_index) - origin).squaredLength();
        });
        split.setRemoved(true);
        m_findingsFound = false;
        const int shellId = split.m_shell;
        auto addPending = [&](int a, int b) {
            pending.push_back(makeFace(rm, a, b, third, nextId, shellId));
            m_shells.at(static_cast<std::size_t>(shellId)).faces.push_back(nextId);
            ++nextId;
        };
        int prev = start;
        for (int v : record.innerVertices) {
            if (v != third && prev != third && prev != v) {
                addPending(prev, v);
                prev = v;
            }
        }
        if (prev != third && end != third && prev != end) {
            addPending(prev, end);
            ++applied;
            if (total > 0) {
                report(callback, user, static_cast<int>((applied * 45) / static_cast<int>(total)));
            }
        }
    }
    for (Face& face : pending) {
        rm.addNewFace(face, face.m_id);
    }
    report(callback, user, 50);
    return applied > 0;
}

bool ModelRepairImpl::fixIntersectFace(bool all, bvmesh::ProgressCallback callback, void* user)
{
    RepairMesh& rm = m_repairMesh;
    std::stable_sort(m_intersectFaces.begin(), m_intersectFaces.end(), [&rm](int a, int b) {
        const Face& fa = rm.face(static_cast<unsigned>(a));
        const Face& fb = rm.face(static_cast<unsigned>(b));
        if (fa.m_intersectFaces.size() != fb.m_intersectFaces.size()) {
            return fa.m_intersectFaces.size() > fb.m_intersectFaces.size();
        }
        return fa.m_girth > fb.m_girth;
    });
    report(callback, user, 20);

    std::vector<unsigned> queue;
    queueCrossingFans(queue);
    for (int id : m_intersectFaces) {
        Face& face = rm.face(static_cast<unsigned>(id));
        if (face.isRemoved()) {
            continue;
        }
        if (face.m_intersectFaces.empty()) {
            if (all) {
                face.setRemoved(true);
                queue.push_back(static_cast<unsigned>(id));
            }
            continue;
        }
        face.setRemoved(true);
        queue.push_back(static_cast<unsigned>(id));
        std::vector<unsigned char> done(face.m_adjFaces.size(), 0);
        for (int partnerId : face.m_intersectFaces) {
            Face& partner = rm.face(static_cast<unsigned>(partnerId));
            auto it = std::find(partner.m_intersectFaces.begin(), partner.m_intersectFaces.end(), id);
            if (it != partner.m_intersectFaces.end()) {
                partner.m_intersectFaces.erase(it);
            }
            for (std::size_t j = 0; j < face.m_adjFaces.size(); ++j) {
                if (done[j]) {
                    continue;
                }
                const unsigned neighbour = face.m_adjFaces[j];
                if (static_cast<int>(neighbour) == partnerId) {
                    partner.setRemoved(true);
                    queue.push_back(neighbour);
                    done[j] = 1;
                } else if (std::find(partner.m_adjFaces.begin(), partner.m_adjFaces.end(), neighbour) !=
                           partner.m_adjFaces.end()) {
                    queue.push_back(neighbour);
                    done[j] = 1;
                }
            }
        }
        face.m_intersectFaces.clear();
    }
    report(callback, user, 40);
    std::vector<unsigned> distinct = queue;
    std::sort(distinct.begin(), distinct.end());
    m_lost.crossing += static_cast<std::size_t>(std::unique(distinct.begin(), distinct.end()) - distinct.begin());
    for (unsigned f : queue) {
        rm.deleteFace(f);
    }
    m_intersectFaces.clear();
    report(callback, user, 50);
    return true;
}

void ModelRepairImpl::queueCrossingFans(std::vector<unsigned>& queue)
{
    // A vertex pushed through the far side of its part cuts that side with
    // every face of its fan. Removing only some crossing faces leaves the
    // vertex on the boundary of the hole, and the fill would join it to the
    // loop again, cutting the far side once more, round after round. The
    // whole fan of such a vertex goes, so the hole closes without it. The
    // side it pierced may have a vertex whose fan crosses nothing but that
    // fan; the fans with the longest sides (the stretched ones) go first, and
    // a fan whose partners are all gone stays.
    RepairMesh& rm = m_repairMesh;
    std::unordered_map<int, int> crossingCorners;
    for (int id : m_intersectFaces) {
        const Face& face = rm.face(static_cast<unsigned>(id));
        if (face.isRemoved() || face.m_intersectFaces.empty()) {
            continue;
        }
        for (int corner : face.m_corners) {
            ++crossingCorners[corner];
        }
    }
    struct Fan {
        int vertex;
        float girth;  // mean over the fan, mm
    };
    std::vector<Fan> fans;
    for (const auto& entry : crossingCorners) {
        const Vertex& vertex = rm.vertex(static_cast<unsigned>(entry.first));
        // The topology lists live faces only, each once.
        if (entry.second >= 3 && entry.second == static_cast<int>(vertex.m_adjFaces.size())) {
            float girth = 0.0f;
            for (unsigned f : vertex.m_adjFaces) {
                girth += rm.face(f).m_girth;
            }
            fans.push_back(Fan{entry.first, girth / static_cast<float>(entry.second)});
        }
    }
    std::sort(fans.begin(), fans.end(), [](const Fan& a, const Fan& b) {
        return a.girth != b.girth ? a.girth > b.girth : a.vertex < b.vertex;
    });
    for (const Fan& fan : fans) {
        const Vertex::IdList faces = rm.vertex(static_cast<unsigned>(fan.vertex)).m_adjFaces;
        bool allCrossing = true;
        for (unsigned f : faces) {
            const Face& face = rm.face(f);
            allCrossing = allCrossing && !face.isRemoved() && !face.m_intersectFaces.empty();
        }
        if (!allCrossing) {
            continue;
        }
        for (unsigned f : faces) {
            Face& face = rm.face(f);
            face.setRemoved(true);
            queue.push_back(f);
            for (int partnerId : face.m_intersectFaces) {
                auto& list = rm.face(static_cast<unsigned>(partnerId)).m_intersectFaces;
                list.erase(std::remove(list.begin(), list.end(), static_cast<int>(f)), list.end());
            }
            face.m_intersectFaces.clear();
        }
    }
}

bool ModelRepairImpl::fixAllHole(bvmesh::HOLEFIX_MOD mode, bvmesh::ProgressCallback callback, void* user)
{
    const std::size_t before = m_repairMesh.m_faces.size();
    m_findingsFound = false;  // the shells take the new faces
    {
        FillHole filler(m_repairMesh, m_holes);
        filler.fillAllHole(mode, true);
    }
    report(callback, user, 20);
    for (std::size_t f = before; f < m_repairMesh.m_faces.size(); ++f) {
        const int shell = m_repairMesh.m_faces[f].m_shell;
        m_shells.at(static_cast<std::size_t>(shell)).faces.push_back(static_cast<int>(f));
    }
    joinFillToReversedGroups(before);
    return true;
}

bool ModelRepairImpl::fixHole(std::vector<int>& holes, bvmesh::HOLEFIX_MOD mode)
{
    std::vector<bvmesh::hole_t> chosen;
    for (int h : holes) {
        chosen.push_back(m_holes.at(static_cast<std::size_t>(h)));
    }
    const std::size_t before = m_repairMesh.m_faces.size();
    m_findingsFound = false;
    {
        FillHole filler(m_repairMesh, chosen);
        filler.fillAllHole(mode, true);
    }
    for (std::size_t f = before; f < m_repairMesh.m_faces.size(); ++f) {
        const int shell = m_repairMesh.m_faces[f].m_shell;
        m_shells.at(static_cast<std::size_t>(shell)).faces.push_back(static_cast<int>(f));
    }
    joinFillToReversedGroups(before);
    return true;
}

void ModelRepairImpl::joinFillToReversedGroups(std::size_t firstNew)
{
    // A hole is filled to match the faces around it as they are now. When
    // those faces belong to a group the check found reversed, the group is
    // turned after the fill; the fill must turn with it, or it ends wound
    // against every face around it until a later check finds it.
    RepairMesh& rm = m_repairMesh;
    const std::size_t faceCount = rm.m_faces.size();
    if (m_antiNormalFaces.empty() || firstNew >= faceCount) {
        return;
    }
    std::unordered_map<unsigned, int> groupOf;  // reversed face -> group
    for (std::size_t g = 0; g < m_antiNormalFaces.size(); ++g) {
        for (int f : m_antiNormalFaces[g]) {
            groupOf.emplace(static_cast<unsigned>(f), static_cast<int>(g));
        }
    }
    // Group of a live neighbour across side k of the face that walks the
    // shared edge the other way (wound alike), or -1.
    auto alikeGroup = [&rm, &groupOf](const Face& face, int k, unsigned self) {
        const int side = face.m_sides[k];
        if (side < 0) {
            return -1;
        }
        const int a = face.m_corners[k];
        const int b = face.m_corners[(k + 1) % 3];
        for (unsigned g : rm.edge(static_cast<unsigned>(side)).m_adjFaces) {
            if (g == self) {
                continue;
            }
            const auto found = groupOf.find(g);
            if (found != groupOf.end() && !rm.face(g).isRemoved() && runsFromTo(rm.face(g), b, a)) {
                return found->second;
            }
        }
        return -1;
    };
    std::vector<unsigned> joined;
    for (std::size_t f = firstNew; f < faceCount; ++f) {
        const Face& face = rm.m_faces[f];
        if (face.isRemoved() || groupOf.count(static_cast<unsigned>(f))) {
            continue;
        }
        for (int k = 0; k < 3; ++k) {
            const int group = alikeGroup(face, k, static_cast<unsigned>(f));
            if (group >= 0) {
                groupOf.emplace(static_cast<unsigned>(f), group);
                joined.push_back(static_cast<unsigned>(f));
                break;
            }
        }
    }
    // The rest of a fill follows through its own faces, which are wound
    // alike among themselves.
    for (std::size_t next = 0; next < joined.size(); ++next) {
        const unsigned f = joined[next];
        const Face& face = rm.face(f);
        const int group = groupOf.at(f);
        for (int k = 0; k < 3; ++k) {
            const int side = face.m_sides[k];
            if (side < 0) {
                continue;
            }
            const int a = face.m_corners[k];
            const int b = face.m_corners[(k + 1) % 3];
            for (unsigned g : rm.edge(static_cast<unsigned>(side)).m_adjFaces) {
                if (g < firstNew || g == f || groupOf.count(g) || rm.face(g).isRemoved() ||
                    !runsFromTo(rm.face(g), b, a)) {
                    continue;
                }
                groupOf.emplace(g, group);
                joined.push_back(g);
            }
        }
    }
    std::sort(joined.begin(), joined.end());
    for (unsigned f : joined) {
        m_antiNormalFaces[static_cast<std::size_t>(groupOf.at(f))].push_back(static_cast<int>(f));
    }
}

namespace {

void flipFace(Face& face)
{
    std::swap(face.m_corners[1], face.m_corners[2]);
    face.calNormal();
    std::swap(face.m_sides[0], face.m_sides[2]);
}

}  // namespace

bool ModelRepairImpl::fixAllAntiNormals(bvmesh::ProgressCallback callback, void* user)
{
    const std::size_t groups = m_antiNormalFaces.size();
    for (std::size_t g = 0; g < groups; ++g) {
        for (int f : m_antiNormalFaces[g]) {
            flipFace(m_repairMesh.face(static_cast<unsigned>(f)));
        }
        report(callback, user, static_cast<int>(((g + 1) * 50) / groups));
    }
    report(callback, user, 50);
    return true;
}

bool ModelRepairImpl::fixAntiNormals(std::vector<int>& faces)
{
    for (int f : faces) {
        flipFace(m_repairMesh.face(static_cast<unsigned>(f)));
    }
    return true;
}

bool ModelRepairImpl::updateMeshData(bvmesh::ProgressCallback callback, void* user)
{
    // Every write-back since the binding left the mesh's normals as
    // generateNormal gives them: a face whose corners and their positions
    // are still what the mesh holds keeps its normal, to the last bit.
    const bool ownNormals = m_repairWritten && m_reusesCheckWork;
    m_repairWritten = true;
    RepairMesh& rm = m_repairMesh;
    if (!isBound() || rm.m_faces.empty() || rm.m_vertices.empty()) {
        report(callback, user, 50);
        return false;
    }
    bvmesh::Mesh& mesh = *rm.m_mesh;
    takeInputOver(mesh);
    const std::size_t faceCount = rm.m_faces.size();
    // Every entry is written below: the lists are only sized, so that a
    // round that left their sizes as they were writes each entry once. The
    // rounds add faces: the lists grow with room for more, so that the next
    // round's faces need no fresh lists.
    auto sized = [](auto& list, std::size_t size) {
        if (list.capacity() < size) {
            list.reserve(size + size / 8);
        }
        list.resize(size);
    };
    sized(mesh.shellIds(), faceCount);
    sized(mesh.faceFlags(), faceCount);
    mesh.setShellsNum(static_cast<int>(m_shells.size()));
    const std::size_t oldFaces = ownNormals ? std::min(mesh.indices().size() / 3, mesh.normals().size()) : 0;
    const std::size_t oldVertices = mesh.vertices().size();
    sized(mesh.indices(), faceCount * 3);
    mesh.vertices().resize(rm.m_vertices.size());
    std::vector<uint8_t> moved(oldFaces > 0 ? rm.m_vertices.size() : 0, 1);
    forEachRange(rm.m_vertices.size(), [&](std::size_t first, std::size_t last) {
        for (std::size_t i = first; i < last; ++i) {
            const bvmesh::Vector3& p = rm.position(rm.m_vertices[i].m_index);
            if (!moved.empty()) {
                moved[i] = i < oldVertices && std::memcmp(&mesh.vertices()[i], &p, sizeof p) == 0 ? 0 : 1;
            }
            mesh.vertices()[i] = p;
        }
    });
    report(callback, user, 30);
    // The normals as generateNormal gives them, in the same pass: the
    // vertices are all written.
    const std::vector<bvmesh::Vector3>& vertices = mesh.vertices();
    sized(mesh.normals(), faceCount);
    forEachRange(faceCount, [&](std::size_t first, std::size_t last) {
        for (std::size_t j = first; j < last; ++j) {
            Face& face = rm.m_faces[j];
            uint32_t* c = &mesh.indices()[3 * j];
            bool same = j < oldFaces;
            for (int k = 0; k < 3; ++k) {
                const uint32_t corner = static_cast<uint32_t>(face.m_corners[k]);
                same = same && c[k] == corner && corner < moved.size() && moved[corner] == 0;
                c[k] = corner;
            }
            if (!same) {
                mesh.normals()[j] = faceNormal(vertices[c[0]], vertices[c[1]], vertices[c[2]]);
            }
            mesh.shellIds()[j] = face.m_shell;
            mesh.faceFlags()[j].reset();
            if (face.isRemoved()) {
                mesh.setFaceBitFlag(static_cast<int>(j), bvmesh::FaceBitRemoved, true);
            } else if (face.hasEqualCorners()) {
                face.setRemoved(true);
                mesh.setFaceBitFlag(static_cast<int>(j), bvmesh::FaceBitRemoved, true);
            }
        }
    });
    report(callback, user, 40);
    report(callback, user, 50);
    return true;
}

namespace {

// The cause that took the most faces (the earlier one of equals).
NothingKept mostLost(const ModelRepairImpl::LostFaces& lost)
{
    const std::pair<std::size_t, NothingKept> causes[] = {{lost.degenerate, NothingKept::Degenerate},
                                                          {lost.loose, NothingKept::Loose},
                                                          {lost.open, NothingKept::Open},
                                                          {lost.crossing, NothingKept::Crossing}};
    std::pair<std::size_t, NothingKept> most = {0, NothingKept::Degenerate};
    for (const auto& cause : causes) {
        if (cause.first > most.first) {
            most = cause;
        }
    }
    return most.second;
}

// What a surface's edges and shells say of it: the edges of one face and
// of three or more, and the faces of its largest shell.
struct SurfaceCounts {
    std::size_t open = 0;
    std::size_t crowded = 0;
    std::size_t largestShell = 0;
};

SurfaceCounts countSurface(const std::vector<uint32_t>& indices, std::size_t vertexCount, bool withShells)
{
    SurfaceCounts counts;
    const bvmesh::MeshEdges edges = bvmesh::pairEdges(indices, vertexCount);
    counts.open = edges.openEdges();
    counts.crowded = edges.crowdedEdges();
    if (!withShells) {
        return counts;
    }
    const bvmesh::MeshShells shells = bvmesh::findShells(edges, indices.size() / 3);
    std::vector<std::size_t> size(shells.count, 0);
    for (uint32_t s : shells.shellOf) {
        if (s != bvmesh::MeshEdges::none) {
            counts.largestShell = std::max(counts.largestShell, ++size[s]);
        }
    }
    return counts;
}

}  // namespace

bool ModelRepairImpl::onCrowdedEdges() const
{
    // When the weld paired the faces as bound (none collapsed, none removed
    // before), each face uses an edge at most once: no more faces stand on
    // crowded edges than the weld counted uses of them.
    const RepairMesh::BoundEdges& bound = m_repairMesh.boundEdges();
    if (bound.valid && 2 * bound.crowdedUses <= m_input.indices.size() / 3) {
        return false;
    }
    // The faces as bound, as the binding welded them.
    const std::vector<uint32_t>& id = m_repairMesh.weldedIds();
    std::vector<uint32_t> welded(m_input.indices.size());
    for (std::size_t i = 0; i < welded.size(); ++i) {
        const uint32_t c = m_input.indices[i];
        welded[i] = c < id.size() ? id[c] : c;
    }
    const bvmesh::MeshEdges edges = bvmesh::pairEdges(welded, m_input.vertices.size());
    std::size_t crowded = 0;
    const std::size_t faces = welded.size() / 3;
    for (std::size_t f = 0; f < faces; ++f) {
        for (int k = 0; k < 3; ++k) {
            const uint32_t e = edges.edgeOf[3 * f + static_cast<std::size_t>(k)];
            if (e != bvmesh::MeshEdges::none && edges.uses(e) > 2) {
                ++crowded;
                break;
            }
        }
    }
    return faces > 0 && 2 * crowded > faces;
}

bool ModelRepairImpl::keepsTheModel(bvmesh::Mesh& mesh, bool asChecked)
{
    // The faces as bound, welded as the binding welded them, without the
    // faces an earlier repair removed or that lost a corner to the weld.
    const std::vector<uint32_t>& id = m_repairMesh.weldedIds();
    const std::size_t vertexCount = m_input.vertices.size();
    const std::size_t inputFaces = m_input.indices.size() / 3;
    // Face f as welded into c; false when it is left out. `changed` hears
    // whether the weld renamed one of its corners (before a degenerate face
    // is left out).
    auto weldedFace = [&](std::size_t f, uint32_t (&c)[3], bool& changed) {
        if (f < m_input.flags.size() && m_input.flags[f].test(bvmesh::FaceBitRemoved)) {
            return false;
        }
        for (int k = 0; k < 3; ++k) {
            c[k] = m_input.indices[3 * f + static_cast<std::size_t>(k)];
            if (c[k] < id.size()) {
                changed |= id[c[k]] != c[k];
                c[k] = id[c[k]];
            }
        }
        return !(c[0] == c[1] || c[1] == c[2] || c[0] == c[2] || c[0] >= vertexCount || c[1] >= vertexCount ||
                 c[2] >= vertexCount);
    };
    // The faces are counted on the workers; the list of them is made only
    // where it is read (a count of its edges, or the model given back
    // welded).
    std::vector<std::size_t> keptIn(workersFor(inputFaces), 0);
    std::vector<unsigned char> changedIn(keptIn.size(), 0);
    forEachRun(inputFaces, [&](std::size_t run, std::size_t first, std::size_t last) {
        bool changed = false;
        for (std::size_t f = first; f < last; ++f) {
            uint32_t c[3];
            keptIn[run] += weldedFace(f, c, changed) ? 1 : 0;
        }
        changedIn[run] = changed ? 1 : 0;
    });
    std::size_t weldedFaces = 0;
    bool weldChanged = false;
    for (std::size_t run = 0; run < keptIn.size(); ++run) {
        weldedFaces += keptIn[run];
        weldChanged = weldChanged || changedIn[run] != 0;
    }
    std::vector<uint32_t> welded;
    auto listWelded = [&]() {
        if (!welded.empty() || weldedFaces == 0) {
            return;
        }
        welded.reserve(3 * weldedFaces);
        bool changed = false;
        for (std::size_t f = 0; f < inputFaces; ++f) {
            uint32_t c[3];
            if (weldedFace(f, c, changed)) {
                welded.insert(welded.end(), {c[0], c[1], c[2]});
            }
        }
    };
    // The largest shell matters only when the result has fewer than half
    // of the faces.
    const std::size_t kept = mesh.indices().size() / 3;
    const bool withShells = 2 * kept < weldedFaces;
    SurfaceCounts found;
    const RepairMesh::BoundEdges& bound = m_repairMesh.boundEdges();
    if (bound.valid && !withShells) {
        found.open = bound.open;
        found.crowded = bound.crowded;
    } else {
        listWelded();
        found = countSurface(welded, vertexCount, withShells);
    }
    // The result holds the live faces of the last check, each shell's in
    // turn, on vertices numbered afresh one to one: its edges are that
    // check's while its faces are as that check built them.
    SurfaceCounts left;
    if (m_checkedEdges.valid && asChecked) {
        left.open = m_checkedEdges.open;
        left.crowded = m_checkedEdges.crowded;
    } else {
        left = countSurface(mesh.indices(), mesh.vertices().size(), false);
    }
    const bool worse = left.open > found.open || left.crowded > found.crowded;
    const bool shrunk = 2 * kept < found.largestShell;
    std::printf("updateRepairMeshData --- open edges %zu -> %zu, crowded edges %zu -> %zu, faces %zu -> %zu\n",
                found.open, left.open, found.crowded, left.crowded, weldedFaces, mesh.indices().size() / 3);
    if (!worse && !shrunk) {
        return true;
    }
    if (weldChanged) {
        listWelded();
    }
    if (weldChanged && !welded.empty()) {
        // The repair would spoil the model, but the weld alone mends it:
        // the model is given back welded, every face of it kept.
        std::printf("updateRepairMeshData --- the repair would leave the model %s: given back welded\n",
                    worse ? "worse than it was" : "much smaller");
        std::vector<uint32_t> mapped(vertexCount, UINT32_MAX);
        mesh.vertices().clear();
        mesh.indices().clear();
        for (uint32_t c : welded) {
            if (mapped[c] == UINT32_MAX) {
                mapped[c] = static_cast<uint32_t>(mesh.vertices().size());
                mesh.vertices().push_back(m_input.vertices[c]);
            }
            mesh.indices().push_back(mapped[c]);
        }
        mesh.faceFlags().assign(welded.size() / 3, std::bitset<8>());
        mesh.shellIds().assign(welded.size() / 3, 0);
        mesh.setShellsNum(1);
        return true;
    }
    std::printf("updateRepairMeshData --- the repair would leave the model %s: kept as it was\n",
                worse ? "worse than it was" : "much smaller");
    m_nothingKept = onCrowdedEdges() ? NothingKept::Crowded : worse ? NothingKept::Worse : NothingKept::Shrunk;
    restoreInput(mesh);
    return false;
}

bool ModelRepairImpl::updateRepairMeshData()
{
    RepairMesh& rm = m_repairMesh;
    if (!isBound() || rm.m_faces.empty() || rm.m_vertices.empty()) {
        return false;
    }
    bvmesh::Mesh& mesh = *rm.m_mesh;
    m_nothingKept = NothingKept::None;
    takeInputOver(mesh);
    mesh.shellIds().clear();
    mesh.faceFlags().clear();
    mesh.indices().clear();
    mesh.vertices().clear();
    mesh.setShellsNum(static_cast<int>(m_shells.size()));
    // At most every face and vertex is kept: one allocation per list.
    mesh.shellIds().reserve(rm.m_faces.size());
    mesh.faceFlags().reserve(rm.m_faces.size());
    mesh.indices().reserve(3 * rm.m_faces.size());
    mesh.vertices().reserve(rm.m_vertices.size());

    // New index of every repair vertex, in the order of first use.
    constexpr uint32_t unmapped = UINT32_MAX;
    std::vector<uint32_t> mapped(rm.m_vertices.size(), unmapped);
    // The shells list their faces in search order, which jumps about the
    // large face records: what is read of them comes from a compact copy.
    // While the faces are as the last check saw them, that check's copy of
    // them holds their corners and removal; otherwise they are copied once,
    // in order.
    const bool asChecked = topologyUnchangedSinceCheck();
    struct Corners {
        int corners[3];
        bool removed;
    };
    std::vector<Corners> faces;
    if (!asChecked) {
        faces.resize(rm.m_faces.size());
        forEachRange(rm.m_faces.size(), [&](std::size_t first, std::size_t last) {
            for (std::size_t f = first; f < last; ++f) {
                const Face& face = rm.m_faces[f];
                Corners& copy = faces[f];
                copy.corners[0] = face.m_corners[0];
                copy.corners[1] = face.m_corners[1];
                copy.corners[2] = face.m_corners[2];
                copy.removed = face.isRemoved();
            }
        });
    }
    // The vertices are numbered in that order and the faces written, in
    // one pass over the compact lists; the positions are copied after it,
    // on the workers, each to the place its vertex took.
    uint32_t vertexCount = 0;
    auto writeFaces = [&](const auto& records) {
        for (const bvmesh::shell_t& shell : m_shells) {
            for (int f : shell.faces) {
                const auto& face = records.at(static_cast<std::size_t>(static_cast<unsigned>(f)));
                if (face.removed) {
                    continue;
                }
                for (int corner : face.corners) {
                    uint32_t& index = mapped.at(static_cast<std::size_t>(corner));
                    if (index == unmapped) {
                        index = vertexCount++;
                    }
                    mesh.indices().push_back(index);
                }
                mesh.shellIds().push_back(shell.id);
            }
        }
    };
    if (asChecked) {
        writeFaces(m_checkedFaces);
    } else {
        writeFaces(faces);
    }
    mesh.faceFlags().assign(mesh.shellIds().size(), std::bitset<8>());
    mesh.vertices().resize(vertexCount);
    forEachRange(rm.m_vertices.size(), [&](std::size_t first, std::size_t last) {
        for (std::size_t v = first; v < last; ++v) {
            if (mapped[v] != unmapped) {
                mesh.vertices()[mapped[v]] = rm.position(rm.m_vertices[v].m_index);
            }
        }
    });
    if (mesh.indices().empty()) {
        // Every face is gone (a triangle soup whose loose faces all went
        // as noise, faces that were all degenerate): an empty mesh is no
        // repair of anything, so the mesh goes back to what it was bound as.
        m_nothingKept = onCrowdedEdges() ? NothingKept::Crowded : mostLost(m_lost);
        restoreInput(mesh);
        return false;
    }
    // A repair that would leave more open or crowded edges than it found,
    // or keep much less than the model's largest part, is not taken.
    if (!keepsTheModel(mesh, asChecked)) {
        return false;
    }
    // The input is no longer needed once a result stands in its place.
    std::vector<bvmesh::Vector3>().swap(m_input.vertices);
    std::vector<uint32_t>().swap(m_input.indices);
    generateNormals(mesh);
    return true;
}

void ModelRepairImpl::takeInputOver(bvmesh::Mesh& mesh)
{
    if (!m_input.taken) {
        m_input.vertices.swap(mesh.vertices());
        m_input.indices.swap(mesh.indices());
        m_input.taken = true;
    }
}

void ModelRepairImpl::restoreInput(bvmesh::Mesh& mesh)
{
    mesh.vertices().swap(m_input.vertices);
    mesh.indices().swap(m_input.indices);
    m_input.vertices.clear();
    m_input.indices.clear();
    m_input.taken = false;
    mesh.faceFlags() = m_input.flags;
    mesh.shellIds().assign(mesh.faceCount(), 0);
    mesh.setShellsNum(mesh.faceCount() > 0 ? 1 : 0);
    generateNormals(mesh);
}

void ModelRepairImpl::checkEdgeDivideFace()
{
    RepairMesh& rm = m_repairMesh;
    std::vector<unsigned char> visited(rm.m_faces.size(), 0);
    const std::size_t edgeCount = rm.m_edges.size();
    for (std::size_t e = 0; e < edgeCount; ++e) {
        if (rm.m_edges[e].isRemoved() || rm.m_edges[e].m_adjFaces.size() != 1) {
            continue;
        }
        const int p1 = rm.m_edges[e].m_v1;
        const int p2 = rm.m_edges[e].m_v2;
        unsigned e1 = 0;
        unsigned e2 = 0;
        const unsigned q = rm.getCoAdjPntOfP1P2(static_cast<unsigned>(p1), static_cast<unsigned>(p2), e1, e2);
        if (q == RepairMesh::NOT_FOUND) {
            continue;
        }
        const bvmesh::Vector3 P1 = rm.position(rm.vertex(static_cast<unsigned>(p1)).m_index);
        const bvmesh::Vector3 P2 = rm.position(rm.vertex(static_cast<unsigned>(p2)).m_index);
        std::vector<unsigned> stack{e1};
        std::vector<unsigned> collected;
        while (!stack.empty()) {
            const unsigned o = stack.back();
            stack.pop_back();
            const Edge& edge = rm.edge(o);
            if (edge.m_adjFaces.size() > 2) {
                collected.clear();
                break;
            }
            const SmallIdList<2> faces = edge.m_adjFaces;
            bool stop = false;
            for (unsigned f : faces) {
                if (visited.at(f)) {
                    continue;
                }
                visited[f] = 1;
                const Face& face = rm.face(f);
                const int side = face.sideOf(static_cast<int>(o));
                if (side < 0) {
                    continue;
                }
                const int h = face.m_corners[(side + 2) % 3];
                if (h == p2) {
                    collected.push_back(f);
                    stack.clear();
                    stop = true;
                    break;
                }
                const bvmesh::Vector3 H = rm.position(rm.vertex(static_cast<unsigned>(h)).m_index);
                if (std::abs((P1 - H).length() + (H - P2).length() - (P1 - P2).length()) <= 0.001f) {
                    collected.push_back(f);
                    for (int s : face.m_sides) {
                        if (s >= 0 && rm.edge(static_cast<unsigned>(s)).hasVertex(static_cast<int>(q)) &&
                            rm.edge(static_cast<unsigned>(s)).hasVertex(h)) {
                            stack.push_back(static_cast<unsigned>(s));
                        }
                    }
                } else {
                    collected.clear();
                    stack.clear();
                    stop = true;
                    break;
                }
            }
            if (stop) {
                break;
            }
        }
        for (unsigned f : collected) {
            rm.deleteFace(f);
        }
        const unsigned boundaryFace = rm.m_edges[e].m_adjFaces.empty() ? RepairMesh::NOT_FOUND
                                                                       : rm.m_edges[e].m_adjFaces[0];
        const int id = static_cast<int>(rm.m_faces.size());
        Face face = makeFace(rm, p1, p2, static_cast<int>(q), id, 0);
        rm.noteEdgeFacesChanged();
        if (boundaryFace != RepairMesh::NOT_FOUND) {
            face.m_shell = rm.face(boundaryFace).m_shell;
            face.addAdjFace(boundaryFace);
            rm.face(boundaryFace).addAdjFace(static_cast<unsigned>(id));
        }
        for (unsigned side : {e1, e2}) {
            for (unsigned f : rm.edge(side).m_adjFaces) {
                rm.face(f).addAdjFace(static_cast<unsigned>(id));
            }
            rm.edge(side).addAdjFace(static_cast<unsigned>(id));
        }
        rm.m_edges[e].addAdjFace(static_cast<unsigned>(id));
        for (int v : {p1, p2, static_cast<int>(q)}) {
            rm.vertex(static_cast<unsigned>(v)).addAdjFace(static_cast<unsigned>(id));
        }
        rm.m_faces.push_back(face);
        visited.push_back(1);
    }
}

}  // namespace bvrepair
